#include "UDCDataManager.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "com/util/MD5.h"
#include "com/util/gzip/GZIP2A.h"
#include "com/util/spatial/SpatialUtil.h"
#include "vos/VCMMap.h"
#include "vos/VFile.h"
#include "vos/VMem.h"
#include "vos/VTime.h"

namespace _tamsu_app {

using _tamsu_vi::CVCMMap;
using _tamsu_vi::CVFile;
using _tamsu_vi::CVMem;
using _tamsu_vi::CVMutexLock;

const char CUDCDataManager::kAlphabet[] = "Qw=ErTyUiOpAsD_fGhJkLzXcV-bNm0123456789q+WeRtYuIoPaSdFgHjKlZxCvBnM";
const char CUDCDataManager::kPassword[] = "PqRnWbTsLkMvGh";

namespace {

constexpr int kAlphabetSize = 66;
static_assert(sizeof CUDCDataManager::kAlphabet == kAlphabetSize + 1, "the signature alphabet has 66 characters");
// Bytes in front of the zlib stream of the working file.
constexpr long kWorkingHead = 36;
// The most zlib can make of one compressed byte (its deflate limit).
constexpr uint64_t kMaxInflateRatio = 1032;
// Open flags: read an existing file; read and write an existing file;
// create (or truncate) a file for reading and writing.
constexpr unsigned long kRead = 1;
constexpr unsigned long kReadWrite = 2;
constexpr unsigned long kCreate = 0x1000 | 2;

const char* const kHeadKeys[] = {"pd", "os", "sv", "ov", "im", "sw", "sh", "mb", "ver"};

// A block of the engine's memory, freed with its holder.
class Buffer {
public:
    Buffer() = default;
    explicit Buffer(unsigned long n) { Allocate(n); }
    ~Buffer() { CVMem::Deallocate(m_p); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    // Replaces the block by one of n bytes; false when memory runs out.
    bool Allocate(unsigned long n) {
        CVMem::Deallocate(m_p);
        m_p = static_cast<char*>(CVMem::Allocate(n > 0 ? n : 1, __FILE__, __LINE__));
        return m_p != nullptr;
    }
    char* get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    char* m_p = nullptr;
};

void PutU32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t GetU32(const char* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}

bool WriteAll(CVFile& f, const void* data, unsigned long n) { return n == 0 || f.Write(data, n) == n; }

// The part of path up to and including its last separator ("\\" counts as
// "/"); false when the copy was cut short by memory running out (files would
// land in the working directory instead).
bool DirectoryOf(const CVString& path, CVString& dir) {
    int slash = path.ReverseFind('/');
    int back = path.ReverseFind('\\');
    if (back > slash) slash = back;
    dir = slash >= 0 ? path.Left(slash + 1) : CVString();
    return dir.GetLength() == slash + 1;
}

// Opens path for reading and writing, making it when missing.
bool OpenOrMake(CVFile& f, const CVString& path) {
    if (CVFile::IsFileExist(path)) return f.Open(path, kReadWrite) != 0;
    return f.Open(path, kCreate) != 0;
}

// The whole file into a new buffer; false when it cannot be read whole.
bool ReadWhole(CVFile& f, Buffer& out, long& len) {
    len = f.GetLength();
    return len > 0 && out.Allocate(static_cast<unsigned long>(len)) && f.Seek(0, _tamsu_vi::VFileSeekBegin) == 0 &&
           f.Read(out.get(), static_cast<unsigned long>(len)) == static_cast<unsigned long>(len);
}

// UTF-16LE bytes as text; false for an odd count or no memory.
bool TextOfUtf16(const char* bytes, unsigned long n, CVString& out) {
    if (n % 2 != 0) return false;
    int units = static_cast<int>(n / 2);
    unsigned short* p = out.GetBufferSetLength(units);
    if (p == nullptr && units > 0) return false;
    for (int i = 0; i < units; ++i) {
        p[i] = static_cast<unsigned short>(static_cast<unsigned char>(bytes[2 * i]) |
                                           static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    return out.GetLength() == units;
}

// Code page 0 bytes of text into a new buffer; false when it cannot be made.
bool CodePage0(const CVString& text, Buffer& out, int& n) {
    n = CVCMMap::WideCharToMultiByte(0, text.GetBuffer(), text.GetLength(), nullptr, 0);
    if (n < 0 || !out.Allocate(static_cast<unsigned long>(n) + 1)) return false;
    if (n > 0) CVCMMap::WideCharToMultiByte(0, text.GetBuffer(), text.GetLength(), out.get(), n);
    out.get()[n] = '\0';
    return true;
}

// zlib of n bytes into a new buffer; false on failure.
bool Deflate(const char* src, unsigned int n, Buffer& out, unsigned int& outLen) {
    // The bound zlib gives: a batch too small to shrink still fits.
    outLen = static_cast<unsigned int>(compressBound(n));
    return out.Allocate(outLen) && _tamsu_vi::CompressGzip(out.get(), &outLen, const_cast<char*>(src), n) != 0;
}

// The 32 hex characters of the MD5 of n bytes; false when the digest fails.
bool Md5Hex(const char* data, unsigned int n, char (&hex)[33]) {
    std::memset(hex, 0, sizeof hex);
    _tamsu_vi::MD5 md5;
    md5.MD5Check(reinterpret_cast<unsigned char*>(hex), reinterpret_cast<unsigned char*>(const_cast<char*>(data)), n);
    return std::strlen(hex) == 32;
}

// Writes n bytes (after the head bytes, when any) to path under a temporary
// name and renames it into place; a failure leaves path as it was.
bool WriteReplacing(const CVString& path, const char* head, unsigned long headLen, const char* data, unsigned long n) {
    CVString temp = path + ".part";
    bool ok;
    {
        CVFile f;
        ok = f.Open(temp, kCreate) != 0 && WriteAll(f, head, headLen) && WriteAll(f, data, n) && f.Flush() == 0;
        f.Close();
    }
    if (ok) ok = CVFile::Rename(temp, path) != 0;
    if (!ok) CVFile::Remove(temp);
    return ok;
}

// Reads the working file's bytes into batch; false for any damage.
bool ReadWorking(const char* bytes, long len, CVBundle& batch) {
    uint32_t n = GetU32(bytes + 32);
    uint64_t packed = static_cast<uint64_t>(len - kWorkingHead);
    // The length must be what zlib can make of the bytes, and whole units.
    if (n == 0 || n % 2 != 0 || n > packed * kMaxInflateRatio) return false;
    Buffer text(n);
    if (!text) return false;
    unsigned int got = n;
    if (!_tamsu_vi::UncompressGzipData(text.get(), &got, bytes + kWorkingHead, static_cast<unsigned int>(packed)) ||
        got != n) {
        return false;
    }
    CVString json;
    if (!TextOfUtf16(text.get(), n, json)) return false;
    return batch.InitWithString(json) && batch.GetBundle(CVString("head")) != nullptr;
}

}  // namespace

CUDCDataManager::CUDCDataManager() : m_nDataSize(0), m_strFileName("crashlog"), m_nTestTick(0) {
    m_fileMutex.Create();
    m_recordMutex.Create();
    m_timelyMutex.Create();
    m_storeMutex.Create();
}

CUDCDataManager::~CUDCDataManager() { Save(); }

unsigned int CUDCDataManager::Tick() const { return m_nTestTick != 0 ? m_nTestTick : ::V_GetTickCount(); }

bool CUDCDataManager::IsHeadInfoValid(CVBundle& head) {
    for (const char* key : kHeadKeys) {
        if (head.GetString(CVString(key)) == nullptr) return false;
    }
    CVString channelKey("channel");
    CVString* channel = head.GetString(channelKey);
    if (channel == nullptr || channel->IsEmpty()) return false;
    CVString value(*channel);
    head.Remove(channelKey);
    head.SetString(CVString("ch"), value);
    CVString* ch = head.GetString(CVString("ch"));
    return ch != nullptr && !ch->IsEmpty();
}

int CUDCDataManager::GetBundleSize(const CVBundle* bundle) {
    if (bundle == nullptr) return 0;
    CVString text;
    bundle->SerializeToString(text);
    return text.GetLength();
}

int CUDCDataManager::Create(const CVString& path, CVBundle& head) {
    if (path.IsEmpty() || !IsHeadInfoValid(head)) return 0;
    CVMutexLock recordLock(m_recordMutex);
    CVMutexLock fileLock(m_fileMutex);
    CVString dir;
    if (!DirectoryOf(path, dir)) return 0;
    CVString name = path.Mid(dir.GetLength());
    // The stored batch is read straight into place: a copy of it could be
    // cut short by memory running out and lose records at the next save.
    m_batch.Clear();
    bool hasStored = false;
    {
        CVFile f;
        if (!OpenOrMake(f, path)) return 0;
        if (f.GetLength() > kWorkingHead) {
            Buffer bytes;
            long len = 0;
            if (!ReadWhole(f, bytes, len) || !ReadWorking(bytes.get(), len, m_batch)) {
                m_batch.Clear();
                return 0;
            }
            hasStored = true;
        }
    }
    m_strDir = dir;
    m_strFileName = name;
    if (m_strDir.GetLength() != dir.GetLength() || m_strFileName.GetLength() != name.GetLength()) {
        m_batch.Clear();
        return 0;
    }
    CVString svKey("sv");
    CVBundle* oldHead = hasStored ? m_batch.GetBundle(CVString("head")) : nullptr;
    CVString* oldSv = oldHead != nullptr ? oldHead->GetString(svKey) : nullptr;
    CVString* newSv = head.GetString(svKey);
    if (hasStored && !(oldSv != nullptr && newSv != nullptr && *oldSv == *newSv)) {
        // Records of another version leave in a batch file of their own;
        // when that cannot be written the working file stays as it was.
        CVString written;
        if (!WriteBundle(m_batch, written, true)) {
            m_batch.Clear();
            return 0;
        }
        m_batch.Clear();
    }
    m_batch.SetBundle(CVString("head"), head);
    if (m_batch.GetBundle(CVString("head")) == nullptr) return 0;
    m_nDataSize = GetBundleSize(&m_batch);
    CVMutexLock timelyLock(m_timelyMutex);
    m_timely = head;
    return 1;
}

bool CUDCDataManager::MakeRecord(const CVString& act, const CVBundle* details, CVBundle& out) {
    if (act.IsEmpty()) return false;
    if (details != nullptr) out = *details;
    CVString ltKey("lt");
    out.SetString(CVString("act"), act);
    out.SetDouble(CVString("tm"), static_cast<double>(_tamsu_vi::V_GetTimeSecs()));
    if (!out.ContainsKey(ltKey)) out.SetInt(ltKey, 1);
    // A record cut short by memory running out is not stored.
    return out.ContainsKey(CVString("act")) && out.ContainsKey(CVString("tm")) && out.ContainsKey(ltKey);
}

void CUDCDataManager::AppendRecord(const CVString& act, const CVBundle* details) {
    CVBundle record;
    if (!MakeRecord(act, details, record)) return;
    int size = GetBundleSize(&record);
    CVMutexLock lock(m_recordMutex);
    if (m_batch.GetBundle(CVString("head")) == nullptr) return;
    CVString logKey("log");
    CVArray<CVBundle>* log = m_batch.GetBundleArray(logKey);
    if (log == nullptr) {
        CVArray<CVBundle> fresh;
        fresh.Add(record);
        if (fresh.GetSize() != 1) return;
        m_batch.SetBundleArray(logKey, fresh);
        log = m_batch.GetBundleArray(logKey);
        if (log == nullptr || log->GetSize() != 1) return;
    } else {
        int before = log->GetSize();
        log->Add(record);
        if (log->GetSize() != before + 1) return;
    }
    m_nDataSize += size;
}

void CUDCDataManager::AppendTimelyRecord(const CVString& act, const CVBundle* details) {
    CVBundle record;
    if (!MakeRecord(act, details, record)) return;
    CVMutexLock lock(m_timelyMutex);
    m_timely.SetBundle(CVString("log"), record);
}

int CUDCDataManager::GetFormatRecord(CVString& out) {
    CVMutexLock lock(m_timelyMutex);
    CVString logKey("log");
    if (!m_timely.ContainsKey(logKey)) return 0;
    int ok = m_timely.SerializeToString(out);
    m_timely.Remove(logKey);
    return ok;
}

int CUDCDataManager::WriteRecordToFile(CVString& path) {
    CVMutexLock recordLock(m_recordMutex);
    CVMutexLock fileLock(m_fileMutex);
    return WriteBundle(m_batch, path, true);
}

int CUDCDataManager::WriteBundle(CVBundle& batch, CVString& path, bool deleteWorking) {
    CVString logKey("log");
    if (!batch.ContainsKey(logKey)) return 1;
    CVString text;
    if (!batch.SerializeToString(text)) return 0;
    Buffer bytes;
    int n = 0;
    Buffer packed;
    unsigned int packedLen = 0;
    if (!CodePage0(text, bytes, n) || !Deflate(bytes.get(), static_cast<unsigned int>(n), packed, packedLen)) return 0;
    CVString name;
    EncryptCode(packed.get(), static_cast<int>(packedLen), name, Tick());
    CVString full = m_strDir + name + ".dat";
    if (name.GetLength() != 45 || full.GetLength() != m_strDir.GetLength() + 49 ||
        !WriteReplacing(full, nullptr, 0, packed.get(), packedLen)) {
        return 0;
    }
    path = full;
    batch.Remove(logKey);
    if (&batch == &m_batch) m_nDataSize = GetBundleSize(&m_batch);
    if (deleteWorking) CVFile::Remove(WorkingPath());
    return 1;
}

void CUDCDataManager::EncryptCode(const char* data, int len, CVString& out) {
    EncryptCode(data, len, out, ::V_GetTickCount());
}

void CUDCDataManager::EncryptCode(const char* data, int len, CVString& out, unsigned int tick) {
    if (data == nullptr || len <= 0) return;
    char digest[33];
    if (!Md5Hex(data, static_cast<unsigned int>(len), digest)) return;
    const unsigned int i0 = tick % kAlphabetSize;
    char password[16];
    std::memcpy(password, kPassword, 14);
    password[14] = kAlphabet[i0];
    char key[33];
    if (!Md5Hex(password, 15, key)) return;
    char base64[48];
    _tamsu_vi::encode(base64, digest);
    size_t b = std::strlen(base64);
    char signature[64];
    for (size_t j = 0; j < b; ++j) {
        const char* at = std::strchr(kAlphabet, base64[j]);
        unsigned int n = at != nullptr && base64[j] != '\0' ? static_cast<unsigned int>(at - kAlphabet) : 66u;
        signature[j] = kAlphabet[(n + i0 + static_cast<unsigned char>(key[j % 32])) % kAlphabetSize];
    }
    signature[b] = kAlphabet[i0];
    signature[b + 1] = '\0';
    out = CVString(signature);
}

void CUDCDataManager::Save() {
    CVMutexLock recordLock(m_recordMutex);
    CVMutexLock fileLock(m_fileMutex);
    // Nothing is known of the directory before Create.
    if (m_batch.GetBundle(CVString("head")) == nullptr) return;
    CVString path = WorkingPath();
    CVArray<CVBundle>* log = m_batch.GetBundleArray(CVString("log"));
    if (log == nullptr || log->GetSize() == 0) {
        CVFile f;
        f.Open(path, kCreate);
        return;
    }
    CVString text;
    if (!m_batch.SerializeToString(text)) return;
    unsigned int units = static_cast<unsigned int>(text.GetLength());
    Buffer raw(static_cast<unsigned long>(units) * 2);
    if (!raw) return;
    const unsigned short* p = text.GetBuffer();
    for (unsigned int i = 0; i < units; ++i) {
        raw.get()[2 * i] = static_cast<char>(p[i] & 0xFF);
        raw.get()[2 * i + 1] = static_cast<char>(p[i] >> 8);
    }
    Buffer packed;
    unsigned int packedLen = 0;
    char head[kWorkingHead];
    char digest[33];
    if (Deflate(raw.get(), units * 2, packed, packedLen) && Md5Hex(packed.get(), packedLen, digest)) {
        std::memcpy(head, digest, 32);
        PutU32(head + 32, units * 2);
        WriteReplacing(path, head, sizeof head, packed.get(), packedLen);
    }
}

int CUDCDataManager::ConvertOldFiles(const CVString& oldPath) {
    if (oldPath.IsEmpty() || !CVFile::IsFileExist(oldPath)) return 0;
    CVString dir;
    if (!DirectoryOf(oldPath, dir)) return 0;
    CVString text;
    bool whole = false;
    {
        CVFile f;
        Buffer bytes;
        long len = 0;
        if (f.Open(oldPath, kRead) && ReadWhole(f, bytes, len)) {
            whole = true;
            // An odd count is no UTF-16 text: it stays, like text that does
            // not parse.
            if (!TextOfUtf16(bytes.get(), static_cast<unsigned long>(len), text)) text.Empty();
        }
    }
    if (!whole) {
        // Unreadable or empty: nothing can be saved from it.
        CVFile::Remove(oldPath);
        return 0;
    }
    CVBundle old;
    if (text.IsEmpty() || !old.InitWithString(text)) return 0;
    CVMutexLock recordLock(m_recordMutex);
    CVMutexLock fileLock(m_fileMutex);
    m_strDir = dir;
    CVString written;
    // The working file is the current batch's, not the old log's: it stays.
    int ok = WriteBundle(old, written, false);
    // Deleted only once its records are in a batch file.
    if (ok) CVFile::Remove(oldPath);
    return ok;
}

int CUDCDataManager::GetExistFiles(CVArray<CVString>& paths) {
    CVArray<CVString, CVString&> names;
    CVFile::GetDir(m_strDir, CVString(".dat"), names);
    for (int i = 0; i < names.GetSize(); ++i) {
        CVString full = m_strDir + names[i];
        paths.Add(full);
    }
    return paths.GetSize();
}

void CUDCDataManager::PutRecordsToStore(CVArray<CVString>& records, CVString name) {
    if (records.GetSize() == 0) return;
    if (name.IsEmpty()) {
        char tick[16];
        std::snprintf(tick, sizeof tick, "%u", Tick());
        name = CVString(tick);
    }
    CVString path = m_strDir + name + ".tmp";
    CVMutexLock lock(m_storeMutex);
    CVFile f;
    if (!OpenOrMake(f, path) || f.SeekToEnd() < 0) return;
    for (int i = 0; i < records.GetSize(); ++i) {
        Buffer bytes;
        int n = 0;
        char length[4];
        if (!CodePage0(records[i], bytes, n)) break;
        PutU32(length, static_cast<uint32_t>(n));
        if (!WriteAll(f, length, 4) || !WriteAll(f, bytes.get(), static_cast<unsigned long>(n))) break;
    }
    f.Flush();
}

void CUDCDataManager::GetRecordsFromStore(CVArray<CVString>& records) {
    CVArray<CVString, CVString&> names;
    CVFile::GetDir(m_strDir, CVString(".tmp"), names);
    if (names.GetSize() == 0) return;
    CVString path = m_strDir + names[0];
    CVMutexLock lock(m_storeMutex);
    {
        CVFile f;
        if (!f.Open(path, kRead)) return;
        long left = f.GetLength();
        while (left >= 4) {
            char length[4];
            if (f.Read(length, 4) != 4) break;
            left -= 4;
            uint32_t n = GetU32(length);
            // An entry that passes the end is damage: what came before stays.
            if (n > static_cast<uint64_t>(left)) break;
            Buffer bytes(n);
            if (!bytes || f.Read(bytes.get(), n) != n) break;
            left -= static_cast<long>(n);
            int units = CVCMMap::MultiByteToWideChar(0, bytes.get(), static_cast<int>(n), nullptr, 0);
            CVString text;
            unsigned short* p = units > 0 ? text.GetBufferSetLength(units) : nullptr;
            if (units > 0 && p == nullptr) break;
            if (units > 0) CVCMMap::MultiByteToWideChar(0, bytes.get(), static_cast<int>(n), p, units);
            records.Add(text);
        }
    }
    // Read as far as it goes, then gone: a damaged file is not read (and its
    // records sent) again at every start, hiding the files after it.
    CVFile::Remove(path);
}

void CUDCDataManager::AfterUploadRecord(int uploaded, CVString& path) {
    if (uploaded != 0 && !path.IsEmpty()) CVFile::Remove(path);
}

}  // namespace _tamsu_app
