/*
 * Holds the usage log's record store and uploader and joins them. Create prepares the directory,
 * converts an old log file if one exists, and opens the store. It then starts the uploader with
 * AfterUpload as its callback, requeues batch files and stored texts, and only after that observes
 * timer messages. AppendRecord closes the current batch when the next record would push it past
 * the size limit. UploadRecord writes the batch to a file and queues that file, while
 * AppendTimelyRecord queues one formatted text at once.
 */
#include "UserDataCollectEngine.h"

#include "vos/VFile.h"
#include "vos/VTimer.h"

namespace _tamsu_app {

using _tamsu_vi::CVFile;
using _tamsu_vi::CVMsg;

namespace {

constexpr VHRESULT kNoInstance = 0x80004003u;
// Floor for the upload timer interval: 60 s in milliseconds.
constexpr unsigned long long kMinIntervalMs = 60000;

}  // namespace

const char CUserDataCollectEngine::kInterfaceId[] = "tamsu_map_userdatacollect_interface";

// Starts at kDefaultLimit (3072 bytes) until SetRecordsFileSize changes it.
CUserDataCollectEngine::CUserDataCollectEngine() : m_nLimit(kDefaultLimit) {}

CUserDataCollectEngine::~CUserDataCollectEngine() = default;

VHRESULT CUserDataCollectEngine::QueryInterface(CVString const& iid, void** out) {
    if (CurrentInstance() == nullptr) return kNoInstance;
    return CVSingletonComponent::QueryInterface(iid, out);
}

void CUserDataCollectEngine::BeforeDestroy() {
    m_net.ParkRecords();
    CVMsg::DetachAllMsgsObserver(this);
}

int CUserDataCollectEngine::Create(const CVString& dir, CVBundle& head) {
    if (dir.IsEmpty()) return 0;
    // A missing directory is created; the next check also rejects a create call that reports
    // success without the directory existing afterwards.
    if (!CVFile::IsDirectoryExist(dir) && !CVFile::CreateDirectory(dir)) return 0;
    if (!CVFile::IsDirectoryExist(dir)) return 0;
    // The name is appended with no separator, so dir must already end with one.
    CVString old = dir + "udclog";
    if (CVFile::IsFileExist(old)) m_data.ConvertOldFiles(old);
    if (!m_data.Create(dir + "crashlog", head)) return 0;
    if (!m_net.Init(head, &m_data, &AfterUpload)) return 0;
    CVArray<CVString> files;
    // Batch files and stored texts found at start-up are queued again for upload.
    if (m_data.GetExistFiles(files) > 0) m_net.AddUpLoadFiles(files);
    CVArray<CVString> texts;
    m_data.GetRecordsFromStore(texts);
    if (texts.GetSize() > 0) m_net.AddUpLoadRecords(texts);
    // Attached last, so a failure in any step above returns 0 and the engine never observes timer
    // messages.
    CVMsg::AttachMsgObserver(_tamsu_vi::CVTimer::kTimerMessage, this);
    return 1;
}

void CUserDataCollectEngine::AppendRecord(const CVString& act, CVBundle* details) {
    if (act.IsEmpty()) return;
    // The batch is closed before appending, so the new record starts the next batch. For example,
    // with a limit of 3072, stored data of 3000 and a 100-byte bundle, 3100 > 3072 triggers
    // UploadRecord.
    if (m_data.GetDataSize() + CUDCDataManager::GetBundleSize(details) > m_nLimit.load()) UploadRecord();
    m_data.AppendRecord(act, details);
}

int CUserDataCollectEngine::UploadRecord() {
    CVString path;
    int written = m_data.WriteRecordToFile(path);
    // Only a successful write that names a file queues it; the store's answer is returned either
    // way.
    if (written && !path.IsEmpty()) m_net.AddUpLoadFile(path);
    return written;
}

void CUserDataCollectEngine::AppendTimelyRecord(const CVString& act, CVBundle* details) {
    m_data.AppendTimelyRecord(act, details);
    CVString text;
    // A timely record skips batching: its formatted text goes to the uploader right away.
    if (m_data.GetFormatRecord(text) && !text.IsEmpty()) m_net.AddUpLoadRecord(text);
}

void CUserDataCollectEngine::Save() {
    // The uploader is called first, then the store saves.
    m_net.GetLeaveRecords();
    m_data.Save();
}

int CUserDataCollectEngine::SetTimeVal(const unsigned int& seconds) {
    // The seconds are widened before multiplying so the product cannot wrap. For example, 30 s
    // gives 30000 ms, which is raised to 60000, and 5000000 s gives 5e9 ms, which is capped at
    // 0xFFFFFFFF.
    unsigned long long ms = static_cast<unsigned long long>(seconds) * 1000u;
    if (ms < kMinIntervalMs) ms = kMinIntervalMs;
    if (ms > 0xFFFFFFFFull) ms = 0xFFFFFFFFull;
    unsigned int interval = static_cast<unsigned int>(ms);
    // Answers 1 only when SetTimer answers 0; kTimerId is the id Update looks for.
    return _tamsu_vi::CVTimer::SetTimer(kTimerId, nullptr, nullptr, interval, interval, 0) == 0 ? 1 : 0;
}

void CUserDataCollectEngine::SetRecordsFileSize(const unsigned long& bytes) {
    // Clamps to kMinLimit..0x7FFFFFFF so the value fits int32. For example, 500 becomes 1024 and
    // 4096 stays 4096.
    m_nLimit.store(bytes < static_cast<unsigned long>(kMinLimit)
                       ? kMinLimit
                       : static_cast<int32_t>(bytes > 0x7FFFFFFFul ? 0x7FFFFFFFul : bytes));
}

int CUserDataCollectEngine::Update(unsigned int id, unsigned int wParam, int /*lParam*/) {
    // Only this engine's timer id closes the batch; other messages and ids pass through untouched.
    if (id == _tamsu_vi::CVTimer::kTimerMessage && wParam == kTimerId) UploadRecord();
    return 0;
}

// Static so it can be passed to the uploader as a plain function; store is cast back to the
// CUDCDataManager that Create hands to Init alongside this callback.
int CUserDataCollectEngine::AfterUpload(void* store, int op, CVArray<CVString>& list) {
    if (store == nullptr) return 0;
    CUDCDataManager* data = static_cast<CUDCDataManager*>(store);
    switch (op) {
        case CUDCNetManager::kOpDelivered:
            // Only the first entry is reported as delivered; an empty list still answers 1.
            if (list.GetSize() > 0) data->AfterUploadRecord(1, list[0]);
            return 1;
        case CUDCNetManager::kOpKeep:
            data->PutRecordsToStore(list, CVString("store"));
            return 1;
        case CUDCNetManager::kOpSpill:
            // Spilled texts go to the store under an empty name, unlike kept ones under "store".
            data->PutRecordsToStore(list, CVString());
            return 1;
        case CUDCNetManager::kOpReadBack:
            // Fills list from the store for the uploader.
            data->GetRecordsFromStore(list);
            return 1;
        default:
            return 0;
    }
}

}  // namespace _tamsu_app

namespace _tamsu_framework {

// Factory entry that forwards to the singleton component's CreateInstance.
VHRESULT IVUserDataCollectFactory::CreateInstance(CVString const& iid, void** out) {
    return _tamsu_app::CUserDataCollectEngine::CreateInstance(iid, out);
}

}  // namespace _tamsu_framework
