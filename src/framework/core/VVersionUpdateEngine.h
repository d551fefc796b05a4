// The version update engine behind IVVersionUpdateInterface, an observer of
// the one HTTP client it borrows from the pool.
//
// Calls come from Java threads, HTTP events on the socket thread. The
// receive mutex guards the receive buffer and the download state; the
// client mutex the client's configuration; the file mutex the package file.
// The request counter is atomic: a new request (or Cancel) raises it, so
// events of an older request are ignored.
#ifndef FRAMEWORK_CORE_VVERSIONUPDATEENGINE_H
#define FRAMEWORK_CORE_VVERSIONUPDATEENGINE_H

#include <atomic>
#include <cstdint>

#include "com/http/VHttpClient.h"
#include "core/VHttpClientPool.h"
#include "core/VVersionUpdateInterface.h"
#include "vos/VMutex.h"

namespace _tamsu_framework {

class CVVersionUpdateEngine final : public IVVersionUpdateInterface, public _tamsu_vi::CVHttpEventObserver {
public:
    static const int kRequestType = 6;
    static const int kStateCheck = 501;
    static const int kStateDownload = 502;
    // First size of the receive buffer; it grows when an answer is larger.
    static const unsigned long kRecvBufferSize = 307200;
    // Read failures the client retries a fragment before it gives up.
    static const int kFragmentRetries = 300000;

    CVVersionUpdateEngine();
    ~CVVersionUpdateEngine() override;
    CVVersionUpdateEngine(const CVVersionUpdateEngine&) = delete;
    CVVersionUpdateEngine& operator=(const CVVersionUpdateEngine&) = delete;

    VHRESULT QueryInterface(CVString const& iid, void** out) override;
    int Release() override;
    int AddRef() override;

    int SetVerUpdateParam(CVString const& path, CVBundle& params) override;
    int NewVersionCheck() override;
    int Cancel() override;
    int DownLoadVersionUpFile() override;
    int InstallUpdateFile(CVString const& path) override;
    int GetNetWorkResponse(CVBundle& out) override;

    int Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
               _tamsu_vi::tag_MessageExtParam const& ext) override;

    // The check URL built from the parameters; 0 without "key".
    int GetVersionCheckUrl(CVString& url);
    // Parses a check answer (UTF-8 JSON) into the answer fields. 0 on
    // success, else the lParam of the failure message (3 or 102).
    int ParseCheckAnswer(const char* data, unsigned long len);

    // Shorter waits for tests: the client's time-out and the fragment retries.
    void SetTimeOut(unsigned int ms) { m_nTimeOut = ms; }
    void SetFragmentRetries(int n) { m_nFragmentRetries = n; }

private:
    // A fresh zeroed receive buffer; false when it cannot be had. Caller
    // holds m_mtxRecv.
    [[nodiscard]] bool PrepareRequest();
    // Observer, request type, gzip, proxy and time-out on the client; called
    // without the engine's locks.
    void ConfigureClient(int gzip);
    // Asks the client for url in range mode, failing after failures read
    // failures; the client's answer.
    int Send(CVString& url, uint32_t counter, int failures);
    // Cancels the client's request, detaches the engine and frees the buffer.
    void UnInitInternal();
    [[nodiscard]] bool AppendRecv(const char* data, unsigned long n);
    // Posts (id, wParam, lParam), turning (2000, 501|502, 0) into the
    // outcome messages; only id 2000 is posted.
    void PostUpdateUIMessage(unsigned int id, unsigned int wParam, int lParam);
    unsigned int ForceMsgId() const;
    bool NewerVersion() const;
    bool Md5Matches();
    // Asks the current fragment once more; false when it was asked again
    // already. Caller holds m_mtxRecv.
    bool RetryFragment();
    // The end of a fragment's answer: appended to the package, or asked
    // again; caller holds m_mtxRecv.
    void FinishFragment();
    void ClearAnswer();

    std::atomic<int> m_nRef;
    _tamsu_vi::CVHttpClient* m_pClient;
    IVHttpClientPoolInterface* m_pPool;

    // Receive buffer and download state, under m_mtxRecv.
    _tamsu_vi::CVMutex m_mtxRecv;
    char* m_pRecvBuf;
    unsigned long m_nRecvCap;
    unsigned long m_nRecvLen;
    int m_bRetried;  // the current fragment was asked once more

    _tamsu_vi::CVMutex m_mtxFile;
    _tamsu_vi::CVMutex m_mtxClient;
    CVString m_strPackagePath;
    int m_nState;
    CVBundle m_params;

    // The check's answer; texts cut to their fields.
    char m_szOem[64];
    char m_szVersion[20];
    int32_t m_nTimestamp;
    char m_szFile[256];
    int32_t m_nFragNum;
    int32_t m_nFileSize;
    char m_szMd5[52];
    CVString m_strDesc;
    int32_t m_nInterval;
    int32_t m_nForce;

    int32_t m_nCurFrag;  // 1-based once downloading
    float m_fProgress;   // of the current fragment, 0 to 1
    int32_t m_nError;    // "error" of the answer
    float m_fLastProgress;
    std::atomic<uint32_t> m_nReqCounter;

    unsigned int m_nTimeOut;
    int m_nFragmentRetries;
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_CORE_VVERSIONUPDATEENGINE_H
