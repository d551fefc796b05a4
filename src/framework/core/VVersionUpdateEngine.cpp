// The version update: check, fragment download, MD5 check and installation.
#include "core/VVersionUpdateEngine.h"

#include <cstdio>
#include <cstring>

#include "com/http/VServerAddress.h"
#include "com/util/MD5.h"
#include "com/util/json/cJSON.h"
#include "core/VComServer.h"
#include "vos/VCMMap.h"
#include "vos/VDeviceAPI.h"
#include "vos/VFile.h"
#include "vos/VMem.h"
#include "vos/VMsg.h"

namespace _tamsu_framework {

using _tamsu_vi::cJSON;
using _tamsu_vi::CVFile;
using _tamsu_vi::CVMem;
using _tamsu_vi::CVMsg;
using _tamsu_vi::CVMutexLock;

namespace {

// text cut to fit a field of size bytes, terminated.
void CopyCut(char* field, size_t size, const char* text) {
    // A null text counts as empty. Example: a 10-byte text into a field of 8 bytes keeps its first
    // 7 bytes, and the terminator goes at index 7.
    size_t n = text != nullptr ? strlen(text) : 0;
    if (n >= size) n = size - 1;
    if (n > 0) memcpy(field, text, n);
    field[n] = 0;
}

// A key that is absent or not text reads as empty, so the URL and the version comparison go on
// with an empty value rather than failing.
CVString Param(const CVBundle& params, const char* key) {
    CVString* s = params.GetString(CVString(key));
    return s != nullptr ? *s : CVString();
}

// Starting value of m_nReqCounter. Request ids are the counter after an increment, and Update
// filters only events whose user data is nonzero.
const uint32_t kNoRequest = 0;

}  // namespace

// ------------------------------------------------------------ the factory

VHRESULT IVVersionUpdateFactory::CreateInstance(CVString const& iid, void** out) {
    // The engine starts with no references; QueryInterface adds the first. When it refuses, the
    // engine is deleted and *out is left null.
    if (out == nullptr || iid.Compare(VI_VERSIONUPDATE_IID) != 0) return V_E_NOTIMPL;
    CVVersionUpdateEngine* engine = _tamsu_vi::VNew<CVVersionUpdateEngine>(1, __FILE__, __LINE__);
    if (engine == nullptr) return V_E_NOTIMPL;
    VHRESULT hr = engine->QueryInterface(iid, out);
    if (hr != V_S_OK) {
        _tamsu_vi::VDelete(engine);
        *out = nullptr;
    }
    return hr;
}

// ------------------------------------------------------------- lifecycle

CVVersionUpdateEngine::CVVersionUpdateEngine()
    : m_nRef(0),
      m_pClient(nullptr),
      m_pPool(nullptr),
      m_pRecvBuf(nullptr),
      m_nRecvCap(0),
      m_nRecvLen(0),
      m_bRetried(0),
      m_nState(0),
      m_nTimestamp(0),
      m_nFragNum(0),
      m_nFileSize(0),
      m_nInterval(0),
      m_nForce(0),
      m_nCurFrag(0),
      m_fProgress(0),
      m_nError(0),
      m_fLastProgress(0),
      m_nReqCounter(kNoRequest),
      m_nTimeOut(CVHttpClientPool::kDefaultTimeOut),
      m_nFragmentRetries(kFragmentRetries) {
    // The mutexes are created before any method that locks them can run.
    m_mtxRecv.Create();
    m_mtxFile.Create();
    m_mtxClient.Create();
    ClearAnswer();
    void* out = nullptr;
    // Without the pool, m_pClient stays null, and NewVersionCheck and DownLoadVersionUpFile answer
    // 0.
    if (CVComServer::ComCreateInstance(CVString(VI_HTTPCLIENTPOOL_CLSID), CVString(VI_HTTPCLIENTPOOL_IID), &out) ==
        V_S_OK) {
        m_pPool = static_cast<IVHttpClientPoolInterface*>(out);
        m_pClient = m_pPool->GetHttpClient();
    }
}

CVVersionUpdateEngine::~CVVersionUpdateEngine() {
    // Cancels the request and detaches this observer before the client goes back to the pool, so
    // later events of that client stop reaching this engine.
    UnInitInternal();
    if (m_pPool != nullptr) {
        if (m_pClient != nullptr) {
            // The pool does not reset the failure count: the next borrower
            // must not inherit the fragment retries.
            CVMutexLock lock(m_mtxClient);
            m_pClient->SetMaxReadFailedCnt(3);
            m_pPool->ReleaseHttpClient(m_pClient);
        }
        // The pool is released only after the client has been handed back to it.
        m_pPool->Release();
    }
}

VHRESULT CVVersionUpdateEngine::QueryInterface(CVString const& iid, void** out) {
    if (out == nullptr || iid.Compare(VI_VERSIONUPDATE_IID) != 0) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVVersionUpdateInterface*>(this);
    return V_S_OK;
}

int CVVersionUpdateEngine::AddRef() { return ++m_nRef; }

int CVVersionUpdateEngine::Release() {
    // The last Release deletes the engine. The destructor then cancels any request and returns the
    // client.
    int left = --m_nRef;
    if (left == 0) _tamsu_vi::VDelete(this);
    return left;
}

void CVVersionUpdateEngine::ClearAnswer() {
    // Resets the parsed answer and the download progress. NewVersionCheck calls it under
    // m_mtxRecv, so a new check never shows fields of the previous answer.
    m_szOem[0] = m_szVersion[0] = m_szFile[0] = m_szMd5[0] = 0;
    m_nTimestamp = m_nFragNum = m_nFileSize = m_nInterval = m_nForce = 0;
    m_strDesc.Empty();
    m_nCurFrag = 0;
    m_fProgress = 0;
    m_fLastProgress = 0;
    m_nError = 0;
}

// -------------------------------------------------------------- requests

int CVVersionUpdateEngine::SetVerUpdateParam(CVString const& path, CVBundle& params) {
    // path is where fragments are appended, and Cancel deletes it. params feed the check URL and
    // the "sv" comparison in NewerVersion.
    m_strPackagePath = path;
    m_params = params;
    return 1;
}

int CVVersionUpdateEngine::GetVersionCheckUrl(CVString& url) {
    // 0 without a "key" string, or when no "update" server address is known.
    if (!m_params.ContainsKey(CVString("key")) || m_params.GetString(CVString("key")) == nullptr) return 0;
    CVString base;
    if (!_tamsu_vi::CVServerAddress::Get(CVString("update"), base)) return 0;
    url = base;
    url += "/s/UpdateInfo.php?qt=upv&key=";
    url += Param(m_params, "key");
    // These values are appended unencoded; only "mb" goes through UrlEncode.
    static const char* const kPlain[] = {"osv", "sv", "channel", "os", "im", "resid", "ver"};
    for (const char* key : kPlain) {
        url += "&";
        url += key;
        url += "=";
        url += Param(m_params, key);
    }
    url += "&mb=";
    url += _tamsu_vi::CVCMMap::UrlEncode(Param(m_params, "mb"));
    // The fixed text is 35 bytes and six ints take at most 66, so 102 bytes with the terminator
    // always fit. Example: screen_x 1080 and screen_y 1920 give "&screen=(1080,1920)".
    char tail[160];
    snprintf(tail, sizeof(tail), "&screen=(%d,%d)&dpi=(%d,%d)&gpsloc=%d&netloc=%d",
             m_params.GetInt(CVString("screen_x")), m_params.GetInt(CVString("screen_y")),
             m_params.GetInt(CVString("dpi_x")), m_params.GetInt(CVString("dpi_y")),
             m_params.GetInt(CVString("gpsloc")), m_params.GetInt(CVString("netloc")));
    url += tail;
    return 1;
}

bool CVVersionUpdateEngine::PrepareRequest() {
    // Replaces any earlier buffer with a zero-filled one of kRecvBufferSize bytes. Callers hold
    // m_mtxRecv. On failure the capacity is 0 and the answer is false.
    CVMem::Deallocate(m_pRecvBuf);
    m_pRecvBuf = static_cast<char*>(CVMem::Allocate(kRecvBufferSize, __FILE__, __LINE__));
    m_nRecvCap = m_pRecvBuf != nullptr ? kRecvBufferSize : 0;
    m_nRecvLen = 0;
    if (m_pRecvBuf == nullptr) return false;
    memset(m_pRecvBuf, 0, kRecvBufferSize);
    return true;
}

void CVVersionUpdateEngine::ConfigureClient(int gzip) {
    // No engine lock is held around client calls that take the client's own
    // locks: the socket thread holds those while it calls Update.
    m_pClient->DetachHttpEventObserver(this);
    m_pClient->AttachHttpEventObserver(this);
    // gzip is 1 for the version check and 0 for fragments.
    m_pClient->SetRequestType(kRequestType);
    m_pClient->SetUseGzip(gzip);
    m_pClient->SetUseMMProxy(1);
    m_pClient->SetTimeOut(m_nTimeOut);
    // Body pieces are what the check answer and the fragments are made of.
    m_pClient->SetNeedReceivedMSG(1);
}

int CVVersionUpdateEngine::NewVersionCheck() {
    if (m_pClient == nullptr) return 0;
    // The counter is raised before anything else, so events still arriving from an earlier request
    // carry a smaller id and are dropped by Update.
    uint32_t counter = ++m_nReqCounter;
    CVString url;
    {
        CVMutexLock lock(m_mtxRecv);
        ClearAnswer();
        m_bRetried = 0;
        if (!GetVersionCheckUrl(url)) return 0;
        if (!PrepareRequest()) return 0;
        m_nState = kStateCheck;
    }
    ConfigureClient(1);
    // The check allows 3 read failures, while fragments use m_nFragmentRetries.
    return Send(url, counter, 3) ? 1 : 0;
}

int CVVersionUpdateEngine::DownLoadVersionUpFile() {
    if (m_pClient == nullptr) return 0;
    CVString url;
    uint32_t counter = 0;
    bool configure = false;
    {
        CVMutexLock lock(m_mtxRecv);
        // Nothing to fetch, a fragment under way, or the last one complete.
        if (m_nFragNum <= 0 || m_nCurFrag >= m_nFragNum || (m_nCurFrag > 0 && m_fProgress < 1.0f)) return 0;
        // The first fragment, or one after the buffer was released, starts over: the partial
        // package is deleted, the buffer is made anew and the client is reconfigured.
        if (m_nCurFrag == 0 || m_pRecvBuf == nullptr) {
            {
                CVMutexLock file(m_mtxFile);
                if (!m_strPackagePath.IsEmpty()) CVFile::Remove(m_strPackagePath.GetBuffer(0));
            }
            if (!PrepareRequest()) {
                PostUpdateUIMessage(2000, kStateDownload, 4);
                return 0;
            }
            m_nState = kStateDownload;
            configure = true;
        }
        m_fProgress = 0;
        ++m_nCurFrag;
        memset(m_pRecvBuf, 0, m_nRecvCap);
        m_nRecvLen = 0;
        char name[24];
        // The fragment URL is the answer's file followed by the number, e.g. "2.pkg" for the
        // second fragment.
        snprintf(name, sizeof(name), "%d.pkg", static_cast<int>(m_nCurFrag));
        url = CVString(m_szFile);
        url += name;
        counter = ++m_nReqCounter;
    }
    if (configure) ConfigureClient(0);
    // The outcome is reported only through the messages posted from Update, never through the
    // return value.
    Send(url, counter, m_nFragmentRetries);
    return 0;
}

int CVVersionUpdateEngine::Send(CVString& url, uint32_t counter, int failures) {
    {
        CVMutexLock lock(m_mtxClient);
        // Runs under m_mtxClient, which the destructor also takes while resetting the count.
        m_pClient->SetMaxReadFailedCnt(failures);
        // A range refused behind the operator proxy turns the client's range
        // mode, and with it the relay, off for good; every request starts
        // again in range mode, as on a client fresh from the pool.
        m_pClient->m_bRangeMode = 1;
    }
    return m_pClient->RequestGet(url, counter);
}

void CVVersionUpdateEngine::UnInitInternal() {
    // Update drops every event whose request id is below the counter, so raising it first cuts off
    // events that race with the cancel.
    ++m_nReqCounter;  // late events of the request are ignored from here on
    if (m_pClient != nullptr) {
        // The client is called without m_mtxRecv held, so the client's locks are never taken under
        // the engine's lock.
        m_pClient->CancelRequest();
        m_pClient->DetachHttpEventObserver(this);
    }
    CVMutexLock lock(m_mtxRecv);
    // A null buffer is what Update reads as released.
    CVMem::Deallocate(m_pRecvBuf);
    m_pRecvBuf = nullptr;
    m_nRecvCap = 0;
    m_nRecvLen = 0;
}

int CVVersionUpdateEngine::Cancel() {
    UnInitInternal();
    // The partial package is deleted under m_mtxFile, so it cannot vanish halfway through a
    // fragment write or an MD5 read.
    CVMutexLock lock(m_mtxFile);
    if (!m_strPackagePath.IsEmpty()) CVFile::Remove(m_strPackagePath.GetBuffer(0));
    return 1;
}

int CVVersionUpdateEngine::InstallUpdateFile(CVString const& path) {
    // SetUpSoftWare receives a copy of path.
    CVString copy(path);
    return _tamsu_vi::CVUtilsOS::SetUpSoftWare(copy);
}

int CVVersionUpdateEngine::GetNetWorkResponse(CVBundle& out) {
    // Under m_mtxRecv the fields come from one whole answer, never from one that is still being
    // parsed.
    CVMutexLock lock(m_mtxRecv);
    out.SetString(CVString("oem"), CVString(m_szOem));
    out.SetString(CVString("version"), CVString(m_szVersion));
    out.SetInt(CVString("timestamp"), m_nTimestamp);
    out.SetString(CVString("file"), CVString(m_szFile));
    out.SetInt(CVString("frag_num"), m_nFragNum);
    out.SetInt(CVString("filesize"), m_nFileSize);
    out.SetString(CVString("md5sum"), CVString(m_szMd5));
    out.SetString(CVString("desc"), m_strDesc);
    out.SetInt(CVString("interval"), m_nInterval);
    out.SetInt(CVString("force"), m_nForce);
    return 1;
}

// ---------------------------------------------------------------- answers

bool CVVersionUpdateEngine::AppendRecv(const char* data, unsigned long n) {
    // An empty piece succeeds even without a buffer.
    if (n == 0) return true;
    if (m_pRecvBuf == nullptr) return false;
    unsigned long need = m_nRecvLen + n;
    // Refuses a length that wraps around or exceeds 0x7FFFFFFF bytes.
    if (need < m_nRecvLen || need > 0x7FFFFFFFul) return false;
    if (need + 1 > m_nRecvCap) {
        unsigned long cap = m_nRecvCap;
        while (cap < need + 1) cap = cap > 0x3FFFFFFFul ? need + 1 : cap * 2;
        char* grown = static_cast<char*>(CVMem::Reallocate(m_pRecvBuf, cap));
        if (grown == nullptr) return false;
        m_pRecvBuf = grown;
        m_nRecvCap = cap;
    }
    memcpy(m_pRecvBuf + m_nRecvLen, data, n);
    m_nRecvLen = need;
    // The buffer always stays terminated, so ParseCheckAnswer can hand it over as text.
    m_pRecvBuf[m_nRecvLen] = 0;
    return true;
}

int CVVersionUpdateEngine::ParseCheckAnswer(const char* data, unsigned long len) {
    // Answers 0 for success, 3 for an empty, unparsable or refused answer, and 102 when the UTF-8
    // conversion fails.
    if (data == nullptr || len == 0) return 3;
    unsigned count = 0;
    char* text = _tamsu_vi::CVCMMap::Utf8ToAnsic(data, static_cast<unsigned>(len), count);
    if (text == nullptr) return 102;
    cJSON* root = _tamsu_vi::cJSON_Parse(text);
    _tamsu_vi::VFreeCountedBlock(text);
    if (root == nullptr) return 3;
    int failure = 3;
    cJSON* result = _tamsu_vi::cJSON_GetObjectItem(root, "result");
    if (root->type == _tamsu_vi::cJSON_Object && result != nullptr && result->type == _tamsu_vi::cJSON_Object) {
        cJSON* error = _tamsu_vi::cJSON_GetObjectItem(result, "error");
        m_nError = error != nullptr && error->type == _tamsu_vi::cJSON_Number ? error->valueint : 0;
        if (m_nError == 0) {
            cJSON* content = _tamsu_vi::cJSON_GetObjectItem(root, "content");
            if (content != nullptr && content->type == _tamsu_vi::cJSON_Object) {
                auto text = [&](const char* key) -> const char* {
                    cJSON* item = _tamsu_vi::cJSON_GetObjectItem(content, key);
                    return item != nullptr && item->type == _tamsu_vi::cJSON_String ? item->valuestring : nullptr;
                };
                auto number = [&](const char* key, int32_t& out) {
                    cJSON* item = _tamsu_vi::cJSON_GetObjectItem(content, key);
                    if (item != nullptr && item->type == _tamsu_vi::cJSON_Number) out = item->valueint;
                };
                // Only members present with the right type overwrite the fields; the others keep
                // what ClearAnswer left.
                if (const char* s = text("oem")) CopyCut(m_szOem, sizeof(m_szOem), s);
                if (const char* s = text("version")) CopyCut(m_szVersion, sizeof(m_szVersion), s);
                if (const char* s = text("file")) CopyCut(m_szFile, sizeof(m_szFile), s);
                if (const char* s = text("md5sum")) CopyCut(m_szMd5, sizeof(m_szMd5), s);
                if (const char* s = text("desc")) m_strDesc = CVString(s);
                number("timestamp", m_nTimestamp);
                number("frag_num", m_nFragNum);
                number("filesize", m_nFileSize);
                number("interval", m_nInterval);
                number("force", m_nForce);
            }
            failure = 0;
        } else if (m_nError == -100) {
            failure = 0;
        }
    }
    _tamsu_vi::cJSON_Delete(root);
    if (failure == 0) {
        // A good answer restarts the download at fragment 1.
        m_nCurFrag = 0;
        m_fProgress = 0;
    }
    return failure;
}

bool CVVersionUpdateEngine::RetryFragment() {
    // Each fragment gets one retry. The flag is cleared when a fragment is written and when a new
    // check starts.
    if (m_bRetried) return false;
    m_bRetried = 1;
    // Going back one fragment while showing progress 1.0 makes DownLoadVersionUpFile pass its
    // checks and raise m_nCurFrag to the same fragment again.
    --m_nCurFrag;
    m_fProgress = 1.0f;  // lets DownLoadVersionUpFile ask again
    return true;
}

void CVVersionUpdateEngine::FinishFragment() {
    // Called from Update with m_mtxRecv held. The lock is dropped around calls that take it again
    // and retaken before every return, so the caller's guard still matches.
    long long total = m_pClient->GetResContentTotalSize();
    int status = m_pClient->GetResStatus();
    bool ok = status == 200 || status == 206;
    // A fragment fails on a status other than 200 or 206, on an unknown total, or on more bytes
    // than the total.
    if (!ok || total <= 0 || total < static_cast<long long>(m_nRecvLen)) {
        if (RetryFragment()) {
            m_mtxRecv.Unlock();
            DownLoadVersionUpFile();
            m_mtxRecv.Lock();
        } else {
            m_mtxRecv.Unlock();
            UnInitInternal();
            PostUpdateUIMessage(2000, kStateDownload, 2);
            m_mtxRecv.Lock();
        }
        return;
    }
    // Example: 600 of 1000 bytes give 0.6, which is only reported. 1000 of 1000 give 1.0, and then
    // the fragment is appended to the package.
    m_fProgress = static_cast<float>(static_cast<double>(m_nRecvLen) / static_cast<double>(total));
    if (m_fProgress >= 1.0f) {
        m_fProgress = 1.0f;
        bool written = false;
        {
            CVMutexLock file(m_mtxFile);
            CVFile f;
            // When the first open mode fails, the second is tried. SeekToEnd then appends
            // fragments in the order they were fetched.
            if (f.Open(m_strPackagePath, 2) || f.Open(m_strPackagePath, 0x1000 | 2)) {
                f.SeekToEnd();
                written = f.Write(m_pRecvBuf, m_nRecvLen) == m_nRecvLen;
                f.Close();
            }
        }
        if (!written) {
            m_mtxRecv.Unlock();
            UnInitInternal();
            PostUpdateUIMessage(2000, kStateDownload, 4);
            m_mtxRecv.Lock();
            return;
        }
        m_bRetried = 0;
        m_mtxRecv.Unlock();
        // After a middle fragment the next one is started before reporting. Example with 3
        // fragments: once fragment 1 is written, the report shows fragment 2 at 0, i.e. (200 - 100
        // + 0) / 3 = 33.
        if (m_nCurFrag < m_nFragNum) {
            DownLoadVersionUpFile();
        } else {
            // After the last fragment the request is released. The report then finds m_nCurFrag
            // equal to frag_num at progress 1 and runs the MD5 check.
            UnInitInternal();
        }
        PostUpdateUIMessage(2000, kStateDownload, 0);
        m_mtxRecv.Lock();
        m_fLastProgress = m_fProgress >= 1.0f ? 0 : m_fProgress;
        return;
    }
    m_mtxRecv.Unlock();
    PostUpdateUIMessage(2000, kStateDownload, 0);
    m_mtxRecv.Lock();
    m_fLastProgress = m_fProgress;
}

int CVVersionUpdateEngine::Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
                                  _tamsu_vi::tag_MessageExtParam const& ext) {
    // Ignores events from other clients and requests of other types.
    if (sender != m_pClient || m_pClient == nullptr || ext.nRequestType != static_cast<uint32_t>(kRequestType)) {
        return 0;
    }
    CVMutexLock lock(m_mtxRecv);
    // Events of a request that has been superseded or cancelled are dropped.
    if (ext.nUserData != 0 && ext.nUserData < m_nReqCounter.load()) return 0;
    // Once the buffer is released, only a redirect is still handled.
    if (m_pRecvBuf == nullptr && event != _tamsu_vi::HTTP_EVENT_REDIRECT) return 0;  // released
    const char* bytes = reinterpret_cast<const char*>(wParam);
    const bool check = m_nState == kStateCheck;
    switch (event) {
        case _tamsu_vi::HTTP_EVENT_DATA:
            if (check) {
                // An empty piece of the check answer is reported at once as failure 3.
                if (bytes == nullptr || lParam == 0) {
                    PostUpdateUIMessage(2000, kStateCheck, 3);
                    return 0;
                }
                // A plain answer comes only in pieces; a gzip one whole with 1003.
                if (!m_pClient->IsHttpResponseUseGzip() && !AppendRecv(bytes, lParam)) {
                    m_mtxRecv.Unlock();
                    UnInitInternal();
                    PostUpdateUIMessage(2000, kStateCheck, 3);
                    m_mtxRecv.Lock();
                }
            } else {
                long long total = m_pClient->GetResContentTotalSize();
                if (total > 0 && total >= static_cast<long long>(m_nRecvLen) && bytes != nullptr && lParam > 0) {
                    if (!AppendRecv(bytes, lParam)) {
                        m_mtxRecv.Unlock();
                        UnInitInternal();
                        PostUpdateUIMessage(2000, kStateDownload, 4);
                        m_mtxRecv.Lock();
                        break;
                    }
                    float p = static_cast<float>(static_cast<double>(m_nRecvLen) / static_cast<double>(total));
                    // Progress is held at 0.9 until HTTP_EVENT_COMPLETE, so only FinishFragment
                    // can reach 1.0 and write the fragment. Example: 2000 of 2000 bytes report
                    // 0.9.
                    m_fProgress = p >= 1.0f ? 0.9f : p;
                    PostUpdateUIMessage(2000, kStateDownload, 0);
                    m_fLastProgress = m_fProgress;
                }
            }
            break;
        case _tamsu_vi::HTTP_EVENT_COMPLETE:
            if (check) {
                if (bytes != nullptr && lParam > 0) {
                    m_nRecvLen = 0;  // the inflated body replaces what came before
                    if (!AppendRecv(bytes, lParam)) {
                        m_mtxRecv.Unlock();
                        UnInitInternal();
                        PostUpdateUIMessage(2000, kStateCheck, 3);
                        m_mtxRecv.Lock();
                        break;
                    }
                }
                // The parse runs before the request is released. UnInitInternal frees only the
                // buffer, so the report can still read the parsed fields.
                int failure = ParseCheckAnswer(m_pRecvBuf, m_nRecvLen);
                m_mtxRecv.Unlock();
                UnInitInternal();
                PostUpdateUIMessage(2000, kStateCheck, failure);
                m_mtxRecv.Lock();
            } else {
                FinishFragment();
            }
            break;
        case _tamsu_vi::HTTP_EVENT_NETWORK_ERROR:
        case 1005:
        case _tamsu_vi::HTTP_EVENT_DATA_ERROR:
        case _tamsu_vi::HTTP_EVENT_TIMEOUT: {
            // A timeout reports 8; the other failures report 2.
            int code = event == _tamsu_vi::HTTP_EVENT_TIMEOUT ? 8 : 2;
            // A fragment retries once before failing; a version check fails at once.
            if (!check && RetryFragment()) {
                m_mtxRecv.Unlock();
                DownLoadVersionUpFile();
                m_mtxRecv.Lock();
                break;
            }
            m_mtxRecv.Unlock();
            UnInitInternal();
            PostUpdateUIMessage(2000, static_cast<unsigned int>(m_nState), code);
            m_mtxRecv.Lock();
            break;
        }
        case _tamsu_vi::HTTP_EVENT_REDIRECT:
            // Repeating the request is left to the client, even after the buffer is released.
            m_pClient->RepeatLastReq(1);
            break;
        default:
            break;
    }
    return 1;
}

// -------------------------------------------------------------- reporting

unsigned int CVVersionUpdateEngine::ForceMsgId() const { return m_nForce == 1 ? 2005 : m_nForce == 2 ? 2006 : 2004; }

bool CVVersionUpdateEngine::NewerVersion() const {
    // Any difference from "sv" counts as newer; no ordering of versions is made. Example: sv "1.0"
    // against version "1.0" is not newer, and the report is 2004.
    return m_nError == 0 && m_szFile[0] != 0 && Param(m_params, "sv").Compare(CVString(m_szVersion)) != 0;
}

bool CVVersionUpdateEngine::Md5Matches() {
    // Reads the whole package under m_mtxFile. An empty or unreadable file fails.
    CVMutexLock lock(m_mtxFile);
    CVFile f;
    if (!f.Open(m_strPackagePath, 1)) return false;
    long n = f.GetLength();
    if (n <= 0) return false;
    unsigned char* data =
        static_cast<unsigned char*>(CVMem::Allocate(static_cast<unsigned long>(n), __FILE__, __LINE__));
    if (data == nullptr) return false;
    bool ok = f.Read(data, static_cast<unsigned long>(n)) == static_cast<unsigned long>(n);
    // The digest buffer has room for 32 characters and a terminator. It is compared as text with
    // the answer's md5sum, so case matters.
    unsigned char digest[33] = {0};
    if (ok) {
        _tamsu_vi::MD5 md5;
        md5.MD5Check(digest, data, static_cast<unsigned int>(n));
    }
    CVMem::Deallocate(data);
    return ok && strcmp(reinterpret_cast<const char*>(digest), m_szMd5) == 0;
}

void CVVersionUpdateEngine::PostUpdateUIMessage(unsigned int id, unsigned int wParam, int lParam) {
    // Only 2000 is translated. A nonzero lParam is a failure code and goes out unchanged with id
    // 2000 and the state in wParam.
    if (id != 2000) return;
    if (lParam == 0 && wParam == static_cast<unsigned int>(kStateCheck)) {
        if (NewerVersion()) {
            // ForceMsgId gives 2005 for force 1, 2006 for force 2, and 2004 otherwise. The file
            // size travels as lParam.
            id = ForceMsgId();
            lParam = m_nFileSize;
        } else {
            id = 2004;
        }
    } else if (lParam == 0 && wParam == static_cast<unsigned int>(kStateDownload)) {
        id = ForceMsgId();
        if (m_nCurFrag == m_nFragNum && m_fProgress >= 1.0f) {
            // 255 means the package matches its md5sum and 256 that it does not.
            lParam = Md5Matches() ? 255 : 256;
        } else if (m_nFragNum > 0) {
            // Overall percent across fragments. Example: 4 fragments, fragment 2 at 0.5 gives (200
            // - 100 + 50) / 4 = 37 after integer division. With no fragments lParam stays 0.
            float sum = static_cast<float>(m_nCurFrag) * 100.0f - 100.0f + m_fProgress * 100.0f;
            lParam = static_cast<int>(sum) / m_nFragNum;
        }
    }
    CVMsg::PostMessage(id, wParam, lParam);
}

}  // namespace _tamsu_framework
