// The asynchronous HTTP/1.1 client of the map engine. Every download of map
// data, search answers, route plans, statistics and configuration goes
// through it.
//
// A caller configures a client, attaches observers and queues a GET or POST
// with a caller value (its user data); the call returns at once. The work is
// done on the shared socket thread by the client's socket tasks, and every
// result reaches the observers as numbered events through
// CVHttpEventObserver::Update, also on the socket thread, while the socket
// manager's lock is held: observers must not block, and body bytes handed
// with 1002 and 1003 are valid only during the call. A client with more than
// one socket task and range mode on runs its GETs as parallel range
// downloads: the first block tells the total and a check code, the other
// blocks are fetched over all connections and handed out in order.
//
// Event parameters that may carry a pointer (wParam, lParam) are as wide as a
// pointer: 32 bits on the phone, 64 here.
#ifndef VI_COM_HTTP_VHTTPCLIENT_H
#define VI_COM_HTTP_VHTTPCLIENT_H

#include <atomic>
#include <cstdint>

#include "com/http/VHttpRequest.h"
#include "com/http/VHttpSocket.h"
#include "vos/VMaps.h"
#include "vos/VMutex.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_vi {

enum EN_HTTP_TYPE {
    HTTP_TYPE_GET = 0,
    HTTP_TYPE_POST = 1,
};

enum EN_HTTP_EVENT {
    HTTP_EVENT_CONNECTED = 1000,        // request type, user data
    HTTP_EVENT_HEADER_RECEIVED = 1001,  // request type, user data
    HTTP_EVENT_DATA = 1002,             // pointer to the bytes, byte count
    HTTP_EVENT_COMPLETE = 1003,         // gzip: inflated body and length; else 0, 0
    HTTP_EVENT_NETWORK_ERROR = 1004,
    HTTP_EVENT_DATA_ERROR = 1006,
    HTTP_EVENT_NO_MEMORY = 1007,
    HTTP_EVENT_RANGE_REFUSED = 1008,
    HTTP_EVENT_CHECKCODE_MISMATCH = 1009,
    HTTP_EVENT_STOPPED = 1010,
    HTTP_EVENT_TIMEOUT = 1011,
    HTTP_EVENT_NETWORK_CONNECTED = 1100,  // request type, 0
    HTTP_EVENT_REDIRECT = 1120,           // repeat with RepeatLastReq(1)
};

// Handed with every event: the method of the current request, the request
// type set with SetRequestType and the current user data.
struct tag_MessageExtParam {
    uint32_t nMethod;
    uint32_t nRequestType;
    uint32_t nUserData;
};

class CVHttpEventObserver {
public:
    virtual ~CVHttpEventObserver() {}
    // Answer 1 to keep the event from the observers attached after this one.
    virtual int Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
                       tag_MessageExtParam const& ext) = 0;
};

class CVHttpClient {
public:
    // One part of a multipart POST: a byte part (data set, not copied) or a
    // file part (path and content type).
    struct tag_PostDataInfo {
        CVString strName;
        CVString strFilePath;
        CVString strContentType;
        int nLen;
        unsigned char* pData;
    };

    CVHttpClient();
    ~CVHttpClient();

    CVHttpClient(const CVHttpClient&) = delete;
    CVHttpClient& operator=(const CVHttpClient&) = delete;

    // Makes socketCount socket tasks (range mode for more than one) with
    // blocks of rangeBlockSize bytes. 0 for bad arguments, a second Init, or
    // when not every task could be registered.
    int Init(int socketCount, int rangeBlockSize);
    int UnInit();

    // 0 for null or an observer already attached.
    int AttachHttpEventObserver(CVHttpEventObserver* observer);
    // Null removes every observer. 0 when the observer was not attached.
    int DetachHttpEventObserver(CVHttpEventObserver* observer);

    void SetRequestType(int type) { m_nRequestType = type; }
    void SetMaxReadFailedCnt(int n);
    void SetTimeOut(unsigned int ms);
    void SetNeedReceivedMSG(int on) { m_bProgressive = on; }
    void SetUseGzip(int on) { m_bUseGzip = on; }
    void SetKeepAlive(int on);
    void SetUseMMProxy(int on);
    int SetMMProxyType(int type);

    void AddRequestHeader(CVString& name, CVString& value);
    void ClearRequestHeader();
    void AddPostParam(CVString& name, CVString& value);
    void ClearPostParam();
    // The bytes are not copied: keep them until the request has been built.
    void AddPostBinData(CVString& name, unsigned char* data, int len);
    void AddPostFile(CVString& name, CVString& path, CVString& contentType);
    void ClearPostData();

    // Queue a request (replacing one that runs); 0 for an empty URL.
    int RequestGet(CVString& url, unsigned long userData, int repeatArgument = 0);
    int RequestPost(CVString& url, unsigned long userData);
    // Repeats the redirect target (non-zero) or the last URL.
    int RepeatLastReq(int useRedirect);
    // Drops the request and closes the connections; no event.
    void CancelRequest();
    // Drops the request and delivers 1010.
    void StopRequest();
    int IsBusy();

    int GetResStatus();
    int GetResHeader(CVString& name, CVString& value);
    int GetResContentTotalSize();
    void GetCheckCode(CVString& out);
    void GetLastReq(int useRedirect, CVString& out);
    int IsHttpResponseUseGzip() { return m_bResponseGzip; }
    int IsHttpRequestUseGzip() { return m_bUseGzip; }
    // Settings as set last, for owners that hand clients on to others.
    unsigned int GetTimeOut() const { return m_nTimeOut; }
    int IsKeepAlive() const { return m_bKeepAlive; }
    int IsUseMMProxy() const { return m_bMMProxy; }
    int GetObserverCount() {
        m_mtxObserver.Lock();
        int n = m_arrObservers.GetSize();
        m_mtxObserver.Unlock();
        return n;
    }
    // Moves up to len body bytes out of the front of the body buffer.
    int ReadData(unsigned char* dst, int len);
    // Copies body bytes from offset on without consuming them.
    int ReadData(unsigned char* dst, int len, int offset);

    static void SetProxyName(CVString& name);
    static CVString GetProxyName();
    static int StartSocketProc();
    static int EstabishMobileNetwork(int iapId);
    static int GetFlaxLength(int& sent, int& received);
    static unsigned int GetTotalSendedDataCount();
    static unsigned int GetTotalReceivedDataCount();
    // Host ("host[:port]") of the map service's client endpoint for the
    // operator proxy URL: sets the "relay" entry of CVServerAddress (empty
    // restores its default), which the proxy URL is built from.
    static void SetMMProxyHost(const CVString& host);

    // For tests: a function called on the socket thread each time a task of
    // any client asks for work, before the client looks at its pending URL,
    // with the client and the index of the asking task. It lets a test queue
    // or cancel a request at exactly that moment. Null (the default) for none.
    typedef void (*TaskAskHook)(CVHttpClient* client, int taskIndex, void* context);
    static void SetTaskAskHook(TaskAskHook hook, void* context);

    // Public flags owners set directly.
    int m_bRangeInUrl;  // send the range also as a URL parameter
    int m_bRangeMode;   // run GETs as range downloads (set by Init for several tasks)

    static const int kFirstBodyBuffer = 51200;
    static const int kMaxDataPiece = 102400;

private:
    static int HttpSocketCallBack(void* client, void* task, EN_HTTPSOCKET_CB_TYPE kind);
    int QueueRequest(CVString& url, unsigned long userData, int method, int repeatArgument);
    void OnTaskAsk(CVHttpSocket* task);
    void OnTaskState(CVHttpSocket* task);
    int TaskIndex(CVHttpSocket* task) const;
    bool RangeInForce() const;

    void ResetBody();
    void ResetRange();
    void StartRequest(const CVString& url);
    int BuildHttpRequest(CVHttpRequestBase& request, CVHttpPost* post, const CVString& url, int rangeFrom, int rangeTo);
    void GenerateMMProxyUrl(const CVString& url);
    // Grows the body buffer to hold need bytes; false when it cannot.
    bool EnsureBody(long long need);
    // Moves the bytes of a task's response into the body buffer; false when
    // the buffer could not take them.
    bool CollectBody(CVHttpSocket* task, int& newBytes, unsigned char*& newData);
    bool CollectRange(CVHttpSocket* task, bool& refused, bool& grew);
    // Hands the front of the body to the observers in pieces of at most
    // kMaxDataPiece bytes, consuming them; stops when the request changes.
    void DeliverPieces(unsigned int serial);
    // Drops whatever the response still buffers.
    static void DrainResponse(CVHttpResponse& response);
    void OnComplete(CVHttpSocket* task);
    void OnFailure(CVHttpSocket* task, int event);
    bool OnRangeStatus(CVHttpSocket* task);
    bool OnRangeHeader(CVHttpSocket* task);
    int ProcRangeTask();
    int BlockEnd(int start) const;
    int Process302orWapXML(CVHttpSocket* task);
    void EventNotify(unsigned int event, unsigned long wParam, unsigned long lParam);
    void EventNotifyStd(unsigned int event);
    CVHttpResponse* ResultResponse();

    // Body buffer: the front holds m_nBodyLen bytes ready for delivery; in a
    // range download later blocks sit further on, up to m_nBufferEnd.
    unsigned char* m_pBodyBuf;
    int m_nBodyLen;
    int m_nBodyCap;
    int m_nReadOffset;  // bytes already handed out of the front
    CVMutex m_mtxBody;
    CVString m_strPendingUrl;
    CVMutex m_mtxRequest;
    CVString m_strLastUrl;
    CVString m_strRedirectUrl;
    int m_eMethod;  // EN_HTTP_TYPE
    int m_bUseGzip;
    CVString m_strGateway;
    int m_nFailCount;
    int m_nRequestType;
    unsigned int m_nUserData;
    unsigned int m_nPendingUserData;
    int m_bProgressive;
    int m_nRepeatArg;
    int m_nMaxFail;
    CVHttpSocket* m_pTasks;
    int m_nTaskCount;
    int m_bKeepAlive;
    unsigned int m_nTimeOut;
    int m_bMMProxy;
    int m_nBlockSize;
    CVArray<int> m_arrBlockQueue;  // starts of blocks not yet handed out
    CVMapPtrToPtr m_mapParts;      // task to the start of its part
    int m_nFirstByte;
    int m_nLastByte;  // 0: to the end of the resource
    CVMapStringToString m_mapHeaders;
    CVMapStringToString m_mapPostFields;
    CVArray<CVString> m_arrPostFieldOrder;  // field names as first added: the order on the wire
    CVArray<tag_PostDataInfo> m_arrPostParts;
    int m_nFirstStatus;
    int m_nFirstTotal;
    CVString m_strCheckCode;
    CVMapStringToString m_mapFirstHeaders;
    CVArray<CVHttpEventObserver*> m_arrObservers;
    int m_bInit;
    int m_bResponseGzip;
    CVMutex m_mtxObserver;
    int m_bStopped;
    unsigned short* m_pMMProxyUrl;
    int m_nMMProxyType;

    // Host additions.
    int m_nBufferEnd;                     // valid bytes in the buffer (range parts included)
    int m_nRangeEnd;                      // contiguous end reached by the range download
    int* m_pPartCopied;                   // per task: bytes of its part in the buffer
    int m_bConnectedSent;                 // 1000 delivered for this request
    int m_bHeaderSent;                    // 1001 delivered for this request
    int m_nPendingMethod;                 // method of the queued request
    std::atomic<int> m_bPendingQueued;    // a pending URL waits (readable without the request lock)
    std::atomic<unsigned int> m_nSerial;  // changes when a request starts, stops or is cancelled
    std::atomic<int> m_nStarting{0};      // a pending URL has been taken and its task is not busy yet

    static std::atomic<int> s_bNetworkUp;
    static std::atomic<TaskAskHook> s_pfnTaskAskHook;
    static std::atomic<void*> s_pTaskAskContext;
};

}  // namespace _tamsu_vi

#endif  // VI_COM_HTTP_VHTTPCLIENT_H
