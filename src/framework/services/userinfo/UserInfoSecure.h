// The user information upload's component. The facts go as form fields; the
// signed ones also make the signature text, from which "descri" is derived
// (MD5, one DES block keyed from the digest itself, Base64), so the server
// can tell the signed facts were not altered.
//
// Threads: calls from Java, HTTP events from the socket thread; one mutex
// guards the answer buffer and the request counter. Signing uses the
// process-wide DES key table, so it runs under a process-wide lock.
#ifndef FRAMEWORK_SERVICES_USERINFO_USERINFOSECURE_H
#define FRAMEWORK_SERVICES_USERINFO_USERINFOSECURE_H

#include <atomic>
#include <cstdint>

#include "com/http/VHttpClient.h"
#include "com/util/json/cJSON.h"
#include "services/VComponent.h"
#include "services/common/AnswerBuffer.h"
#include "services/common/ServiceClient.h"
#include "services/common/TrackedSingleton.h"
#include "services/userinfo/VUserInfoSecureInterface.h"
#include "vos/VMaps.h"
#include "vos/VMutex.h"

namespace _tamsu_framework {

class CVUserInfoSecure final : public CVTrackedSingleton<CVUserInfoSecure, IVUserInfoSecureInterface>,
                               public _tamsu_vi::CVHttpEventObserver {
public:
    static const char kInterfaceId[];
    static constexpr unsigned int kMessage = 539;
    static constexpr int kRequestType = 20;

    CVUserInfoSecure();
    ~CVUserInfoSecure() override;

    int Init() override;
    int UnInit() override;
    unsigned int GetUploadTimeStamp() override { return m_nTimeStamp.load(); }
    int SetUserInfo(CVBundle& info) override;
    int UploadUserInfo() override;
    int Cancel() override;

    int MsgProc(unsigned int, unsigned int, long) { return 0; }
    int Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
               _tamsu_vi::tag_MessageExtParam const& ext) override;
    // out := the number member name of an object json (1), else 0 (0).
    static int GetJsonItem(_tamsu_vi::cJSON* json, const char* name, int& out);

    // "descri" for a signature text; empty when a step fails. Public so that
    // tests derive it from the common layer's pieces.
    static CVString Sign(const CVString& signature);
    // Reads an answer (8-bit text): 1 with errorno and kqstat, else 0.
    // Public for the fuzz target.
    static int ReadAnswer(const char* text, int& errorno, int& kqstat);

    const CVString& Signature() const { return m_signature; }

    void BeforeDestroy();
    void SetTimeOutMs(unsigned int ms) { m_client.SetTimeOutMs(ms); }

private:
    void Post(unsigned int wParam, int lParam);

    CServiceClient m_client;
    CAnswerBuffer m_buffer;
    _tamsu_vi::CVMutex m_mutex;
    std::atomic<uint32_t> m_nTimeStamp;
    int32_t m_nCounter;
    CVString m_signature;
    _tamsu_vi::CVMapStringToString m_fields;
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_USERINFO_USERINFOSECURE_H
