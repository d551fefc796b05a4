// The message centre's engine: one pooled client, one request at a time (a
// new one cancels the one in flight), answers read whole after completion.
// Every request ends in one message 525: an answer that cannot be used, an
// error answer and a failed transfer all post code 0, so Java never waits
// for ever.
//
// Threads: calls from Java, HTTP events from the socket thread; one mutex
// guards the answer buffer, the request counter and the stored texts.
#ifndef FRAMEWORK_SERVICES_MSGCENTER_MSGCENTERENGINE_H
#define FRAMEWORK_SERVICES_MSGCENTER_MSGCENTERENGINE_H

#include <cstdint>

#include "com/http/VHttpClient.h"
#include "core/VCommonMemCacheInterface.h"
#include "core/VHttpClientPool.h"
#include "services/VComponent.h"
#include "services/common/AnswerBuffer.h"
#include "services/common/ServiceClient.h"
#include "services/msgcenter/VMsgCenterInterface.h"
#include "vos/VMutex.h"

namespace _tamsu_framework {

// The access key's scramble: 45 characters of a 62-letter alphabet, the last
// naming the clock-chosen offset the server needs to undo it.
class CMsgCenterKeyCode {
public:
    static const char kAlphabet[];  // 62 characters
    // Scrambles len bytes of data with an offset chosen by the tick count;
    // out unchanged when a digest cannot be made.
    static void EncryptCode(const char* data, int len, CVString& out);
    // The same with the tick given.
    static void EncryptCodeAt(const char* data, int len, unsigned int tick, CVString& out);
};

class CMsgCenterEngine final : public CVComponent<CMsgCenterEngine, IVMsgCenterInterface>,
                               public _tamsu_vi::CVHttpEventObserver {
public:
    static const char kInterfaceId[];
    static constexpr unsigned int kMessage = 525;
    static constexpr int kRequestType = 20;
    enum { kKindToken = 1, kKindRegister = 2 };

    CMsgCenterEngine();
    ~CMsgCenterEngine() override;

    int MSGCStartup() override;
    int SetCenterParam(CVBundle& params) override;
    int GetCenterParam(CVBundle& out) override;
    int RegMsgCenter(CVBundle& params) override;
    int FetchAccessToken() override;
    int CancelRequest() override;

    int Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
               _tamsu_vi::tag_MessageExtParam const& ext) override;

    // Reads one answer (8-bit text) of the given kind: the code of message
    // 525 it deserves, with the token or registration id in value. Public
    // for the fuzz target.
    static int ReadAnswer(const char* text, int kind, CVString& value);

    void BeforeDestroy();
    // Test hook: the client's time-out in milliseconds.
    void SetTimeOutMs(unsigned int ms);

private:
    // Cancels what is in flight and sends path with the fields; 1 when queued.
    int Send(int kind, const char* path, const char* const* names, CVString* values, int count);

    int32_t m_nEnable;
    CServiceClient m_client;
    CVString m_token;
    _tamsu_vi::CVMutex m_mutex;
    CVString m_dstId;
    int32_t m_nKind;     // 1 token, 2 registration
    int32_t m_nCounter;  // user data of the current request
    CAnswerBuffer m_buffer;
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_MSGCENTER_MSGCENTERENGINE_H
