/*
 * Keeps one long-lived connection shared by several modules. Init stores login parameters and host
 * and creates the socket, whose link thread calls OnSocketState with events and OnGetData for
 * bytes to send. An atomic state moves from idle to connected, login and online, drops to broken
 * on errors and to stopped when StopSever or a cloud update switches the link off; senders queue
 * into m_msg and bring a broken link back to idle. m_mutex guards parameters, time-outs and
 * attached components, m_controlMutex orders stop and restart, and BeforeDestroy closes the link
 * thread before releasing what it uses.
 */
#include "longlink/LongLinkEngine.h"

#include "com/http/VHttpClient.h"
#include "core/VComServer.h"

namespace _tamsu_app {

using _tamsu_framework::CVComServer;
using _tamsu_framework::V_S_OK;
using _tamsu_vi::CVMutexLock;

namespace {

// Payloads above this do not fit a frame with room to spare.
constexpr int kMaxPayload = 0xFC00;
// The socket's defaults until the first login answer.
constexpr unsigned int kDefaultDataMs = 20000;
constexpr unsigned int kDefaultIdleMs = 180000;
// Longest time-out a login answer may set, in seconds (keeps ms in 32 bits).
constexpr int kMaxSeconds = 0x7FFFFFFF / 1000;

}  // namespace

const char CLongLinkEngine::kInterfaceId[] = "tamsu_base_longlink_control";

// m_nNeverLogin starts at 1 so the login retries in OnSocketState apply until a login answer is
// accepted.
CLongLinkEngine::CLongLinkEngine()
    : m_nCreated(0),
      m_nPort(0),
      m_nState(LONGLINK_STATE_IDLE),
      m_nNeverLogin(1),
      m_nLoginRetry(0),
      m_pMemCache(nullptr),
      m_pCloudControl(nullptr),
      m_nProxyFailures(0),
      m_nDataMs(kDefaultDataMs),
      m_nIdleMs(kDefaultIdleMs) {
    m_mutex.Create();
    m_controlMutex.Create();
}

CLongLinkEngine::~CLongLinkEngine() = default;

void CLongLinkEngine::BeforeDestroy() {
    // The link thread must be gone before the layer and parser it uses.
    m_socket.Close();
    // Close runs before this lock because link-thread callbacks such as OnGetData take m_mutex;
    // the pointers are nulled so a second call releases nothing.
    CVMutexLock lock(m_mutex);
    if (m_pMemCache != nullptr) m_pMemCache->Release();
    m_pMemCache = nullptr;
    if (m_pCloudControl != nullptr) {
        m_pCloudControl->DetachCloudEventObserver(this, CVString("longlink"));
        m_pCloudControl->Release();
    }
    m_pCloudControl = nullptr;
}

VHRESULT CLongLinkEngine::CreateInstance(CVString const& iid, void** out) {
    // Decided before the base call: cloud control is attached only when the caller asked for this
    // interface and got it, and AttachCloudControl itself returns early once attached.
    bool fresh = out != nullptr && _tamsu_framework::IsInterfaceId(iid, kInterfaceId);
    VHRESULT r = CVSingletonComponent::CreateInstance(iid, out);
    if (r == V_S_OK && fresh)
        static_cast<CLongLinkEngine*>(static_cast<IVLongLinkInterface*>(*out))->AttachCloudControl();
    return r;
}

void CLongLinkEngine::AttachCloudControl() {
    CVMutexLock lock(m_mutex);
    if (m_pCloudControl != nullptr) return;
    void* out = nullptr;
    // Without cloud control the link simply cannot be switched off remotely.
    CVComServer::ComRegist(CVString(_tamsu_framework::kCloudControlClsid),
                           _tamsu_framework::IVCloudControlFactory::CreateInstance);
    if (CVComServer::ComCreateInstance(CVString(_tamsu_framework::kCloudControlClsid),
                                       CVString(_tamsu_framework::kCloudControlIid), &out) != V_S_OK ||
        out == nullptr) {
        return;
    }
    m_pCloudControl = static_cast<IVCloudControlInterface*>(out);
    m_pCloudControl->AttachCloudEventObserver(this, CVString("longlink"));
}

// Answers 1 on success and 0 otherwise; a second Init after parameters were accepted answers 0
// because m_params already holds "app".
int CLongLinkEngine::Init(const CVString& endpoint, const CVBundle& params) {
    if (!params.ContainsKey(CVString("cuid")) || !params.ContainsKey(CVString("app"))) return 0;
    {
        CVMutexLock lock(m_mutex);
        if (m_params.ContainsKey(CVString("app"))) return 0;
        CVString host;
        unsigned short port = 0;
        // The parser refuses an empty host name, so an empty one here is a
        // copy cut short by memory running out.
        if (!CLongLinkParser::ParserHost(endpoint, host, port) || host.IsEmpty()) return 0;
        m_params = params;
        m_strHost = host;
        m_nPort = port;
        // A copy cut short by memory running out would log in without an
        // identity or connect nowhere: refuse, and stay ready for another Init.
        if (!m_params.ContainsKey(CVString("cuid")) || !m_params.ContainsKey(CVString("app")) ||
            m_strHost.GetLength() != host.GetLength()) {
            // Clearing "app" here lets the earlier check pass on a later Init.
            m_params.Clear();
            return 0;
        }
        m_parser.SetObject(this, &m_msg);
        if (m_socket.Create(this, &SocketThreadCallback, &SocketThreadGetData, m_strHost, m_nPort)) m_nCreated = 1;
        if (m_pMemCache == nullptr) {
            void* out = nullptr;
            if (CVComServer::ComCreateInstance(CVString(_tamsu_framework::kCommonMemCacheClsid),
                                               CVString(_tamsu_framework::kCommonMemCacheIid), &out) == V_S_OK) {
                m_pMemCache = static_cast<IVCommonMemCacheInterface*>(out);
            }
        }
        if (!m_nCreated) return 0;
    }
    // No link thread runs before the first Init, so 0 means it could not
    // start: the link counts as broken and the next message starts it.
    if (m_nState.load() != LONGLINK_STATE_STOPPED && !m_socket.ReConnect()) {
        int idle = LONGLINK_STATE_IDLE;
        // Only idle becomes broken, so a state the link thread or StopSever has set meanwhile is
        // kept.
        m_nState.compare_exchange_strong(idle, LONGLINK_STATE_BROKEN);
    }
    return 1;
}

int CLongLinkEngine::Register(void* owner, int module, _tamsu_framework::LongLinkHandler handler) {
    return m_msg.Register(owner, module, handler);
}

int CLongLinkEngine::UnRegister(int module) { return m_msg.UnRegister(module); }

int CLongLinkEngine::Cancel(int module) { return m_msg.Cancel(module); }

void CLongLinkEngine::Reconnect() {
    // Of concurrent callers only the one whose exchange succeeds restarts the socket; an online,
    // logging-in or stopped link is left alone.
    int broken = LONGLINK_STATE_BROKEN;
    if (m_nState.compare_exchange_strong(broken, LONGLINK_STATE_IDLE)) m_socket.ReConnect();
}

// Answers 5 for a negative id, 4 for a payload above 0xFC00 (64512 bytes passes, 64513 does not),
// 10 while stopped, otherwise the queue's result; 0 from the queue also wakes a broken link.
int CLongLinkEngine::SendData(int module, int id, void* data, int len, int /*reserved*/) {
    if (id < 0) return 5;
    if (len > kMaxPayload) return 4;
    if (m_nState.load() == LONGLINK_STATE_STOPPED) return 10;
    int r = m_msg.Add(module, id, data, len, 0);
    if (r == 0) Reconnect();
    return r;
}

int CLongLinkEngine::SendPushResponse(int module, int id, int pushId, void* data, int len, int /*reserved*/) {
    if (id < 0) return 5;
    if (len > kMaxPayload) return 4;
    if (m_nState.load() == LONGLINK_STATE_STOPPED) return 10;
    int r = m_msg.AddPushRes(module, id, pushId, data, len, 0);
    if (r == 0) Reconnect();
    return r;
}

int CLongLinkEngine::Reload(int module, int id) {
    if (id < 0) return 0;
    if (m_nState.load() == LONGLINK_STATE_STOPPED) return 0;
    if (!m_msg.Reload(module, id)) return 0;
    Reconnect();
    return 1;
}

int CLongLinkEngine::StopSever() {
    CVMutexLock control(m_controlMutex);
    if (!m_nCreated || m_nState.load() == LONGLINK_STATE_STOPPED) return 0;
    // Stored before Close so callbacks during closing see the stop: OnGetData sends nothing in
    // this state.
    m_nState.store(LONGLINK_STATE_STOPPED);
    // Waits for the link thread: no lock that thread could want is held.
    m_socket.Close();
    // Stored again because events handled while the thread was closing can have overwritten it.
    m_nState.store(LONGLINK_STATE_STOPPED);
    m_msg.StopSever();
    return 1;
}

int CLongLinkEngine::RestartSever() {
    CVMutexLock control(m_controlMutex);
    if (m_nState.load() != LONGLINK_STATE_STOPPED) return 0;
    // The state leaves 5 before the thread starts, so its first callbacks
    // are not overwritten.
    m_nState.store(LONGLINK_STATE_IDLE);
    m_socket.ReConnect();
    m_msg.RestartSever();
    return 1;
}

int CLongLinkEngine::CloudUpdate(CVBundle& bundle) {
    CVArray<CVBundle>* cloud = bundle.GetBundleArray(CVString("cloud"));
    CVBundle* content = cloud != nullptr && cloud->GetSize() > 0 ? (*cloud)[0].GetBundle(CVString("content")) : nullptr;
    // The link stays as it is only when the first cloud entry's content has a nonzero "enable"; a
    // missing array, entry, content or key stops it, as does {"cloud":[{"content":{"enable":0}}]}.
    if (content != nullptr && content->ContainsKey(CVString("enable")) && content->GetInt(CVString("enable")) != 0) {
        return 1;
    }
    StopSever();
    return 1;
}

// Trampolines for the socket: owner is the engine given to m_socket.Create, and a null owner
// answers 0.
int CLongLinkEngine::SocketThreadCallback(void* owner, _tamsu_vi::_ESOCKETSTATES state, const void* data, int len) {
    return owner != nullptr ? static_cast<CLongLinkEngine*>(owner)->OnSocketState(state, data, len) : 0;
}

int CLongLinkEngine::SocketThreadGetData(void* owner, CVArray<SocketData>& out, int idle) {
    return owner != nullptr ? static_cast<CLongLinkEngine*>(owner)->OnGetData(out, idle) : 0;
}

int CLongLinkEngine::OnSocketState(int state, const void* data, int len) {
    switch (state) {
        // Event 5 marks the link connected, so the next OnGetData builds the login frame.
        case 5:
            m_nState.store(LONGLINK_STATE_CONNECTED);
            CheckWapConnected();
            return 0;
        case 7:
            return m_parser.ParserProtocl(data, len, 1);
        // Event 10 marks the link broken and calls the queue's NotifyAllError before the proxy
        // check.
        case 10:
            m_nState.store(LONGLINK_STATE_BROKEN);
            m_msg.NotifyAllError();
            CheckWapConnectError();
            return 0;
        case 14:
            if (m_nState.load() == LONGLINK_STATE_LOGIN) {
                m_nState.store(LONGLINK_STATE_BROKEN);
                // Before any accepted login, m_nLoginRetry values 0, 1 and 2 pass, so three such
                // events answer 1; the fourth disconnects.
                if (m_nNeverLogin.load() && m_nLoginRetry.load() <= 2) {
                    ++m_nLoginRetry;
                    return 1;
                }
                m_socket.DisConnect();
                return 0;
            }
            return m_msg.HandleMessage(static_cast<_tamsu_vi::_ESOCKETSTATES>(14));
        default:
            return 0;
    }
}

int CLongLinkEngine::OnGetData(CVArray<SocketData>& out, int idle) {
    switch (m_nState.load()) {
        case LONGLINK_STATE_CONNECTED: {
            // Moved to login before the frame is built, so later calls while the answer is awaited
            // fall to the default case and send nothing, also when building fails.
            m_nState.store(LONGLINK_STATE_LOGIN);
            CVString text;
            {
                CVMutexLock lock(m_mutex);
                if (!m_login.GetLoginData(m_params, text)) return 0;
            }
            SocketData frame;
            CLongLinkPack pack;
            if (!pack.PackProtocl(frame, PROTOCL_LOGIN, text.GetBuffer(), static_cast<unsigned short>(text.GetLength()),
                                  0, 0, LONGLINK_CODE_OK)) {
                return 0;
            }
            out.RemoveAll();
            out.Add(frame);
            return out.GetSize() == 1 && out[0].nLen == frame.nLen ? 1 : 0;
        }
        case LONGLINK_STATE_ONLINE:
            return m_msg.GetWaitMsgs(out, idle);
        case LONGLINK_STATE_BROKEN:
            if (idle && IsNetReachable()) m_socket.ReConnect();
            return 0;
        default:
            return 0;
    }
}

int CLongLinkEngine::ParserLogin(const void* data, int len) {
    CVBundle answer;
    if (!m_login.ParserLogin(data, len, answer)) {
        m_nState.store(LONGLINK_STATE_BROKEN);
        m_socket.DisConnect();
        return 0;
    }
    // A nonzero "en" answers 1 without SetTimeOut, so the state stays login and the time-outs are
    // unchanged.
    if (answer.GetInt(CVString("en")) != 0) return 1;
    int ht = answer.ContainsKey(CVString("ht")) ? answer.GetInt(CVString("ht")) : 0;
    int to = answer.ContainsKey(CVString("to")) ? answer.GetInt(CVString("to")) : 0;
    SetTimeOut(ht, to);
    return 1;
}

void CLongLinkEngine::SetTimeOut(int ht, int to) {
    {
        CVMutexLock lock(m_mutex);
        // A missing or non-positive value keeps the current one: a zero
        // time-out would fire every cycle.
        if (to >= 1) m_nDataMs = static_cast<unsigned int>(to > kMaxSeconds ? kMaxSeconds : to) * 1000u;
        // Seconds become milliseconds after clamping: 30 gives 30000, while 5000000 is cut to
        // 2147483 and gives 2147483000, still below 2^31; a missing value reads as 0 and keeps the
        // current one.
        if (ht >= 1) m_nIdleMs = static_cast<unsigned int>(ht > kMaxSeconds ? kMaxSeconds : ht) * 1000u;
        m_socket.SetTimeOutMs(m_nDataMs, m_nIdleMs);
    }
    // Only after the time-outs are applied is the link marked logged in and online, with the retry
    // count reset.
    m_nNeverLogin.store(0);
    m_nState.store(LONGLINK_STATE_ONLINE);
    m_nLoginRetry.store(0);
}

void CLongLinkEngine::SetIntervals(unsigned int cycleMs, unsigned int reconnectWaitMs, unsigned int connectTimeoutMs,
                                   unsigned int closedAskMs) {
    m_socket.SetIntervals(cycleMs, reconnectWaitMs, connectTimeoutMs, closedAskMs);
}

void CLongLinkEngine::SetTimeOutMs(unsigned int dataMs, unsigned int idleMs) {
    CVMutexLock lock(m_mutex);
    m_nDataMs = dataMs;
    m_nIdleMs = idleMs;
    m_socket.SetTimeOutMs(dataMs, idleMs);
}

// Reports the network down only when the first "net=" in the phone-info string is followed by
// exactly "0" up to the next '&' or the end: "a=1&net=0&b=2" gives 0, "net=01" or no key gives 1.
int CLongLinkEngine::IsNetReachable() {
    CVString suffix;
    {
        CVMutexLock lock(m_mutex);
        // Without a memory cache the network counts as reachable; the string is copied under the
        // lock and scanned outside it.
        if (m_pMemCache == nullptr) return 1;
        m_pMemCache->GetPhoneInfoUrl(suffix, 1, 0);
    }
    int n = suffix.GetLength();
    for (int i = 0; i + 4 <= n; ++i) {
        if (suffix.GetAt(i) != 'n' || suffix.GetAt(i + 1) != 'e' || suffix.GetAt(i + 2) != 't' ||
            suffix.GetAt(i + 3) != '=') {
            continue;
        }
        int end = i + 4;
        while (end < n && suffix.GetAt(end) != '&') ++end;
        return end == i + 5 && suffix.GetAt(i + 4) == '0' ? 0 : 1;
    }
    return 1;
}

void CLongLinkEngine::CheckWapConnectError() {
    // Counts failures only when a proxy name is set and the network is reachable; the first
    // counted failure stops the queue.
    if (_tamsu_vi::CVHttpClient::GetProxyName().GetLength() == 0 || !IsNetReachable()) return;
    if (m_nProxyFailures.fetch_add(1) == 0) m_msg.StopSever();
}

void CLongLinkEngine::CheckWapConnected() {
    // A connection restarts the queue when at most one failure was counted, then clears the count:
    // after two failures the queue is not restarted here.
    if (m_nProxyFailures.load() <= 1) m_msg.RestartSever();
    m_nProxyFailures.store(0);
}

}  // namespace _tamsu_app

namespace _tamsu_framework {

VHRESULT IVLongLinkFactory::CreateInstance(CVString const& iid, void** out) {
    return _tamsu_app::CLongLinkEngine::CreateInstance(iid, out);
}

}  // namespace _tamsu_framework
