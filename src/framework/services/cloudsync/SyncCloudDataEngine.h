// Cloud sync's engine and its HTTP side. A run posts the pending records in
// batches of at most 8, highest unsent positions first; each answer says how
// many records the server holds so far ("upload" "size", added up over the
// run), and the next batch follows until all are confirmed (521 code 2).
// "status" 7 and 3 end the run with codes 3 and 4; a failed request or an
// answer that cannot be used (unreadable, malformed, confirming more than
// was sent or nothing new) ends it with code 5, keeping what was collected.
//
// Threads: calls come from Java, HTTP events from the socket thread, which
// also sends the next batch. One mutex guards the answer buffer, the run's
// counters and the collected result.
#ifndef FRAMEWORK_SERVICES_CLOUDSYNC_SYNCCLOUDDATAENGINE_H
#define FRAMEWORK_SERVICES_CLOUDSYNC_SYNCCLOUDDATAENGINE_H

#include <cstdint>

#include "com/http/VHttpClient.h"
#include "com/util/json/cJSON.h"
#include "core/VCommonMemCacheInterface.h"
#include "core/VHttpClientPool.h"
#include "services/VComponent.h"
#include "services/common/AnswerBuffer.h"
#include "services/common/ServiceClient.h"
#include "services/cloudsync/VSyncCloudDataInterface.h"
#include "vos/VMutex.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

using _tamsu_vi::CVArray;

// One record; version is 0 for records read from answers.
struct tagSyncData {
    int32_t id = 0;
    int32_t version = 0;
    int32_t type = 0;
    int32_t action = 0;
    CVString data;  // JSON text
    void GetBundle(CVBundle& out) const;
};

// One side of the collected result.
struct tagSynDataContent {
    int32_t version = 0;
    int32_t size = 0;
    CVArray<tagSyncData, const tagSyncData&> records;
    void GetBundle(CVBundle& out) const;
    void Clear();
};

struct tagCloudSyncRst {
    tagSynDataContent upload;
    tagSynDataContent download;
    void GetBundle(CVBundle& out) const;
    void Clear();
};

class CSyncCloudDataHttp : public _tamsu_vi::CVHttpEventObserver {
public:
    static constexpr unsigned int kMessage = 521;
    static constexpr int kRequestType = 19;
    static constexpr int kActionSync = 4;
    static constexpr int kBatch = 8;

    CSyncCloudDataHttp();
    ~CSyncCloudDataHttp() override;
    CSyncCloudDataHttp(const CSyncCloudDataHttp&) = delete;
    CSyncCloudDataHttp& operator=(const CSyncCloudDataHttp&) = delete;

    // Takes a client from the pool and the memory cache (once); 1.
    int Startup();
    void SetToken(const CVString& token) { m_token = token; }
    const CVString& Token() const { return m_token; }

    // Starts a run (cancelling any); 1 when the first batch was queued.
    int SyncCloudData(const CVString& data, const CVString& version, const CVString& type);
    void CancelSyncData();
    // The collected result; answers upload size + download size.
    int GetResult(CVBundle& out);

    int Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
               _tamsu_vi::tag_MessageExtParam const& ext) override;

    // Reads one sync answer (8-bit text) into result: 0 read, 3 the server's
    // status 3, 7 its status 7, -1 unusable. Public for the fuzz target.
    static int ParseAnswer(const char* text, tagCloudSyncRst& result);

    // Test hook: the client's time-out in milliseconds.
    void SetTimeOutMs(unsigned int ms);

private:
    // Sends the next batch (the mutex held); 1 when queued or nothing left.
    int PostData(int first);
    static int ParseSyncRst(_tamsu_vi::cJSON* root, tagCloudSyncRst& result);
    static int ParsePart(_tamsu_vi::cJSON* part, tagSynDataContent& into);
    void OnComplete(unsigned long counter);

    CServiceClient m_client;
    CVString m_token;
    unsigned int m_nCounter;  // user data of the current request
    int m_nAction;
    CAnswerBuffer m_buffer;
    _tamsu_vi::CVMutex m_mutex;
    tagCloudSyncRst m_result;
    CVBundle m_pending;
    int32_t m_nTotal;
    int32_t m_nConfirmed;
    CVString m_type;
    CVString m_version;
    int32_t m_nLocalVersion;
};

class CSyncCloudDataEngine final : public CVComponent<CSyncCloudDataEngine, IVSyncCloudDataInterface> {
public:
    static const char kInterfaceId[];

    int SCDStartup() override { return m_http.Startup(); }
    int SetUserInfo(CVBundle& info) override;
    int GetUserInfo(CVBundle& out) override;
    int SyncData(CVBundle& in) override;
    int GetSyncData(CVBundle& out) override { return m_http.GetResult(out); }
    int CancelSyncData() override {
        m_http.CancelSyncData();
        return 1;
    }

    CSyncCloudDataHttp& Http() { return m_http; }

private:
    CSyncCloudDataHttp m_http;
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_CLOUDSYNC_SYNCCLOUDDATAENGINE_H
