// The online update's component. One client serves both jobs; the job given
// last decides how an answer is read. A package is written piece by piece
// into filepath + modulename + ".tmp" and takes its ".zip" name only when
// the server answered 200 and every piece was written; otherwise the ".tmp"
// is deleted and 2013 (1004, 0) posted. A gzip answer is taken whole from
// the completion (inflated), never from the compressed pieces.
//
// Threads: calls from Java, HTTP events from the socket thread; one mutex
// guards the answer buffer, the package file, the counter and the
// information.
#ifndef FRAMEWORK_SERVICES_ONLINEUPDATA_ONLINEUPDATA_H
#define FRAMEWORK_SERVICES_ONLINEUPDATA_ONLINEUPDATA_H

#include <cstdint>

#include "com/http/VHttpClient.h"
#include "com/util/json/cJSON.h"
#include "services/common/AnswerBuffer.h"
#include "services/common/ServiceClient.h"
#include "services/common/TrackedSingleton.h"
#include "services/onlineupdata/VOnlineUpDataInterface.h"
#include "vos/VMutex.h"

namespace _tamsu_framework {

class CVOnlineUpData final : public CVTrackedSingleton<CVOnlineUpData, IVOnlineUpDataInterface>,
                             public _tamsu_vi::CVHttpEventObserver {
public:
    static const char kInterfaceId[];
    static constexpr int kJobInfo = 2012;
    static constexpr int kJobDownload = 2013;
    static constexpr int kRequestType = 2012;

    CVOnlineUpData();
    ~CVOnlineUpData() override;

    int Init() override;
    int UnInit() override;
    int onLineUpData(CVBundle& job) override;
    int Cancel() override;
    CVBundle* GetOnlineDataInfo() override;

    int MsgProc(unsigned int, unsigned int, long) { return 0; }
    int Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
               _tamsu_vi::tag_MessageExtParam const& ext) override;
    static int GetJsonItem(_tamsu_vi::cJSON* json, const char* name, int& out);

    // Reads an information answer (8-bit text): 1 and info holding
    // "updatainfo" when it is JSON, else 0 and info untouched. Public for
    // the fuzz target.
    static int ReadInfo(const char* text, CVBundle& info);
    // 2013's lParam for a module name: 1983 "place", 1984 "subway", else 1985.
    static int ModuleCode(const CVString& name);

    void BeforeDestroy();
    void SetTimeOutMs(unsigned int ms) { m_client.SetTimeOutMs(ms); }

private:
    int GetUpDataInfo(CVBundle& job);
    int DownLoadUpDataFile(CVBundle& job);
    // Appends a piece to the ".tmp" file (mutex held); false when it could
    // not be written whole.
    bool WritePiece(const void* data, long len);
    CVString TempPath() const;
    CVString PackagePath() const;

    CServiceClient m_client;
    CAnswerBuffer m_buffer;
    _tamsu_vi::CVMutex m_mutex;
    int32_t m_nCounter;
    CVBundle m_info;
    int32_t m_nJob;
    CVString m_filePath;
    CVString m_moduleName;
    int32_t m_bWriteFailed;  // a piece of the current download was lost
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_ONLINEUPDATA_ONLINEUPDATA_H
