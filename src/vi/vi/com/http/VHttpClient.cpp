// The HTTP client: requests, events, body collection and range downloads.
#include "com/http/VHttpClient.h"

#include <cstring>

#include "com/http/VServerAddress.h"
#include "com/util/gzip/GZIP2A.h"
#include "com/util/xml/VXmlParser.h"
#include "vos/VCMMap.h"
#include "vos/VException.h"
#include "vos/VMem.h"

namespace _tamsu_vi {

// Shared by every client. OnTaskAsk sets it when the socket manager reports status 2 and clears it
// on any other status, so NETWORK_CONNECTED goes out once per transition, to the observers of
// whichever client asks first.
std::atomic<int> CVHttpClient::s_bNetworkUp{0};
// Process-wide hook called whenever a task asks for work, together with its context.
// SetTaskAskHook clears the hook, stores the context, then sets the hook, so a reader that sees
// the new hook also sees its context.
std::atomic<CVHttpClient::TaskAskHook> CVHttpClient::s_pfnTaskAskHook{nullptr};
std::atomic<void*> CVHttpClient::s_pTaskAskContext{nullptr};

namespace {

// "bytes=%d-%d", or "bytes=%d-" (to the end: last byte 0): true and both
// numbers when the value has that form. Resumed downloads send the open form.
bool ParseRangeValue(const CVString& value, int& from, int& to) {
    // The value is copied into at most 63 ASCII bytes, each unit masked to 7 bits, so a longer
    // header is cut before parsing. Example: "bytes=100-199" gives 100 and 199; "bytes=100-" gives
    // 100 and 0.
    char text[64];
    int n = 0;
    for (int i = 0; i < value.GetLength() && n < 63; ++i) text[n++] = static_cast<char>(value.GetAt(i) & 0x7F);
    text[n] = 0;
    if (std::strncmp(text, "bytes=", 6) != 0) return false;
    const char* p = text + 6;
    long long a = 0, b = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        a = a * 10 + (*p++ - '0');
        // More than ten digits is refused before the long long can overflow. The later check then
        // rejects anything above the int range.
        if (++digits > 10) return false;
    }
    // A first number is required, and the post-increment steps past the dash.
    if (digits == 0 || *p++ != '-') return false;
    digits = 0;
    while (*p >= '0' && *p <= '9') {
        b = b * 10 + (*p++ - '0');
        if (++digits > 10) return false;
    }
    // An empty second number is accepted only at the very end of the text.
    if ((digits == 0 && *p != 0) || a > 0x7FFFFFFF || b > 0x7FFFFFFF) return false;
    from = static_cast<int>(a);
    to = static_cast<int>(b);
    return true;
}

bool NameIs(const tag_XML_NodeInfo* node, const char* name) { return node != nullptr && node->text.Compare(name) == 0; }

// The gateway-page walk: true when a card names a target.
bool FindGatewayTarget(tag_XML_NodeInfo* root) {
    if (root == nullptr) return false;
    // The document's top-level nodes start at root->next. The first element there is the page root
    // whose children are walked.
    tag_XML_NodeInfo* top = root->next;
    while (top != nullptr && top->type != XML_NODE_ELEMENT) top = top->next;
    if (top == nullptr) return false;
    CVString target;
    tag_XML_NodeInfo* child = top->firstChild;
    while (child != nullptr) {
        if (NameIs(child, "wml")) {
            // Descending into wml replaces the walk with its children, so siblings after the wml
            // element are not visited.
            child = child->firstChild;
            continue;
        }
        if (NameIs(child, "card")) {
            // A card is scanned until its first target. That is the text of onenterforward's first
            // child, or the text under href in the first child of a go element inside onevent.
            for (tag_XML_NodeInfo* c = child->firstChild; c != nullptr && target.IsEmpty(); c = c->next) {
                if (NameIs(c, "onenterforward")) {
                    if (c->firstChild != nullptr) target = c->firstChild->text;
                } else if (NameIs(c, "onevent")) {
                    for (tag_XML_NodeInfo* e = c->firstChild; e != nullptr && target.IsEmpty(); e = e->next) {
                        if (NameIs(e, "go") && NameIs(e->firstChild, "href") && e->firstChild->firstChild != nullptr) {
                            target = e->firstChild->firstChild->text;
                        }
                    }
                }
            }
        }
        child = child->next;
    }
    return !target.IsEmpty();
}

}  // namespace

// ------------------------------------------------------------ life cycle

CVHttpClient::CVHttpClient()
    : m_bRangeInUrl(0),
      m_bRangeMode(0),
      m_pBodyBuf(nullptr),
      m_nBodyLen(0),
      m_nBodyCap(0),
      m_nReadOffset(0),
      m_eMethod(HTTP_TYPE_GET),
      m_bUseGzip(0),
      m_nFailCount(0),
      m_nRequestType(-1),
      m_nUserData(0),
      m_nPendingUserData(0),
      m_bProgressive(1),
      m_nRepeatArg(0),
      m_nMaxFail(3),
      m_pTasks(nullptr),
      m_nTaskCount(0),
      m_bKeepAlive(0),
      m_nTimeOut(10000),
      m_bMMProxy(0),
      m_nBlockSize(0),
      m_nFirstByte(0),
      m_nLastByte(0),
      m_nFirstStatus(0),
      m_nFirstTotal(0),
      m_bInit(0),
      m_bResponseGzip(0),
      m_bStopped(0),
      m_pMMProxyUrl(nullptr),
      m_nMMProxyType(0),
      m_nBufferEnd(0),
      m_nRangeEnd(0),
      m_pPartCopied(nullptr),
      m_bConnectedSent(0),
      m_bHeaderSent(0),
      m_nPendingMethod(HTTP_TYPE_GET),
      m_bPendingQueued(0),
      m_nSerial(0) {
    // All three mutexes must exist before any other call. They guard the body state (buffer,
    // offsets and range bookkeeping), the pending request, and the observer list.
    m_mtxBody.Create();
    m_mtxRequest.Create();
    m_mtxObserver.Create();
}

CVHttpClient::~CVHttpClient() {
    // UnInit only runs when tasks were made, which also covers a client that was never
    // initialised.
    if (m_pTasks != nullptr) UnInit();
    m_mtxObserver.Lock();
    m_arrObservers.RemoveAll();
    m_mtxObserver.Unlock();
    m_mapHeaders.RemoveAll();
    m_mapPostFields.RemoveAll();
    m_arrPostFieldOrder.RemoveAll();
    m_arrPostParts.RemoveAll();
    m_arrBlockQueue.RemoveAll();
    m_mapParts.RemoveAll();
    m_mapFirstHeaders.RemoveAll();
    CVMem::Deallocate(m_pBodyBuf);
    if (m_pMMProxyUrl != nullptr) VDelete(m_pMMProxyUrl);
}

int CVHttpClient::Init(int socketCount, int rangeBlockSize) {
    // Refuses a second Init, no sockets, or a non-positive block size. One socket leaves range
    // mode off; two or more turn it on, with each task fetching its own block.
    if (socketCount <= 0 || m_bInit || rangeBlockSize <= 0) return 0;
    CVHttpSocket* tasks = VNew<CVHttpSocket>(socketCount, __FILE__, __LINE__);
    int* copied = VNew<int>(socketCount, __FILE__, __LINE__);
    if (tasks == nullptr || copied == nullptr) {
        if (tasks != nullptr) VDelete(tasks);
        if (copied != nullptr) VDelete(copied);
        return 0;
    }
    m_pTasks = tasks;
    m_pPartCopied = copied;
    m_nTaskCount = socketCount;
    m_bRangeMode = socketCount != 1 ? 1 : 0;
    m_nBlockSize = rangeBlockSize;
    int ready = 0;
    for (int i = 0; i < socketCount; ++i) {
        CVHttpSocket& task = m_pTasks[i];
        // Each task reports back to HttpSocketCallBack with this client, and takes the current
        // timeout and keep-alive settings.
        task.SetCallBackFunc(&CVHttpClient::HttpSocketCallBack, this);
        task.SetTimeOut(m_nTimeOut);
        task.SetKeepAlive(m_bKeepAlive);
        if (task.Init()) ++ready;
    }
    // If only some tasks start, the client still keeps all of them and is marked initialised. Only
    // the return value and the last-error record show the shortfall.
    if (ready != socketCount) {
        CVException::SetLastError("Error: iSocketCnt != m_iSocketCnt", "vi/vos/com/http", __FILE__, __LINE__);
    }
    m_mtxBody.Lock();
    // ResetRange touches the part bookkeeping that socket threads use, hence the body lock.
    ResetRange();
    m_mtxBody.Unlock();
    m_bResponseGzip = 0;
    m_bInit = 1;
    return ready == socketCount ? 1 : 0;
}

int CVHttpClient::UnInit() {
    if (!m_bInit) return 0;
    for (int i = 0; i < m_nTaskCount; ++i) m_pTasks[i].UnInit();
    VDelete(m_pTasks);
    VDelete(m_pPartCopied);
    m_pTasks = nullptr;
    m_pPartCopied = nullptr;
    m_nTaskCount = 0;
    m_bInit = 0;
    return 1;
}

// ------------------------------------------------------------- observers

int CVHttpClient::AttachHttpEventObserver(CVHttpEventObserver* observer) {
    // Adding an observer that is already listed answers 0 and keeps the single entry.
    if (observer == nullptr) return 0;
    CVMutexLock observers(m_mtxObserver);
    for (int i = 0; i < m_arrObservers.GetSize(); ++i) {
        if (m_arrObservers[i] == observer) return 0;
    }
    m_arrObservers.Add(observer);
    return 1;
}

int CVHttpClient::DetachHttpEventObserver(CVHttpEventObserver* observer) {
    m_mtxObserver.Lock();
    int found = 0;
    // A null observer removes every observer and counts as found.
    if (observer == nullptr) {
        m_arrObservers.RemoveAll();
        found = 1;
    } else {
        for (int i = 0; i < m_arrObservers.GetSize(); ++i) {
            if (m_arrObservers[i] == observer) {
                m_arrObservers.RemoveAt(i);
                found = 1;
                break;
            }
        }
    }
    m_mtxObserver.Unlock();
    return found;
}

void CVHttpClient::EventNotify(unsigned int event, unsigned long wParam, unsigned long lParam) {
    // The request context is captured before the lock and handed to each observer along with the
    // event.
    tag_MessageExtParam ext;
    ext.nMethod = static_cast<uint32_t>(m_eMethod);
    ext.nRequestType = static_cast<uint32_t>(m_nRequestType);
    ext.nUserData = m_nUserData;
    m_mtxObserver.Lock();
    int i = 0;
    while (i < m_arrObservers.GetSize()) {
        CVHttpEventObserver* o = m_arrObservers[i];
        int stop = o->Update(this, event, wParam, lParam, ext);
        // An observer that answers 1 stops delivery to the observers after it.
        if (stop == 1) break;
        // An observer that detached itself leaves its place to the next one.
        if (i < m_arrObservers.GetSize() && m_arrObservers[i] == o) ++i;
    }
    m_mtxObserver.Unlock();
}

void CVHttpClient::EventNotifyStd(unsigned int event) {
    // The standard event carries the request type as wParam and the user data as lParam.
    EventNotify(event, static_cast<unsigned int>(m_nRequestType), m_nUserData);
}

// --------------------------------------------------------------- setters

void CVHttpClient::SetMaxReadFailedCnt(int n) {
    // Negative counts are ignored. OnFailure retries while the count stays below this value: with
    // 3, the first two failures retry and the third is reported; with 0, the first is reported.
    if (n >= 0) m_nMaxFail = n;
}

void CVHttpClient::SetTimeOut(unsigned int ms) {
    // The value is kept for tasks made by a later Init and also passed to the existing ones.
    m_nTimeOut = ms;
    for (int i = 0; i < m_nTaskCount; ++i) m_pTasks[i].SetTimeOut(ms);
}

void CVHttpClient::SetKeepAlive(int on) {
    m_bKeepAlive = on;
    for (int i = 0; i < m_nTaskCount; ++i) m_pTasks[i].SetKeepAlive(on);
}

void CVHttpClient::SetUseMMProxy(int on) {
    m_bMMProxy = on;
    // With the proxy on and more than one task, keep-alive is forced on. The resulting setting is
    // then pushed to every task.
    if (on && m_nTaskCount > 1) m_bKeepAlive = 1;
    for (int i = 0; i < m_nTaskCount; ++i) m_pTasks[i].SetKeepAlive(m_bKeepAlive);
    // Turning the proxy on resets its type to 0. SetMMProxyType then accepts only 0 to 2, and only
    // while the proxy is on.
    if (on) m_nMMProxyType = 0;
}

int CVHttpClient::SetMMProxyType(int type) {
    if (!m_bMMProxy || type < 0 || type > 2) return 0;
    m_nMMProxyType = type;
    return 1;
}

void CVHttpClient::SetMMProxyHost(const CVString& host) {
    CVString address;
    // GenerateMMProxyUrl reads this relay entry of the address table. An empty host stores an
    // empty address.
    if (!host.IsEmpty()) address = CVString("http://") + host;
    CVServerAddress::Set(CVString("relay"), address);
}

void CVHttpClient::AddRequestHeader(CVString& name, CVString& value) {
    if (name.IsEmpty()) return;
    // Unnamed headers are dropped, and a repeated name replaces the earlier value.
    m_mapHeaders.SetAt(name, value);
}

void CVHttpClient::ClearRequestHeader() { m_mapHeaders.RemoveAll(); }

void CVHttpClient::AddPostParam(CVString& name, CVString& value) {
    if (name.IsEmpty()) return;
    CVString known;
    // The order list only grows for new names, so a replaced field keeps its first position when
    // BuildHttpRequest adds the fields.
    bool replacing = m_mapPostFields.Lookup(name, known) != 0;
    m_mapPostFields.SetAt(name, value);
    if (!replacing) m_arrPostFieldOrder.Add(name);
}

void CVHttpClient::ClearPostParam() {
    m_mapPostFields.RemoveAll();
    m_arrPostFieldOrder.RemoveAll();
}

void CVHttpClient::AddPostBinData(CVString& name, unsigned char* data, int len) {
    // Only the pointer and length are stored, so the caller's bytes must stay valid until a
    // request using them has been built.
    if (name.IsEmpty() || data == nullptr || len < 1) return;
    tag_PostDataInfo info;
    info.strName = name;
    info.nLen = len;
    info.pData = data;
    m_arrPostParts.Add(info);
}

void CVHttpClient::AddPostFile(CVString& name, CVString& path, CVString& contentType) {
    if (name.IsEmpty() || path.IsEmpty()) return;
    tag_PostDataInfo info;
    info.strName = name;
    info.strFilePath = path;
    info.strContentType = contentType;
    // A null pData marks a file part. BuildHttpRequest chooses between binary and file parts on
    // that alone.
    info.nLen = 0;
    info.pData = nullptr;
    m_arrPostParts.Add(info);
}

void CVHttpClient::ClearPostData() { m_arrPostParts.RemoveAll(); }

// -------------------------------------------------------------- requests

int CVHttpClient::QueueRequest(CVString& url, unsigned long userData, int method, int repeatArgument) {
    if (url.IsEmpty()) return 0;
    int status = CVHttpSocket::s_cSocketMan.GetConnectStatus();
    // Any status other than 1 or 2 reports a network error to observers at once, yet the request
    // is still queued below.
    if (status != 2 && status != 1) {
        EventNotify(HTTP_EVENT_NETWORK_ERROR, static_cast<unsigned int>(m_nRequestType),
                    static_cast<unsigned int>(userData));
    }
    // The body is reset before the URL is published, never after: once
    // published, the socket thread may take the request, run it and be
    // collecting its answer at once, and a reset then would empty that
    // answer under it (its completion then failed as bad data). The running
    // request counts as replaced from here on, so it ends without an event.
    // The body lock is never taken under the request lock (observers holding
    // the body lock queue requests). The range bookkeeping is reset when the
    // request starts, on the socket thread.
    m_bPendingQueued = 1;
    m_mtxBody.Lock();
    m_nReadOffset = 0;
    m_nBodyLen = 0;
    m_nBufferEnd = 0;
    m_bStopped = 0;
    m_mtxBody.Unlock();
    m_mtxRequest.Lock();
    m_nPendingMethod = method;
    m_strPendingUrl = url;
    m_nPendingUserData = static_cast<unsigned int>(userData);
    // The repeat argument is recorded only for GET; RepeatLastReq passes it back.
    if (method == HTTP_TYPE_GET) m_nRepeatArg = repeatArgument;
    m_bPendingQueued = 1;
    m_mtxRequest.Unlock();
    // Each task is handed the URL to wake it. Whichever task asks first takes the pending URL in
    // OnTaskAsk, and the others find it empty.
    for (int i = 0; i < m_nTaskCount; ++i) m_pTasks[i].AddRequest(url);
    return 1;
}

int CVHttpClient::RequestGet(CVString& url, unsigned long userData, int repeatArgument) {
    return QueueRequest(url, userData, HTTP_TYPE_GET, repeatArgument);
}

int CVHttpClient::RequestPost(CVString& url, unsigned long userData) {
    return QueueRequest(url, userData, HTTP_TYPE_POST, 0);
}

int CVHttpClient::RepeatLastReq(int useRedirect) {
    CVString url(useRedirect ? m_strRedirectUrl : m_strLastUrl);
    // With no URL recorded, nothing is sent, yet the call answers 1.
    if (url.IsEmpty()) return 1;
    // Reuses the method and user data of the last request that was started.
    if (m_eMethod == HTTP_TYPE_POST) return RequestPost(url, m_nUserData);
    return RequestGet(url, m_nUserData, m_nRepeatArg);
}

void CVHttpClient::CancelRequest() {
    // Bumping the serial stops the old request's DeliverPieces and completion loops, which compare
    // it. SetCancel makes OnTaskState ignore the tasks' later states.
    ++m_nSerial;
    for (int i = 0; i < m_nTaskCount; ++i) m_pTasks[i].SetCancel();
    m_mtxRequest.Lock();
    m_strPendingUrl.Empty();
    m_bPendingQueued = 0;
    m_mtxRequest.Unlock();
    // Each task also gets the cancel key queued so its connection is dropped. StopRequest skips
    // this step and sends STOPPED instead.
    for (int i = 0; i < m_nTaskCount; ++i) m_pTasks[i].CancelRequest(CVString(CVHttpSocket::kCancelKey));
}

void CVHttpClient::StopRequest() {
    ++m_nSerial;
    for (int i = 0; i < m_nTaskCount; ++i) m_pTasks[i].SetCancel();
    m_mtxRequest.Lock();
    m_strPendingUrl.Empty();
    m_bPendingQueued = 0;
    m_mtxRequest.Unlock();
    EventNotifyStd(HTTP_EVENT_STOPPED);
}

int CVHttpClient::IsBusy() {
    m_mtxRequest.Lock();
    // The client is busy while a URL waits, while OnTaskAsk is between taking a URL and starting
    // it, or while any task is busy.
    int busy = m_strPendingUrl.IsEmpty() && m_nStarting.load() == 0 ? 0 : 1;
    m_mtxRequest.Unlock();
    for (int i = 0; i < m_nTaskCount && !busy; ++i) busy = m_pTasks[i].IsBusy();
    return busy;
}

// --------------------------------------------------------------- results

CVHttpResponse* CVHttpClient::ResultResponse() { return m_nTaskCount > 0 ? &m_pTasks[0].GetResponse() : nullptr; }

int CVHttpClient::GetResStatus() {
    // In range mode, the status of the first ranged reply stands for the whole download, because
    // each part has its own response.
    if (RangeInForce() && m_nFirstStatus != 0) return m_nFirstStatus;
    CVHttpResponse* r = ResultResponse();
    return r != nullptr ? r->GetStatus() : 0;
}

int CVHttpClient::GetResHeader(CVString& name, CVString& value) {
    if (RangeInForce() && m_nFirstTotal != 0) {
        CVString key(name);
        // The name is lower-cased before the look-up in the copy of the first reply's headers.
        // Outside range mode, the first task's response is asked with the name as given.
        key.MakeLower();
        return m_mapFirstHeaders.Lookup(key, value);
    }
    CVHttpResponse* r = ResultResponse();
    if (r == nullptr) return 0;
    CVString key(name);
    return r->GetHeader(key, value);
}

int CVHttpClient::GetResContentTotalSize() {
    // Range mode answers the total from the first reply's Content-Range. Otherwise a Content-Range
    // total wins over Content-Length, and -1 means there are no tasks.
    if (RangeInForce() && m_nFirstTotal != 0) return m_nFirstTotal;
    CVHttpResponse* r = ResultResponse();
    if (r == nullptr) return -1;
    if (r->GetRangeTotal() != -1) return r->GetRangeTotal();
    return r->GetContentLength();
}

void CVHttpClient::GetCheckCode(CVString& out) { out = m_strCheckCode; }

void CVHttpClient::GetLastReq(int useRedirect, CVString& out) {
    const CVString& src = useRedirect ? m_strRedirectUrl : m_strLastUrl;
    // An empty source leaves out as it was.
    if (!src.IsEmpty()) out = src;
}

int CVHttpClient::ReadData(unsigned char* dst, int len) {
    if (dst == nullptr || len <= 0) return 0;
    m_mtxBody.Lock();
    // Reads consume from the front. With 10 readable bytes and len 4, four bytes are copied, the
    // other six move to the start, and the read offset grows by 4.
    int n = m_nBodyLen < len ? m_nBodyLen : len;
    if (n > 0) {
        std::memcpy(dst, m_pBodyBuf, static_cast<size_t>(n));
        m_nBodyLen -= n;
        m_nReadOffset += n;
        // The shift moves every placed byte up to m_nBufferEnd. In range mode this can run past
        // the readable length, because some parts are not yet joined.
        int rest = m_nBufferEnd - n;
        if (rest > 0) std::memmove(m_pBodyBuf, m_pBodyBuf + n, static_cast<size_t>(rest));
        m_nBufferEnd = rest > 0 ? rest : 0;
    } else {
        n = 0;
    }
    m_mtxBody.Unlock();
    return n;
}

int CVHttpClient::ReadData(unsigned char* dst, int len, int offset) {
    if (dst == nullptr || len <= 0 || offset < 0) return 0;
    m_mtxBody.Lock();
    int n = 0;
    // Peeks without consuming. The offset counts from the first unread byte, and an offset at or
    // past the readable length gives 0.
    if (offset < m_nBodyLen) {
        n = m_nBodyLen - offset < len ? m_nBodyLen - offset : len;
        std::memcpy(dst, m_pBodyBuf + offset, static_cast<size_t>(n));
    }
    m_mtxBody.Unlock();
    return n;
}

// -------------------------------------------------------- process-wide

void CVHttpClient::SetProxyName(CVString& name) { CVHttpSocket::s_cSocketMan.SetProxyName(name); }

CVString CVHttpClient::GetProxyName() { return CVHttpSocket::s_cSocketMan.GetProxyName(); }

int CVHttpClient::StartSocketProc() { return CVHttpSocket::s_cSocketMan.StartSocketProc(); }

int CVHttpClient::EstabishMobileNetwork(int iapId) { return CVHttpSocket::s_cSocketMan.EstablishConnection(iapId); }

int CVHttpClient::GetFlaxLength(int& sent, int& received) {
    // Each counter is read and zeroed in one step, so each call reports traffic since the previous
    // call. The two Total getters read without zeroing.
    sent = static_cast<int>(CVHttpSocket::s_uiSendDataCount.exchange(0));
    received = static_cast<int>(CVHttpSocket::s_uiReceiveDataCount.exchange(0));
    return 1;
}

unsigned int CVHttpClient::GetTotalSendedDataCount() { return CVHttpSocket::s_uiSendDataCount; }

unsigned int CVHttpClient::GetTotalReceivedDataCount() { return CVHttpSocket::s_uiReceiveDataCount; }

// ------------------------------------------------------ request building

bool CVHttpClient::RangeInForce() const { return m_nTaskCount > 1 && m_bRangeMode && m_eMethod == HTTP_TYPE_GET; }

int CVHttpClient::TaskIndex(CVHttpSocket* task) const {
    // A pointer outside this client's task array gives -1, which callers use to ignore foreign
    // tasks.
    if (m_pTasks == nullptr || task < m_pTasks || task >= m_pTasks + m_nTaskCount) return -1;
    return static_cast<int>(task - m_pTasks);
}

// Callers hold the body lock; Init and ResetBody take it around this call.
void CVHttpClient::ResetRange() {
    m_arrBlockQueue.RemoveAll();
    m_mapParts.RemoveAll();
    m_nFirstByte = 0;
    m_nLastByte = 0;
    m_nFirstStatus = 0;
    m_nFirstTotal = 0;
    m_strCheckCode.Empty();
    m_mapFirstHeaders.RemoveAll();
    m_nRangeEnd = 0;
    for (int i = 0; i < m_nTaskCount; ++i) m_pPartCopied[i] = 0;
}

void CVHttpClient::ResetBody() {
    m_mtxBody.Lock();
    m_nReadOffset = 0;
    m_nBodyLen = 0;
    m_nBufferEnd = 0;
    m_bStopped = 0;
    // Range bookkeeping is cleared only while range mode is on.
    if (m_bRangeMode) ResetRange();
    m_mtxBody.Unlock();
}

void CVHttpClient::GenerateMMProxyUrl(const CVString& url) {
    // A proxy URL of an earlier request must never stand in for this one.
    if (m_pMMProxyUrl != nullptr) VDelete(m_pMMProxyUrl);
    m_pMMProxyUrl = nullptr;
    // The relay is the client service endpoint of the address table, port
    // included when one is set.
    CVString text;
    // Without a relay address, the URL stays null and BuildHttpRequest sends the plain URL.
    if (!CVServerAddress::Get(CVString("relay"), text)) return;
    text += "/?qt=rg&url=";
    text += CVCMMap::UrlEncode(url);
    CVString rc;
    // The proxy type chosen with SetMMProxyType travels as the rc parameter.
    rc.Format(VTEXT("&rc=%d"), m_nMMProxyType);
    text += rc;
    int n = text.GetLength();
    // The text is copied into a zero-terminated UTF-16 buffer that lives until the next call or
    // the destructor.
    unsigned short* copy = VNew<unsigned short>(n + 1, __FILE__, __LINE__);
    if (copy == nullptr) return;
    std::memcpy(copy, text.GetBuffer(0), static_cast<size_t>(n) * sizeof(unsigned short));
    copy[n] = 0;
    m_pMMProxyUrl = copy;
}

int CVHttpClient::BuildHttpRequest(CVHttpRequestBase& request, CVHttpPost* post, const CVString& url, int rangeFrom,
                                   int rangeTo) {
    CVString target(url);
    // Only range-mode GETs go through the proxy URL; POSTs keep the caller's URL.
    if (m_bRangeMode && m_bMMProxy && post == nullptr) {
        GenerateMMProxyUrl(url);
        if (m_pMMProxyUrl != nullptr) target = m_pMMProxyUrl;
    }
    request.SetUrl(target);
    if (m_bRangeInUrl) request.SetRangeInUrl(1);
    if (m_bKeepAlive) {
        CVString name("Connection"), value("Keep-Alive");
        request.AddHeader(name, value);
    }
    if (m_bUseGzip) {
        CVString name("Accept-Encoding"), value("gzip");
        request.AddHeader(name, value);
    }
    if (!m_strGateway.IsEmpty()) {
        // Behind a gateway, the real host travels in X-Online-Host, with the port added unless it
        // is 80, for example "host:8080".
        CVString name("X-Online-Host"), value(request.GetHost());
        if (request.GetPort() != 80) {
            CVString port;
            port.Format(VTEXT(":%d"), request.GetPort());
            value += port;
        }
        request.AddHeader(name, value);
    }
    // The check code from the first ranged reply is sent with every request built afterwards,
    // until ResetRange empties it.
    if (!m_strCheckCode.IsEmpty()) {
        CVString name("CheckCode");
        request.AddHeader(name, m_strCheckCode);
    }
    // Caller headers are added after the built-in ones.
    VPOSITION pos = m_mapHeaders.GetStartPosition();
    while (pos != nullptr) {
        CVString name, value;
        m_mapHeaders.GetNextAssoc(pos, name, value);
        request.AddHeader(name, value);
    }
    // Both bounds must be non-negative; -1 marks a request without a range.
    if (rangeFrom >= 0 && rangeTo >= 0) {
        CVString name("Range"), value;
        value.Format(VTEXT("bytes=%d-%d"), rangeFrom, rangeTo);
        request.AddHeader(name, value);
    }
    if (post != nullptr) {
        // Fields go in the order they were added; should that list have
        // missed one (memory ran out), in the map's order.
        if (m_arrPostFieldOrder.GetSize() == m_mapPostFields.GetCount()) {
            for (int i = 0; i < m_arrPostFieldOrder.GetSize(); ++i) {
                CVString value;
                m_mapPostFields.Lookup(m_arrPostFieldOrder[i], value);
                post->AddPostField(m_arrPostFieldOrder[i], value);
            }
        } else {
            pos = m_mapPostFields.GetStartPosition();
            while (pos != nullptr) {
                CVString name, value;
                m_mapPostFields.GetNextAssoc(pos, name, value);
                post->AddPostField(name, value);
            }
        }
        // Binary parts and files keep the order in which they were added.
        for (int i = 0; i < m_arrPostParts.GetSize(); ++i) {
            tag_PostDataInfo& part = m_arrPostParts[i];
            if (part.pData != nullptr) {
                post->AddPostBinData(part.strName, part.pData, part.nLen);
            } else {
                post->AddPostFile(part.strName, part.strFilePath, part.strContentType);
            }
        }
    }
    return 1;
}

int CVHttpClient::BlockEnd(int start) const {
    // Blocks are aligned on the first byte. With first byte 100, block size 50 and start 175 (a
    // restart inside a block), the index is 1 and the end is 199. The end is then cut to the last
    // byte when one is known, and to the int range.
    long long block = m_nBlockSize > 0 ? m_nBlockSize : 1;
    long long index = (static_cast<long long>(start) - m_nFirstByte) / block;
    long long end = m_nFirstByte + (index + 1) * block - 1;
    if (m_nLastByte > 0 && end > m_nLastByte) end = m_nLastByte;
    if (end > 0x7FFFFFFF) end = 0x7FFFFFFF;
    return static_cast<int>(end);
}

void CVHttpClient::StartRequest(const CVString& url) {
    // The new serial and cancelled tasks make every state and delivery of the previous request be
    // ignored.
    ++m_nSerial;
    for (int i = 0; i < m_nTaskCount; ++i) m_pTasks[i].SetCancel();
    m_strLastUrl = url;
    // The gateway name is read afresh for each request and given to every task. BuildHttpRequest
    // adds X-Online-Host when it is set.
    m_strGateway = CVHttpSocket::s_cSocketMan.GetProxyName();
    for (int i = 0; i < m_nTaskCount; ++i) m_pTasks[i].SetGatewayName(m_strGateway);
    m_bConnectedSent = 0;
    m_bHeaderSent = 0;
    int ok;
    if (m_eMethod == HTTP_TYPE_POST) {
        CVHttpPost request;
        BuildHttpRequest(request, &request, url, -1, -1);
        ok = m_pTasks[0].Execute(request);
    } else {
        CVHttpGet request;
        if (RangeInForce()) {
            int from = 0, to = 0;
            CVString value;
            // A missing or unparsable Range header means the whole resource, from byte 0 with no
            // known last byte.
            if (!m_mapHeaders.Lookup(VTEXT("Range"), value) || !ParseRangeValue(value, from, to)) from = to = 0;
            m_mtxBody.Lock();
            m_nFirstByte = from;
            m_nLastByte = to;
            // The first block covers one block size from the start: from 0 with a block size of
            // 65536 it is 0-65535.
            long long end = static_cast<long long>(from) + m_nBlockSize - 1;
            // A caller's own range is not exceeded even by the first block.
            if (to > 0 && end > to) end = to;
            if (end > 0x7FFFFFFF) end = 0x7FFFFFFF;
            // Part starts are kept as pointer-sized integers keyed by task. The first task always
            // takes the first block.
            m_mapParts.SetAt(&m_pTasks[0], reinterpret_cast<void*>(static_cast<intptr_t>(from)));
            m_pPartCopied[0] = 0;
            m_mtxBody.Unlock();
            BuildHttpRequest(request, nullptr, url, from, static_cast<int>(end));
        } else {
            BuildHttpRequest(request, nullptr, url, -1, -1);
        }
        ok = m_pTasks[0].Execute(request);
    }
    // Only a failed start is reported here; later outcomes arrive through OnTaskState.
    if (!ok) EventNotifyStd(HTTP_EVENT_NETWORK_ERROR);
}

// ------------------------------------------------------ task callbacks

int CVHttpClient::HttpSocketCallBack(void* client, void* task, EN_HTTPSOCKET_CB_TYPE kind) {
    if (client == nullptr || task == nullptr) return 0;
    CVHttpClient* self = static_cast<CVHttpClient*>(client);
    CVHttpSocket* t = static_cast<CVHttpSocket*>(task);
    // The client pointer is the one given to SetCallBackFunc in Init. A task that belongs to
    // another client is refused with 0.
    if (self->TaskIndex(t) < 0) return 0;
    if (kind == HTTPSOCKET_CB_ASK_WORK) {
        self->OnTaskAsk(t);
    } else {
        self->OnTaskState(t);
    }
    return 1;
}

void CVHttpClient::SetTaskAskHook(TaskAskHook hook, void* context) {
    s_pfnTaskAskHook = nullptr;
    s_pTaskAskContext = context;
    s_pfnTaskAskHook = hook;
}

void CVHttpClient::OnTaskAsk(CVHttpSocket* task) {
    int status = CVHttpSocket::s_cSocketMan.GetConnectStatus();
    // The connected event goes out once when the shared flag turns on. As in EventNotify, an
    // observer answering 1 stops the round.
    if (!s_bNetworkUp && status == 2) {
        s_bNetworkUp = 1;
        tag_MessageExtParam ext;
        ext.nMethod = static_cast<uint32_t>(m_eMethod);
        ext.nRequestType = static_cast<uint32_t>(m_nRequestType);
        ext.nUserData = 0;
        m_mtxObserver.Lock();
        for (int i = 0; i < m_arrObservers.GetSize(); ++i) {
            if (m_arrObservers[i]->Update(this, HTTP_EVENT_NETWORK_CONNECTED, static_cast<unsigned int>(m_nRequestType),
                                          0, ext) == 1) {
                break;
            }
        }
        m_mtxObserver.Unlock();
    } else if (status != 2) {
        s_bNetworkUp = 0;
    }
    TaskAskHook hook = s_pfnTaskAskHook;
    // The hook is read once, so a concurrent change cannot swap it between the check and the call.
    if (hook != nullptr) hook(this, TaskIndex(task), s_pTaskAskContext);
    // The pending URL is taken and cleared at once, so a request queued
    // meanwhile by another thread is never lost.
    m_mtxRequest.Lock();
    if (m_strPendingUrl.IsEmpty()) {
        m_mtxRequest.Unlock();
        return;
    }
    CVString url(m_strPendingUrl);
    m_strPendingUrl.Empty();
    m_bPendingQueued = 0;
    // The cancel keys still queued at the first task were given before this
    // request was queued (a cancel given later finds the pending URL taken
    // and queues its key behind this point). The first task may have taken
    // its keys just before they came, or another task may be the one asking
    // now: served after the hand-over below, they would close the new
    // request's connection and drop it, and no event would ever end it.
    m_pTasks[0].DropCancelKeys();
    m_nUserData = m_nPendingUserData;
    m_eMethod = m_nPendingMethod;
    // Until the task runs, the client still counts as busy: a caller that
    // saw it idle in between would start a second request over this one.
    m_nStarting.fetch_add(1);
    m_mtxRequest.Unlock();

    // Old part records are dropped here because ResetBody clears range bookkeeping only in range
    // mode.
    m_mtxBody.Lock();
    m_mapParts.RemoveAll();
    m_mtxBody.Unlock();
    ResetBody();
    // StartRequest runs on this socket thread, and the counter keeps IsBusy true until it returns.
    StartRequest(url);
    m_nStarting.fetch_sub(1);
}

void CVHttpClient::OnTaskState(CVHttpSocket* task) {
    // States from a cancelled task are ignored; the task was stopped by a new request, a finished
    // part or a failure.
    if (task->IsCancelled()) return;
    switch (task->GetStateCode()) {
        case HTTPSOCK_SENDING:
            // CONNECTED and HEADER_RECEIVED go out once per request; StartRequest clears both
            // flags.
            if (!m_bConnectedSent) {
                m_bConnectedSent = 1;
                EventNotifyStd(HTTP_EVENT_CONNECTED);
            }
            // When the pending user data differs from the running one and no newer request waits,
            // the running request takes it over with an empty body.
            if (m_nPendingUserData != m_nUserData && !m_bPendingQueued) {
                m_nUserData = m_nPendingUserData;
                ResetBody();
            }
            break;
        case HTTPSOCK_STATUS_RECEIVED:
            if (!m_bHeaderSent) {
                m_bHeaderSent = 1;
                EventNotifyStd(HTTP_EVENT_HEADER_RECEIVED);
            }
            // The gzip flag comes from this reply and decides how body data is delivered.
            m_bResponseGzip = task->GetResponse().IsGzip();
            if (RangeInForce()) OnRangeStatus(task);
            break;
        case HTTPSOCK_HEADER_ACCEPTED:
            if (RangeInForce()) OnRangeHeader(task);
            break;
        case HTTPSOCK_BODY_DATA: {
            // The serial is captured before collecting, so DeliverPieces stops if a cancel or a
            // new start happens meanwhile.
            unsigned int serial = m_nSerial;
            if (RangeInForce()) {
                bool refused = false, grew = false;
                m_mtxBody.Lock();
                // After a stop, arriving data is left alone but still counts as fine.
                bool ok = m_bStopped ? true : CollectRange(task, refused, grew);
                m_mtxBody.Unlock();
                if (refused) {
                    CancelRequest();
                    // The stop flag is set after CancelRequest, so later data and the completion
                    // of other parts are ignored.
                    m_bStopped = 1;
                    EventNotifyStd(HTTP_EVENT_RANGE_REFUSED);
                } else if (!ok) {
                    CancelRequest();
                    EventNotifyStd(HTTP_EVENT_DATA_ERROR);
                } else if (grew && m_bProgressive && !m_bResponseGzip) {
                    DeliverPieces(serial);
                }
                break;
            }
            int newBytes = 0;
            unsigned char* newData = nullptr;
            m_mtxBody.Lock();
            bool ok = CollectBody(task, newBytes, newData);
            // Gzip data is shown while the body lock is still held, because the pointer points
            // into the body buffer, which may be reallocated when it next grows.
            if (ok && m_bProgressive && newBytes > 0 && m_bResponseGzip) {
                // Compressed bytes are shown where they lie; nothing is consumed.
                EventNotify(HTTP_EVENT_DATA, reinterpret_cast<unsigned long>(newData),
                            static_cast<unsigned long>(newBytes));
            }
            m_mtxBody.Unlock();
            if (!ok) {
                // A body that cannot be held whole is not handed on in part.
                CancelRequest();
                EventNotifyStd(HTTP_EVENT_DATA_ERROR);
                break;
            }
            // Outside range mode, piecewise delivery happens only with a single task or a POST.
            // With several tasks and range mode off, a GET body goes out whole at completion.
            if (m_bProgressive && newBytes > 0 && !m_bResponseGzip &&
                (m_nTaskCount == 1 || m_eMethod == HTTP_TYPE_POST)) {
                DeliverPieces(serial);
            }
            break;
        }
        case HTTPSOCK_COMPLETE:
            OnComplete(task);
            break;
        case HTTPSOCK_ERR_CONNECT:
        case HTTPSOCK_ERR_SEND:
        case HTTPSOCK_ERR_RECV:
            OnFailure(task, HTTP_EVENT_NETWORK_ERROR);
            break;
        case HTTPSOCK_ERR_CONNECT_TIMEOUT:
        case HTTPSOCK_ERR_SEND_TIMEOUT:
        case HTTPSOCK_ERR_RECV_TIMEOUT:
            OnFailure(task, HTTP_EVENT_TIMEOUT);
            break;
        case HTTPSOCK_ERR_BAD_RESPONSE:
            CancelRequest();
            EventNotifyStd(HTTP_EVENT_DATA_ERROR);
            break;
        case HTTPSOCK_ERR_NO_MEMORY:
            CancelRequest();
            EventNotifyStd(HTTP_EVENT_NO_MEMORY);
            break;
        case HTTPSOCK_ERR_RANGE_REFUSED:
            CancelRequest();
            // Under the proxy, a refused range turns range mode off and repeats the last URL as a
            // plain GET. Without the proxy, the download stops with RANGE_REFUSED.
            if (RangeInForce() && m_bMMProxy) {
                m_bRangeMode = 0;
                RepeatLastReq(0);
            } else {
                m_bStopped = 1;
                EventNotifyStd(HTTP_EVENT_RANGE_REFUSED);
            }
            break;
        case HTTPSOCK_ERR_GZIP_GATEWAY:
            CancelRequest();
            // After a gzip gateway error, gzip stays off for this client and the last request is
            // repeated.
            m_bUseGzip = 0;
            RepeatLastReq(0);
            break;
        default:
            break;
    }
}

// ------------------------------------------------------ body collection

bool CVHttpClient::EnsureBody(long long need) {
    // Sizes are capped at 0x7FFFFFF0. The buffer starts at kFirstBodyBuffer, then doubles or jumps
    // to need: capacity 1000 with need 1500 gives 2000. If doubling passes the cap, exactly need
    // is allocated.
    if (need < 0 || need > 0x7FFFFFF0LL) return false;
    if (m_pBodyBuf != nullptr && need <= m_nBodyCap) return true;
    long long cap;
    if (m_pBodyBuf == nullptr) {
        cap = kFirstBodyBuffer;
    } else {
        cap = static_cast<long long>(m_nBodyCap) * 2;
    }
    if (cap < need) cap = need;
    if (cap > 0x7FFFFFF0LL) cap = need;
    unsigned char* grown =
        static_cast<unsigned char*>(CVMem::Allocate(static_cast<unsigned long>(cap), __FILE__, __LINE__));
    if (grown == nullptr) return false;
    // Every placed byte up to m_nBufferEnd moves, including the gaps left by unjoined parts.
    if (m_pBodyBuf != nullptr && m_nBufferEnd > 0) std::memcpy(grown, m_pBodyBuf, static_cast<size_t>(m_nBufferEnd));
    CVMem::Deallocate(m_pBodyBuf);
    m_pBodyBuf = grown;
    m_nBodyCap = static_cast<int>(cap);
    return true;
}

void CVHttpClient::DrainResponse(CVHttpResponse& response) {
    unsigned char scratch[4096];
    // Reads and discards in 4 KiB steps until nothing is buffered.
    while (response.ReadData(scratch, static_cast<int>(sizeof scratch)) > 0) {
    }
}

bool CVHttpClient::CollectBody(CVHttpSocket* task, int& newBytes, unsigned char*& newData) {
    newBytes = 0;
    newData = nullptr;
    // After a stop, incoming bytes are not taken and no error is raised.
    if (m_bStopped) return true;
    CVHttpResponse& response = task->GetResponse();
    m_bResponseGzip = response.IsGzip();
    int avail = response.GetBufferedLength();
    if (avail <= 0) return true;
    // A body that cannot grow fails the request rather than dropping bytes.
    if (!EnsureBody(static_cast<long long>(m_nBufferEnd) + avail)) return false;
    int n = response.ReadData(m_pBodyBuf + m_nBufferEnd, avail);
    if (n < 0) n = 0;
    newData = m_pBodyBuf + m_nBufferEnd;
    newBytes = n;
    m_nBufferEnd += n;
    // Everything appended is readable at once. Only range mode keeps the readable length shorter
    // than the placed length.
    m_nBodyLen = m_nBufferEnd;
    return true;
}

bool CVHttpClient::CollectRange(CVHttpSocket* task, bool& refused, bool& grew) {
    refused = false;
    grew = false;
    CVHttpResponse& response = task->GetResponse();
    m_bResponseGzip = response.IsGzip();
    CVString rangeName("Content-Range"), rangeValue;
    int status = response.GetStatus();
    if (!response.GetHeader(rangeName, rangeValue)) {
        // A 200 or 206 without Content-Range is treated as a refused range.
        if (status == 200 || status == 206) {
            refused = true;
            return true;
        }
        // An error page of a ranged request carries no part of the resource.
        DrainResponse(response);
        return true;
    }
    int idx = TaskIndex(task);
    void* value = nullptr;
    // Data for a task with no part record is thrown away.
    if (idx < 0 || !m_mapParts.Lookup(task, value)) {
        DrainResponse(response);
        return true;
    }
    int start = static_cast<int>(reinterpret_cast<intptr_t>(value));
    // A reply that starts anywhere other than the part's start fails the download.
    if (response.GetRangeStart() != start) return false;
    int blockEnd = BlockEnd(start);
    int copied = m_pPartCopied[idx];
    int avail = response.GetBufferedLength();
    // Only the rest of the part's block is taken. Start 100, block end 199, 30 copied and 120
    // buffered give room 70, so 70 are taken and the other 50 are drained.
    long long room = static_cast<long long>(blockEnd) - start + 1 - copied;
    int take = static_cast<int>(room < 0 ? 0 : (room < avail ? room : avail));
    // The buffer holds bytes from m_nFirstByte + m_nReadOffset on. With first byte 0, 50 read,
    // start 100 and 30 copied, the bytes go at 80. A negative place means the bytes were already
    // handed out, which fails.
    long long pos = static_cast<long long>(start) + copied - m_nFirstByte - m_nReadOffset;
    if (pos < 0) return false;
    if (take > 0) {
        if (!EnsureBody(pos + take)) return false;
        // A part landing past the placed end leaves a zero-filled gap that an earlier part fills
        // in later.
        if (pos > m_nBufferEnd) std::memset(m_pBodyBuf + m_nBufferEnd, 0, static_cast<size_t>(pos - m_nBufferEnd));
        response.ReadData(m_pBodyBuf + pos, take);
        m_pPartCopied[idx] += take;
        if (pos + take > m_nBufferEnd) m_nBufferEnd = static_cast<int>(pos + take);
    }
    // Bytes beyond the part's block belong to another part.
    DrainResponse(response);

    // Everything before the first byte no part still waits for is in place.
    long long contiguous = static_cast<long long>(m_nLastByte) + 1;
    // Until the first reply sets the total, only this part's end bounds the joined run.
    if (m_nFirstTotal == 0) contiguous = static_cast<long long>(start) + m_pPartCopied[idx];
    VPOSITION p = m_mapParts.GetStartPosition();
    while (p != nullptr) {
        void* key = nullptr;
        void* partStart = nullptr;
        m_mapParts.GetNextAssoc(p, key, partStart);
        int k = TaskIndex(static_cast<CVHttpSocket*>(key));
        if (k < 0) continue;
        // Each running part holds the run back at its next missing byte, and each queued block at
        // its start.
        long long next = static_cast<long long>(reinterpret_cast<intptr_t>(partStart)) + m_pPartCopied[k];
        if (next < contiguous) contiguous = next;
    }
    for (int i = 0; i < m_arrBlockQueue.GetSize(); ++i) {
        if (m_arrBlockQueue[i] < contiguous) contiguous = m_arrBlockQueue[i];
    }
    // The readable length only grows, up to the joined run. With first byte 0, 50 bytes read and
    // the run ending before byte 300, 250 bytes become readable if they are placed.
    long long deliverable = contiguous - m_nFirstByte - m_nReadOffset;
    if (deliverable > m_nBufferEnd) deliverable = m_nBufferEnd;
    if (deliverable > m_nBodyLen) {
        m_nBodyLen = static_cast<int>(deliverable);
        grew = true;
    }
    return true;
}

void CVHttpClient::DeliverPieces(unsigned int serial) {
    // Pieces are handed out where they lie and consumed together afterwards,
    // so a long body is neither copied again nor shifted once per piece.
    m_mtxBody.Lock();
    int total = m_nBodyLen;
    int offset = m_nReadOffset;
    int handed = 0;
    // Delivery stops when a cancel or new start changes the serial, when an observer reads or the
    // body changes, or when a newer request is queued. If kMaxDataPiece were 4096, 10000 bytes
    // would go as 4096, 4096 and 1808.
    while (handed < total && m_nSerial == serial && m_nReadOffset == offset && m_nBodyLen == total &&
           !m_bPendingQueued && m_pBodyBuf != nullptr) {
        int n = total - handed < kMaxDataPiece ? total - handed : kMaxDataPiece;
        EventNotify(HTTP_EVENT_DATA, reinterpret_cast<unsigned long>(m_pBodyBuf + handed),
                    static_cast<unsigned long>(n));
        handed += n;
    }
    // An observer that read the body itself (or a new request) keeps what is left.
    if (m_nReadOffset == offset && m_nBodyLen == total && handed > 0 && m_pBodyBuf != nullptr) {
        m_nBodyLen -= handed;
        m_nReadOffset += handed;
        int rest = m_nBufferEnd - handed;
        if (rest > 0) std::memmove(m_pBodyBuf, m_pBodyBuf + handed, static_cast<size_t>(rest));
        m_nBufferEnd = rest > 0 ? rest : 0;
    }
    m_mtxBody.Unlock();
}

// ----------------------------------------------------------- range steps

bool CVHttpClient::OnRangeStatus(CVHttpSocket* task) {
    int status = task->GetResponse().GetStatus();
    // Every part must answer with the status of the first reply.
    if (m_nFirstStatus != 0 && status != m_nFirstStatus) {
        CancelRequest();
        EventNotifyStd(HTTP_EVENT_DATA_ERROR);
        return false;
    }
    return true;
}

bool CVHttpClient::OnRangeHeader(CVHttpSocket* task) {
    CVHttpResponse& response = task->GetResponse();
    CVString codeName("CheckCode"), code;
    if (!response.GetHeader(codeName, code)) code.Empty();
    if (m_nFirstTotal != 0) {
        // Later replies must carry the same check code and total as the first, or the download
        // fails with both events.
        if (code.Compare(m_strCheckCode) != 0 || response.GetRangeTotal() != m_nFirstTotal) {
            CancelRequest();
            EventNotifyStd(HTTP_EVENT_DATA_ERROR);
            EventNotifyStd(HTTP_EVENT_CHECKCODE_MISMATCH);
            return false;
        }
        return true;
    }
    CVString rangeName("Content-Range"), rangeValue;
    // A reply without Content-Range, or one starting anywhere other than the first byte, does not
    // set up the download.
    if (!response.GetHeader(rangeName, rangeValue) || response.GetRangeStart() != m_nFirstByte) return true;
    // The first reply: total, check code and the rest of the blocks.
    int total = response.GetRangeTotal();
    // A total that does not reach past the first byte leaves nothing to fetch.
    if (total <= 0 || total <= m_nFirstByte) {
        CancelRequest();
        EventNotifyStd(HTTP_EVENT_DATA_ERROR);
        return false;
    }
    m_mtxBody.Lock();
    m_nFirstStatus = response.GetStatus();
    m_nFirstTotal = total;
    m_strCheckCode = code;
    m_mapFirstHeaders.RemoveAll();
    const CVMapStringToString& headers = response.GetHeaders();
    VPOSITION pos = headers.GetStartPosition();
    while (pos != nullptr) {
        CVString name, value;
        headers.GetNextAssoc(pos, name, value);
        m_mapFirstHeaders.SetAt(name, value);
    }
    // Without a caller-given last byte, or with one beyond the resource, the download runs to the
    // end of the total.
    if (m_nLastByte == 0 || m_nLastByte >= total) m_nLastByte = total - 1;
    m_arrBlockQueue.RemoveAll();
    // The remaining block starts are queued: first byte 0, block size 100 and total 350 give last
    // byte 349 and blocks 100, 200 and 300.
    for (long long b = static_cast<long long>(m_nFirstByte) + m_nBlockSize; b <= m_nLastByte; b += m_nBlockSize) {
        m_arrBlockQueue.Add(static_cast<int>(b));
    }
    m_mtxBody.Unlock();
    for (int i = 0; i < m_nTaskCount; ++i) {
        // All tasks but the one that brought the first reply are cancelled before the queued
        // blocks are handed out.
        if (&m_pTasks[i] != task) m_pTasks[i].SetCancel();
    }
    ProcRangeTask();
    return true;
}

int CVHttpClient::ProcRangeTask() {
    // There is nothing to share out without range mode or a started URL.
    if (!RangeInForce() || m_strLastUrl.IsEmpty()) return 0;
    for (int i = 0; i < m_nTaskCount; ++i) {
        m_mtxBody.Lock();
        bool empty = m_arrBlockQueue.GetSize() == 0;
        m_mtxBody.Unlock();
        if (empty) break;
        CVHttpSocket& task = m_pTasks[i];
        // Busy tasks are skipped; each idle task takes the block at the head of the queue.
        if (task.IsBusy()) continue;
        m_mtxBody.Lock();
        int start = m_arrBlockQueue[0];
        m_arrBlockQueue.RemoveAt(0);
        int end = BlockEnd(start);
        m_mtxBody.Unlock();
        CVHttpGet request;
        // The request is built outside the body lock, which is taken again to record the part.
        BuildHttpRequest(request, nullptr, m_strLastUrl, start, end);
        m_mtxBody.Lock();
        if (task.Execute(request)) {
            m_mapParts.SetAt(&task, reinterpret_cast<void*>(static_cast<intptr_t>(start)));
            m_pPartCopied[i] = 0;
        } else {
            // A task that fails to start puts its block back at the front of the queue.
            m_arrBlockQueue.InsertAt(0, start);
        }
        m_mtxBody.Unlock();
    }
    return 1;
}

// ----------------------------------------------------- ends of requests

void CVHttpClient::OnFailure(CVHttpSocket* task, int event) {
    ++m_nFailCount;
    if (m_nFailCount < m_nMaxFail) {
        int idx = TaskIndex(task);
        void* value = nullptr;
        if (RangeInForce() && idx >= 0 && m_mapParts.Lookup(task, value)) {
            // Only the rest of the failed part is asked for again.
            m_mtxBody.Lock();
            int start = static_cast<int>(reinterpret_cast<intptr_t>(value));
            // The part restarts after its copied bytes: start 200 with 40 copied restarts at 240.
            // A finished block, whose restart lies past its end, is not queued again.
            long long restart = static_cast<long long>(start) + m_pPartCopied[idx];
            m_mapParts.RemoveKey(task);
            if (restart <= BlockEnd(start)) m_arrBlockQueue.InsertAt(0, static_cast<int>(restart));
            m_pPartCopied[idx] = 0;
            m_mtxBody.Unlock();
            task->SetCancel();
            ProcRangeTask();
            return;
        }
        task->SetCancel();
        // Outside range mode, the whole last request is repeated.
        RepeatLastReq(0);
        return;
    }
    CancelRequest();
    EventNotifyStd(static_cast<unsigned int>(event));
    // The count restarts, so the next request gets its own retries.
    m_nFailCount = 0;
}

int CVHttpClient::Process302orWapXML(CVHttpSocket* task) {
    CVHttpResponse& response = task->GetResponse();
    if (response.GetStatus() == 302) {
        CVString name("Location"), location;
        if (!response.GetHeader(name, location)) return 0;
        // A Location containing "error." is reported as bad data instead of being followed.
        if (location.Find("error.") >= 0) {
            EventNotifyStd(HTTP_EVENT_DATA_ERROR);
            return 1;
        }
        if (location.IsEmpty()) return 0;
        // Observers get REDIRECT and can reach the stored URL through RepeatLastReq(1) or
        // GetLastReq(1).
        m_strRedirectUrl = location;
        EventNotifyStd(HTTP_EVENT_REDIRECT);
        return 1;
    }
    // Gateway pages are looked for only behind a gateway, in a text reply whose body begins with
    // '<'.
    if (m_strGateway.IsEmpty()) return 0;
    CVString typeName("CONTENT_TYPE"), type;
    if (!response.GetHeader(typeName, type) || type.Find("text") < 0) return 0;
    if (m_nBodyLen <= 0 || m_pBodyBuf == nullptr || m_pBodyBuf[0] != '<') return 0;
    CVString text;
    const char* bytes = reinterpret_cast<const char*>(m_pBodyBuf);
    // The first call measures the length, and the second converts with code page 0 into the
    // string's buffer.
    int units = CVCMMap::MultiByteToWideChar(0, bytes, m_nBodyLen, nullptr, 0);
    if (units <= 0) return 0;
    unsigned short* dst = text.GetBufferSetLength(units);
    if (dst == nullptr) return 0;
    CVCMMap::MultiByteToWideChar(0, bytes, m_nBodyLen, dst, units);
    tag_XML_NodeInfo* root = xmlParseBuff(&text);
    bool gateway = FindGatewayTarget(root);
    xmlFreeDoc(root);
    if (!gateway) return 0;
    // The observer repeats the same request past the gateway's page.
    m_strRedirectUrl = m_strLastUrl;
    EventNotifyStd(HTTP_EVENT_REDIRECT);
    return 1;
}

void CVHttpClient::OnComplete(CVHttpSocket* task) {
    // A completed reply resets the failure count.
    m_nFailCount = 0;
    unsigned int serial = m_nSerial;
    bool ok = true;
    // The body lock is held from here on. It is released explicitly before any call that cancels,
    // starts parts, or notifies outside it.
    CVMutexLock body(m_mtxBody);
    if (m_bStopped) return;
    if (RangeInForce()) {
        bool refused = false, grew = false;
        ok = CollectRange(task, refused, grew);
        if (refused) {
            body.Unlock();
            CancelRequest();
            m_bStopped = 1;
            EventNotifyStd(HTTP_EVENT_RANGE_REFUSED);
            return;
        }
        if (ok) {
            // The finished part's task is cancelled so its later states are ignored, and
            // ProcRangeTask may then reuse it.
            task->SetCancel();
            body.Unlock();
            // ProcRangeTask takes the body lock itself.
            ProcRangeTask();
            body.Lock();
            bool waiting = m_arrBlockQueue.GetSize() > 0;
            // With blocks queued or any task busy, the download goes on, and only newly joined
            // bytes are delivered.
            for (int i = 0; i < m_nTaskCount && !waiting; ++i) waiting = m_pTasks[i].IsBusy() != 0;
            if (waiting) {
                body.Unlock();
                if (grew && m_bProgressive && !m_bResponseGzip) DeliverPieces(serial);
                return;
            }
            // All parts are in. First byte 0, last byte 999 and 300 bytes already read leave 700
            // bytes that must all be placed, or the download fails.
            long long len =
                m_nFirstTotal > 0 ? static_cast<long long>(m_nLastByte) - m_nFirstByte + 1 - m_nReadOffset : 0;
            if (len < 0) len = 0;
            if (len > m_nBufferEnd)
                ok = false;
            else
                m_nBodyLen = static_cast<int>(len);
        }
    } else {
        int newBytes = 0;
        unsigned char* newData = nullptr;
        ok = CollectBody(task, newBytes, newData);
        if (ok && m_bProgressive && newBytes > 0 && m_bResponseGzip) {
            EventNotify(HTTP_EVENT_DATA, reinterpret_cast<unsigned long>(newData),
                        static_cast<unsigned long>(newBytes));
        }
    }

    // Inflate a gzip body in place.
    if (ok && m_bResponseGzip && m_nBodyLen != 0) {
        char* out = nullptr;
        unsigned int outLen = 0;
        if (UncompressGzip(reinterpret_cast<char*>(m_pBodyBuf), static_cast<unsigned int>(m_nBodyLen), &out, &outLen)) {
            // The buffer end is zeroed first, so growing the buffer does not copy the compressed
            // bytes.
            m_nBufferEnd = 0;
            if (EnsureBody(outLen)) {
                std::memcpy(m_pBodyBuf, out, outLen);
                m_nBodyLen = static_cast<int>(outLen);
                m_nBufferEnd = m_nBodyLen;
            } else {
                ok = false;
            }
            CVMem::Deallocate(out);
        } else {
            ok = false;
        }
    }

    CVString cancelKey(CVHttpSocket::kCancelKey);
    // The cancel key releases this task's connection; in range mode every task's connection is
    // released.
    task->AddRequest(cancelKey);
    if (RangeInForce()) {
        // Every connection of the finished download is released.
        for (int i = 0; i < m_nTaskCount; ++i) {
            if (&m_pTasks[i] != task) m_pTasks[i].AddRequest(cancelKey);
        }
    }
    if (!ok) {
        body.Unlock();
        // A request replaced meanwhile ends without an event, failed or not.
        if (!m_bPendingQueued) EventNotifyStd(HTTP_EVENT_DATA_ERROR);
        return;
    }
    // A 404 delivers no body, and in range mode it also forgets the first reply's status, total
    // and check code.
    if (task->GetResponse().GetStatus() == 404) {
        m_nBodyLen = 0;
        m_nReadOffset = 0;
        m_nBufferEnd = 0;
        if (m_bRangeMode) {
            m_nFirstStatus = 0;
            m_nFirstTotal = 0;
            m_strCheckCode.Empty();
        }
    }
    // A handled redirect or gateway page ends here, without COMPLETE, and keeps the body buffer.
    if (Process302orWapXML(task)) return;
    // All tasks are cancelled before the final events, so their later states are ignored.
    for (int i = 0; i < m_nTaskCount; ++i) m_pTasks[i].SetCancel();
    bool superseded = m_bPendingQueued != 0;
    // A newer request waits: this one ends without an event.
    if (!superseded) {
        if (m_bResponseGzip) {
            // A gzip body goes out whole with COMPLETE, as a pointer and a length.
            EventNotify(HTTP_EVENT_COMPLETE, reinterpret_cast<unsigned long>(m_pBodyBuf),
                        static_cast<unsigned long>(m_nBodyLen));
        } else {
            if (m_nBodyLen > 0) {
                if (m_bProgressive) {
                    // A progressive body goes out in pieces while the serial is unchanged.
                    // COMPLETE follows only if no cancel came in between.
                    for (int off = 0; off < m_nBodyLen && m_nSerial == serial; off += kMaxDataPiece) {
                        int n = m_nBodyLen - off < kMaxDataPiece ? m_nBodyLen - off : kMaxDataPiece;
                        EventNotify(HTTP_EVENT_DATA, reinterpret_cast<unsigned long>(m_pBodyBuf + off),
                                    static_cast<unsigned long>(n));
                    }
                } else {
                    EventNotify(HTTP_EVENT_DATA, reinterpret_cast<unsigned long>(m_pBodyBuf),
                                static_cast<unsigned long>(m_nBodyLen));
                }
            }
            if (m_nSerial == serial) EventNotify(HTTP_EVENT_COMPLETE, 0, 0);
        }
    }
    {
        // The buffer is freed after the events, so the pointers handed out are valid only during
        // Update.
        CVMem::Deallocate(m_pBodyBuf);
        m_pBodyBuf = nullptr;
        m_nBodyCap = 0;
        m_nBodyLen = 0;
        m_nBufferEnd = 0;
    }
}

}  // namespace _tamsu_vi
