/*
 * Uploads the usage log: batch files one at a time as multipart POSTs, and single record texts one
 * at a time over the long link or, while it is stopped, as HTTP GETs. Each side keeps a queue, a
 * busy flag, the item in flight and a counter whose new value tags each request, so an answer
 * counts only when its tag equals the latest counter and the side is still busy. HTTP answers
 * arrive in Update, long-link answers in LongLinkDataCallBack; a success frees the side and starts
 * the next item, a failure hands the text to the record store through the callback. Init must run
 * before anything is sent: it keeps the head fields, takes the file client and registers with the
 * long link.
 */
#include "UDCNetManager.h"

#include "com/http/VServerAddress.h"
#include "core/VComServer.h"
#include "vos/VCMMap.h"
#include "vos/VFile.h"
#include "vos/VMem.h"

namespace _tamsu_app {

using _tamsu_framework::CVComServer;
using _tamsu_framework::V_S_OK;
using _tamsu_vi::CVFile;
using _tamsu_vi::CVHttpClient;
using _tamsu_vi::CVMutexLock;

namespace {

// Head fields kept by Init, which fails when any is missing, and sent as POST parameters with
// every batch file.
const char* const kHeadKeys[] = {"pd", "os", "ver", "im"};
// Events that end a request without an answer.
constexpr unsigned int kEventNoAnswer = 1005;

// Any of these events ends a request for good: files free their side, record texts go back to the
// store.
bool IsFailure(unsigned int event) {
    return event == _tamsu_vi::HTTP_EVENT_NETWORK_ERROR || event == kEventNoAnswer ||
           event == _tamsu_vi::HTTP_EVENT_DATA_ERROR || event == _tamsu_vi::HTTP_EVENT_TIMEOUT;
}

// The log server's address followed by path.
CVString LogUrl(const char* path) {
    CVString base;
    // An empty result when the address table has no "log" entry; UpLoadFile then leaves the file
    // side idle.
    if (!_tamsu_vi::CVServerAddress::Get(CVString("log"), base)) return CVString();
    return base + path;
}

// text without tab and newline characters.
CVString Stripped(const CVString& text) {
    CVString out;
    int n = text.GetLength();
    // The buffer is sized to the whole text and cut with Left to the count kept, e.g. "a\tb\n" (4
    // units) keeps 2 and becomes "ab"; an empty text gives an empty string.
    unsigned short* p = n > 0 ? out.GetBufferSetLength(n) : nullptr;
    if (p == nullptr) return out;
    int k = 0;
    for (int i = 0; i < n; ++i) {
        unsigned short c = text.GetAt(i);
        if (c != 9 && c != 10) p[k++] = c;
    }
    out = out.Left(k);
    return out;
}

// Hands a pooled client back with the settings the uploader gave it undone.
void GiveBack(IVHttpClientPoolInterface* pool, CVHttpClient* client, _tamsu_vi::CVHttpEventObserver* observer) {
    if (client == nullptr) return;
    // The observer is detached before the cancel, and range mode, which Init and InitRecordClient
    // turned off, is set back to 1 before the pool gets the client.
    client->DetachHttpEventObserver(observer);
    client->CancelRequest();
    client->m_bRangeMode = 1;
    if (pool != nullptr) pool->ReleaseHttpClient(client);
}

}  // namespace

// Counters start at 0, so the first request of each kind is tagged 1.
CUDCNetManager::CUDCNetManager()
    : m_nFileCounter(0),
      m_bFileBusy(0),
      m_nRecordCounter(0),
      m_bRecordBusy(0),
      m_pFileClient(nullptr),
      m_pPool(nullptr),
      m_pRecordClient(nullptr),
      m_pfnCallback(nullptr),
      m_pStore(nullptr),
      m_pLongLink(nullptr),
      m_nLongLinkCounter(0),
      m_bLongLink(0),
      m_bBusyViaLink(0) {
    m_fileMutex.Create();
    m_recordMutex.Create();
}

CUDCNetManager::~CUDCNetManager() {
    // The long link first: no handler runs once module 1 is gone.
    if (m_pLongLink != nullptr) {
        m_pLongLink->UnRegister(kModule);
        m_pLongLink->Release();
        m_pLongLink = nullptr;
    }
    // Each client is taken out and nulled under its side's mutex, so an Update still arriving no
    // longer matches it and answers 0; the clients go back to the pool after both locks are left.
    CVHttpClient* fileClient;
    CVHttpClient* recordClient;
    {
        CVMutexLock lock(m_fileMutex);
        fileClient = m_pFileClient;
        m_pFileClient = nullptr;
        m_files.RemoveAll();
    }
    {
        CVMutexLock lock(m_recordMutex);
        recordClient = m_pRecordClient;
        m_pRecordClient = nullptr;
        m_records.RemoveAll();
    }
    GiveBack(m_pPool, fileClient, this);
    GiveBack(m_pPool, recordClient, this);
    // Released only after GiveBack, which still needs the pool.
    if (m_pPool != nullptr) m_pPool->Release();
    m_pPool = nullptr;
    m_head.Clear();
}

int CUDCNetManager::Call(int op, CVArray<CVString>& list) {
    return m_pfnCallback != nullptr ? m_pfnCallback(m_pStore, op, list) : 0;
}

int CUDCNetManager::Init(CVBundle& head, void* store, AfterUploadCallback callback) {
    if (store == nullptr) return 0;
    // The keys are copied into kept first, so a missing key returns before m_head, the store or
    // the callback change.
    CVBundle kept;
    for (const char* key : kHeadKeys) {
        CVString* value = head.GetString(CVString(key));
        if (value == nullptr) return 0;
        kept.SetString(CVString(key), *value);
        if (kept.GetString(CVString(key)) == nullptr) return 0;
    }
    m_head = kept;
    m_pStore = store;
    m_pfnCallback = callback;
    // The pool is made once; if it cannot be made there is no file client, but Init still goes on
    // to the long link.
    if (m_pPool == nullptr) {
        void* out = nullptr;
        if (CVComServer::ComCreateInstance(CVString(VI_HTTPCLIENTPOOL_CLSID), CVString(VI_HTTPCLIENTPOOL_IID), &out) ==
            V_S_OK) {
            m_pPool = static_cast<IVHttpClientPoolInterface*>(out);
        }
    }
    {
        CVMutexLock lock(m_fileMutex);
        if (m_pFileClient == nullptr && m_pPool != nullptr) {
            m_pFileClient = m_pPool->GetHttpClient();
            if (m_pFileClient != nullptr) {
                // A POST goes whole, never as range downloads.
                m_pFileClient->m_bRangeMode = 0;
                m_pFileClient->SetRequestType(kFileRequestType);
                m_pFileClient->SetUseGzip(1);
                m_pFileClient->AttachHttpEventObserver(this);
            }
        }
    }
    // Init's answer is the registration's, so a second Init answers 0 because a link is already
    // held, though it has taken the new head.
    return InitRecordClient(1);
}

int CUDCNetManager::InitRecordClient(int useLongLink) {
    if (useLongLink) {
        // Registering happens outside the record mutex; only the pointer and flag are stored under
        // it.
        if (m_pLongLink != nullptr) return 0;
        CVComServer::ComRegist(CVString(_tamsu_framework::kLongLinkClsid),
                               _tamsu_framework::IVLongLinkFactory::CreateInstance);
        void* out = nullptr;
        if (CVComServer::ComCreateInstance(CVString(_tamsu_framework::kLongLinkClsid),
                                           CVString(_tamsu_framework::kLongLinkIid), &out) != V_S_OK ||
            out == nullptr) {
            return 0;
        }
        IVLongLinkInterface* link = static_cast<IVLongLinkInterface*>(out);
        // Register must answer exactly 1; otherwise the new link is released and nothing is kept.
        if (link->Register(this, kModule, &LongLinkDataCallBack) != 1) {
            link->Release();
            return 0;
        }
        CVMutexLock lock(m_recordMutex);
        m_pLongLink = link;
        m_bLongLink = 1;
        return 1;
    }
    CVMutexLock lock(m_recordMutex);
    // Taken when the long link stops; request type 22 lets Update route this client's events to
    // the record side.
    if (m_pRecordClient != nullptr || m_pPool == nullptr) return 0;
    m_pRecordClient = m_pPool->GetHttpClient();
    if (m_pRecordClient == nullptr) return 0;
    m_pRecordClient->m_bRangeMode = 0;
    m_pRecordClient->SetRequestType(kRecordRequestType);
    m_pRecordClient->SetUseGzip(1);
    m_pRecordClient->AttachHttpEventObserver(this);
    return 1;
}

// ------------------------------------------------------------------ files

void CUDCNetManager::AddUpLoadFile(CVString& path) {
    // Empty paths are ignored and never queued.
    if (path.IsEmpty()) return;
    {
        CVMutexLock lock(m_fileMutex);
        m_files.Add(path);
    }
    // Does nothing while a file is in flight, so the new path waits its turn.
    StartNextFile();
}

void CUDCNetManager::AddUpLoadFiles(CVArray<CVString>& paths) {
    {
        CVMutexLock lock(m_fileMutex);
        for (int i = 0; i < paths.GetSize(); ++i) {
            if (!paths[i].IsEmpty()) m_files.Add(paths[i]);
        }
    }
    StartNextFile();
}

// The oldest path is taken and the side marked busy before the lock is left, so two threads
// calling at once start only one upload.
void CUDCNetManager::StartNextFile() {
    {
        CVMutexLock lock(m_fileMutex);
        if (m_bFileBusy || m_files.GetSize() == 0) return;
        m_strCurrentFile = m_files[0];
        m_files.RemoveAt(0);
        m_bFileBusy = 1;
    }
    UpLoadFile();
}

void CUDCNetManager::UpLoadFile() {
    CVString url = LogUrl("/up");
    CVHttpClient* client;
    int counter;
    {
        CVMutexLock lock(m_fileMutex);
        client = m_pFileClient;
        // Stays -1 when the file cannot be opened.
        long length = -1;
        {
            CVFile f;
            if (f.Open(m_strCurrentFile, 1)) length = f.GetLength();
        }
        // An empty file is deleted directly; it, an unreadable file, a missing client or an empty
        // URL leave the side idle, and the files still queued wait for the next addition.
        if (length == 0) CVFile::Remove(m_strCurrentFile);
        if (length <= 0 || client == nullptr || url.IsEmpty()) {
            // Idle until the next file is added.
            m_bFileBusy = 0;
            return;
        }
        client->ClearPostData();
        client->ClearPostParam();
        // A head field that is missing is sent as an empty parameter.
        for (const char* key : kHeadKeys) {
            CVString name(key);
            CVString* value = m_head.GetString(name);
            CVString text = value != nullptr ? *value : CVString();
            client->AddPostParam(name, text);
        }
        CVString part("datafile");
        CVString type("application/octet-stream");
        client->AddPostFile(part, m_strCurrentFile, type);
        // The new counter goes with the request as its user data; Update compares it with
        // m_nFileCounter.
        counter = ++m_nFileCounter;
    }
    // A request refused at once frees the side only if no newer upload has taken the counter
    // since.
    if (client->RequestPost(url, static_cast<unsigned long>(counter)) == 0) {
        CVMutexLock lock(m_fileMutex);
        if (counter == m_nFileCounter) m_bFileBusy = 0;
    }
}

// ---------------------------------------------------------------- records

void CUDCNetManager::AddUpLoadRecord(const CVString& text) {
    {
        CVMutexLock lock(m_recordMutex);
        m_records.Add(const_cast<CVString&>(text));
        // E.g. the 11th text makes 11 > 10, so texts 5 to 10 (six texts) go to a new store file
        // and five stay queued.
        if (m_records.GetSize() > 10) ResizeRecordsNum(5, 0);
    }
    StartNextRecord();
}

void CUDCNetManager::AddUpLoadRecords(CVArray<CVString>& texts) {
    {
        CVMutexLock lock(m_recordMutex);
        // No spill check here, so this queue may grow beyond 10.
        for (int i = 0; i < texts.GetSize(); ++i) m_records.Add(texts[i]);
    }
    StartNextRecord();
}

void CUDCNetManager::StartNextRecord() {
    CVString text;
    CVString url;
    int id = 0;
    bool viaLink = false;
    IVLongLinkInterface* link = nullptr;
    CVHttpClient* client = nullptr;
    {
        CVMutexLock lock(m_recordMutex);
        if (m_bRecordBusy || m_records.GetSize() == 0) return;
        // Under the record mutex the oldest text is stripped and a path chosen: the long link when
        // held and active, otherwise the GET client, otherwise the store.
        m_strCurrentRecord = Stripped(m_records[0]);
        m_records.RemoveAt(0);
        if (m_pLongLink != nullptr && m_bLongLink) {
            viaLink = true;
            link = m_pLongLink;
            // Keeps the link alive for the send after the lock is left; the matching Release
            // follows the send.
            link->AddRef();
            // Link and GET have separate counters; each answer is checked against the counter of
            // its own path.
            id = ++m_nLongLinkCounter;
        } else if (m_pRecordClient != nullptr) {
            client = m_pRecordClient;
            url = LogUrl("/ups");
            url += "?data=";
            url += _tamsu_vi::CVCMMap::UrlEncode(m_strCurrentRecord);
            id = ++m_nRecordCounter;
        } else {
            // No way to send it now: it waits in the store for the next start.
            CVArray<CVString> keep;
            keep.Add(m_strCurrentRecord);
            m_strCurrentRecord.Empty();
            // A text that is empty after stripping is dropped, not kept.
            if (keep[0].GetLength() > 0) Call(kOpKeep, keep);
            return;
        }
        m_bRecordBusy = 1;
        // Records the path, so an answer or stop of the other path cannot end this text.
        m_bBusyViaLink = viaLink ? 1 : 0;
        text = m_strCurrentRecord;
    }
    // Sent without the uploader's mutexes: the long link's handler takes
    // them on the link thread while the message layer holds its own.
    bool refused;
    if (viaLink) {
        // The first call measures the code page 0 byte count, the second fills a buffer of that
        // size.
        int n = _tamsu_vi::CVCMMap::WideCharToMultiByte(0, text.GetBuffer(), text.GetLength(), nullptr, 0);
        char* bytes =
            n > 0 ? static_cast<char*>(_tamsu_vi::CVMem::Allocate(static_cast<unsigned long>(n), __FILE__, __LINE__))
                  : nullptr;
        if (bytes != nullptr) _tamsu_vi::CVCMMap::WideCharToMultiByte(0, text.GetBuffer(), text.GetLength(), bytes, n);
        // SendData must answer 0 for the text to count as sent; a failed allocation also counts as
        // refused.
        refused = bytes == nullptr || link->SendData(kModule, id, bytes, n, 0) != 0;
        _tamsu_vi::CVMem::Deallocate(bytes);
        link->Release();
    } else {
        // RequestGet answering 0 is a refusal.
        refused = client->RequestGet(url, static_cast<unsigned long>(id), 1) == 0;
    }
    // A text refused at once is kept, not dropped.
    if (refused) UpLoadRecordFail(id, viaLink);
}

// A late, duplicate or other-path answer changes nothing; the caller starts the next text.
void CUDCNetManager::UpLoadRecordOK(int id, bool viaLink) {
    CVMutexLock lock(m_recordMutex);
    if (!m_bRecordBusy || (m_bBusyViaLink != 0) != viaLink) return;
    if (id != (viaLink ? m_nLongLinkCounter : m_nRecordCounter)) return;
    m_bRecordBusy = 0;
    m_strCurrentRecord.Empty();
}

// Does not start the next text, so after a failure the queue waits until a text is added or the
// link stops or restarts.
void CUDCNetManager::UpLoadRecordFail(int id, bool viaLink) {
    CVMutexLock lock(m_recordMutex);
    if (!m_bRecordBusy || (m_bBusyViaLink != 0) != viaLink) return;
    if (id != (viaLink ? m_nLongLinkCounter : m_nRecordCounter)) return;
    if (!m_strCurrentRecord.IsEmpty()) {
        CVArray<CVString> keep;
        keep.Add(m_strCurrentRecord);
        m_strCurrentRecord.Empty();
        Call(kOpKeep, keep);
    }
    m_bRecordBusy = 0;
}

// Every caller holds the record mutex. The store is told only after the queue has been cut back to
// start.
void CUDCNetManager::ResizeRecordsNum(int start, int limit) {
    int n = m_records.GetSize();
    if (n > start) {
        CVArray<CVString> spill;
        for (int i = start; i < n; ++i) spill.Add(m_records[i]);
        // Only what the store took leaves the queue.
        if (spill.GetSize() == n - start) {
            m_records.SetSize(start);
            Call(kOpSpill, spill);
        }
        return;
    }
    // E.g. GetLeaveRecords on an empty queue reads one store file and queues at most its first 100
    // texts; none is sent until StartNextRecord runs again.
    if (limit > 0 && n == 0) {
        CVArray<CVString> back;
        Call(kOpReadBack, back);
        for (int i = 0; i < back.GetSize() && i < limit; ++i) m_records.Add(back[i]);
    }
}

void CUDCNetManager::GetLeaveRecords() {
    CVMutexLock lock(m_recordMutex);
    ResizeRecordsNum(0, 100);
}

void CUDCNetManager::ParkRecords() {
    CVMutexLock lock(m_recordMutex);
    ResizeRecordsNum(0, 0);
}

int CUDCNetManager::LongLinkDataCallBack(void* owner, _tamsu_framework::_ELongLinkStatus status, int id,
                                         const void* /*data*/, int /*len*/, int isPush) {
    CUDCNetManager* self = static_cast<CUDCNetManager*>(owner);
    // Pushed messages and a null owner are answered 0.
    if (self == nullptr || isPush) return 0;
    if (status == _tamsu_framework::LONGLINK_STATUS_STOPPED) {
        // Stop and restart come with id 0: they concern the transport, not
        // one text.
        bool switched = false;
        {
            CVMutexLock lock(self->m_recordMutex);
            // On a stop a text in flight over the link goes to the store, then records switch to a
            // GET client and sending resumes outside the lock.
            if (self->m_bLongLink) {
                if (self->m_bRecordBusy && self->m_bBusyViaLink) {
                    self->UpLoadRecordFail(self->m_nLongLinkCounter, true);
                }
                self->m_bLongLink = 0;
                switched = true;
            }
        }
        if (switched) {
            // Answers 0 when a GET client is already held; either way that client is used.
            self->InitRecordClient(0);
            self->StartNextRecord();
        }
        return 1;
    }
    if (status == _tamsu_framework::LONGLINK_STATUS_RESTARTED) {
        CVHttpClient* client = nullptr;
        {
            CVMutexLock lock(self->m_recordMutex);
            // A repeated restart changes nothing.
            if (self->m_bLongLink) return 1;
            self->m_bLongLink = 1;
            // A GET still running is cancelled with its client: its text is
            // kept.
            if (self->m_bRecordBusy && !self->m_bBusyViaLink) {
                self->UpLoadRecordFail(self->m_nRecordCounter, false);
            }
            client = self->m_pRecordClient;
            self->m_pRecordClient = nullptr;
        }
        // The GET client goes back to the pool outside the lock; a later stop takes a new one.
        GiveBack(self->m_pPool, client, self);
        self->StartNextRecord();
        return 1;
    }
    {
        CVMutexLock lock(self->m_recordMutex);
        // Answers for an older message are answered 0 and ignored.
        if (id != self->m_nLongLinkCounter) return 0;
    }
    // Only success starts the next text; a failure leaves the queue waiting.
    if (status == _tamsu_framework::LONGLINK_STATUS_OK) {
        self->UpLoadRecordOK(id, true);
        self->StartNextRecord();
    } else {
        self->UpLoadRecordFail(id, true);
    }
    return 1;
}

// ------------------------------------------------------------ HTTP events

int CUDCNetManager::Update(void* sender, unsigned int event, unsigned long /*wParam*/, unsigned long /*lParam*/,
                           _tamsu_vi::tag_MessageExtParam const& ext) {
    if (sender == nullptr) return 0;
    CVHttpClient* client = static_cast<CVHttpClient*>(sender);
    // The request type set on each client decides which side an event belongs to.
    if (ext.nRequestType == static_cast<uint32_t>(kFileRequestType)) {
        bool delivered = false;
        {
            CVMutexLock lock(m_fileMutex);
            // Events of a client that is no longer the file client are answered 0.
            if (client != m_pFileClient) return 0;
            // A stale answer, with the side idle or an older counter, is taken with 1 and ignored.
            if (!m_bFileBusy || ext.nUserData != static_cast<uint32_t>(m_nFileCounter)) return 1;
            if (event == _tamsu_vi::HTTP_EVENT_REDIRECT) {
                // The busy state is kept while the request is repeated.
                client->RepeatLastReq(1);
                return 1;
            }
            // Only status 200 delivers a file, while record texts accept 200 to 299; other events,
            // neither complete nor failure, change nothing.
            if (event == _tamsu_vi::HTTP_EVENT_COMPLETE && client->GetResStatus() == 200) {
                delivered = true;
            } else if (event != _tamsu_vi::HTTP_EVENT_COMPLETE && !IsFailure(event)) {
                return 1;
            }
            // Delivered or not, the file side is free; a failed file stays on
            // disk and is queued again by the next start.
            m_bFileBusy = 0;
        }
        if (delivered) {
            CVArray<CVString> done;
            {
                CVMutexLock lock(m_fileMutex);
                done.Add(m_strCurrentFile);
                m_strCurrentFile.Empty();
            }
            // The store deletes the delivered file outside the file mutex; after a failure nothing
            // starts, so queued files wait for the next addition.
            Call(kOpDelivered, done);
            StartNextFile();
        }
        return 1;
    }
    if (ext.nRequestType == static_cast<uint32_t>(kRecordRequestType)) {
        // UpLoadRecordOK and UpLoadRecordFail ignore the id unless it is the GET counter's latest
        // value.
        int id = static_cast<int>(ext.nUserData);
        {
            CVMutexLock lock(m_recordMutex);
            // The lock is held only to compare the client; the answer is handled after it is left.
            if (client != m_pRecordClient) return 0;
        }
        if (event == _tamsu_vi::HTTP_EVENT_REDIRECT) {
            client->RepeatLastReq(1);
        } else if (event == _tamsu_vi::HTTP_EVENT_COMPLETE) {
            // Only a success status delivers the text.
            int status = client->GetResStatus();
            if (status >= 200 && status <= 299) {
                UpLoadRecordOK(id, false);
                StartNextRecord();
            } else {
                UpLoadRecordFail(id, false);
            }
        } else if (IsFailure(event)) {
            UpLoadRecordFail(id, false);
        }
        return 1;
    }
    return 0;
}

// ------------------------------------------------------------------ tests

int CUDCNetManager::QueuedRecords() {
    // Each query reads under its side's mutex, so a test never sees a half-made change.
    CVMutexLock lock(m_recordMutex);
    return m_records.GetSize();
}

int CUDCNetManager::QueuedFiles() {
    CVMutexLock lock(m_fileMutex);
    return m_files.GetSize();
}

bool CUDCNetManager::RecordBusy() {
    CVMutexLock lock(m_recordMutex);
    return m_bRecordBusy != 0;
}

bool CUDCNetManager::FileBusy() {
    CVMutexLock lock(m_fileMutex);
    return m_bFileBusy != 0;
}

bool CUDCNetManager::UsesLongLink() {
    CVMutexLock lock(m_recordMutex);
    return m_bLongLink != 0;
}

}  // namespace _tamsu_app
