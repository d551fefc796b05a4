/*
 * Implements the data storage component with two engines, chosen at creation by interface id. The
 * file engine keeps everything in one grid cache, either in memory only or backed by an .idx/.dat
 * file pair. The sqlite engine puts an optional in-memory grid cache in front of a table in an
 * .sdb database. Keys longer than 31 units are first replaced by a 16-unit digest. Open must
 * succeed before values are stored, and it first closes whatever was open. Sqlite writes gather in
 * an open transaction, counted in m_nPending, which Commit ends.
 */
#include "core/VDataStorage.h"

#include <cstring>

#include "com/util/MD5.h"
#include "com/util/VDatabase.h"
#include "vos/VFile.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::CVDatabase;
using _tamsu_vi::CVFile;
using _tamsu_vi::CVMem;
using _tamsu_vi::CVResultSet;
using _tamsu_vi::CVStatement;
using _tamsu_vi::MD5;
using _tamsu_vi::VDelete;
using _tamsu_vi::VNew;

namespace {

// Keys of up to this many 16-bit units are stored as they are; MakeUid hashes longer ones.
constexpr int kMaxKeyUnits = 31;
// The wrapper's success code, compared against every Open, CompileStatement, Bind and ExecQuery
// result.
constexpr int kSqliteOk = 0;

// Little-endian bytes of the fixed-width values, as the phone stores them.
void PutLE(unsigned char* out, uint64_t v, int width) {
    // The lowest byte goes first whatever the host's byte order: 0x01020304 at width 4 gives 04 03
    // 02 01.
    for (int i = 0; i < width; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint64_t GetLE(const unsigned char* in, int width) {
    uint64_t v = 0;
    // The inverse of PutLE: the bytes 04 03 02 01 read back as 0x01020304.
    for (int i = 0; i < width; ++i) v |= static_cast<uint64_t>(in[i]) << (8 * i);
    return v;
}

long FileLength(const CVString& path) {
    CVFile f;
    // A file that cannot be opened counts as length 0.
    if (!f.Open(path, 1)) return 0;
    return f.GetLength();
}

}  // namespace

// ---------------------------------------------------------------------------
// Factory

VHRESULT IVDataStorageFactory::CreateInstance(CVString const& iid, void** out) {
    if (out == nullptr) return V_E_NOTIMPL;
    const char* engine = nullptr;
    if (iid.Compare(VI_DATASTORAGE_FILE_IID) == 0)
        engine = "file";
    else if (iid.Compare(VI_DATASTORAGE_SQLITE_IID) == 0)
        engine = "sqlite";
    if (engine == nullptr) return V_E_NOTIMPL;
    // The store starts with no reference. QueryInterface adds the first one, and if it fails the
    // store is deleted and *out is cleared.
    CVDataStorage* store = VNew<CVDataStorage>(1, __FILE__, __LINE__);
    if (store == nullptr) return V_E_NOTIMPL;
    // The engine must be set before QueryInterface, which accepts only that engine's own interface
    // id.
    store->SetEngine(engine);
    VHRESULT hr = store->QueryInterface(iid, out);
    if (hr != V_S_OK) {
        VDelete(store);
        *out = nullptr;
    }
    return hr;
}

// ---------------------------------------------------------------------------
// Component

CVDataStorage::CVDataStorage()
    : m_nRef(0),
      m_pGridCache(nullptr),
      m_pDatabase(nullptr),
      m_pMemCache(nullptr),
      m_nPending(0),
      m_nMemCount(0),
      m_nFileCount(0),
      m_nFileBytes(0) {}

CVDataStorage::~CVDataStorage() { Close(); }

VHRESULT CVDataStorage::QueryInterface(CVString const& iid, void** out) {
    // The accepted id follows the engine, so a file store refuses the sqlite id and the reverse; a
    // store with no engine refuses every id.
    const char* own = IsFileEngine() ? VI_DATASTORAGE_FILE_IID : IsSqliteEngine() ? VI_DATASTORAGE_SQLITE_IID : nullptr;
    if (out == nullptr || own == nullptr || iid.Compare(own) != 0) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVDataStorageInterface*>(this);
    return V_S_OK;
}

int CVDataStorage::AddRef() { return ++m_nRef; }

int CVDataStorage::Release() {
    int n = --m_nRef;
    // The last reference deletes the store, and the destructor's Close commits any pending sqlite
    // writes.
    if (n == 0) VDelete(this);
    return n;
}

bool CVDataStorage::MakeUid(const CVString& key, CVString& uid) {
    int n = key.GetLength();
    if (n < 1) return false;
    if (n <= kMaxKeyUnits) {
        uid = key;
        // Comparing lengths catches a copy that found no memory.
        return uid.GetLength() == n;
    }
    // The digest of the units in little-endian order, its 32 hexadecimal
    // digits read two at a time as 16 units (the first digit in the low byte).
    size_t bytes = static_cast<size_t>(n) * 2;
    unsigned char* raw = static_cast<unsigned char*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
    if (raw == nullptr) return false;
    const unsigned short* units = key.GetBuffer(0);
    for (int i = 0; i < n; ++i) {
        raw[2 * i] = static_cast<unsigned char>(units[i]);
        raw[2 * i + 1] = static_cast<unsigned char>(units[i] >> 8);
    }
    unsigned char hex[33] = {};
    MD5 md5;
    md5.MD5Check(hex, raw, static_cast<unsigned int>(bytes));
    CVMem::Deallocate(raw);
    unsigned short digest[17] = {};
    // Hex digits are never zero, so a complete digest always gives 16 units and the length check
    // fails only when the string copy did.
    for (int i = 0; i < 16; ++i) digest[i] = static_cast<unsigned short>(hex[2 * i] | hex[2 * i + 1] << 8);
    uid = digest;
    return uid.GetLength() == 16;
}

// ---------------------------------------------------------------------------
// Opening and closing

int CVDataStorage::Open(CVString const& path, CVString const& name, CVString const& policy, int memCount, int fileCount,
                        int fileBytes) {
    // The arguments may be this object's own copies (the reopen).
    CVString keepPath(path), keepName(name), keepPolicy(policy);
    // The settings are stored before any check, so a later Open() retries with them even when this
    // open fails.
    m_strPath = keepPath;
    m_strName = keepName;
    m_strPolicy = keepPolicy;
    // A copy that found no memory would turn a store on disk into one in
    // memory, which answers as if its values were gone.
    const bool copied = keepPath.GetLength() == path.GetLength() && keepName.GetLength() == name.GetLength() &&
                        keepPolicy.GetLength() == policy.GetLength() && m_strPath.GetLength() == path.GetLength() &&
                        m_strName.GetLength() == name.GetLength() && m_strPolicy.GetLength() == policy.GetLength();
    m_nMemCount = memCount;
    m_nFileCount = fileCount;
    m_nFileBytes = fileBytes;
    // Frees the caches and the database of an earlier open and commits its pending writes before
    // anything new is made.
    Close();
    // The files of an earlier open are no longer this store's: Delete must
    // not remove them once the store lives in memory or failed to open.
    m_strFilePath.Empty();
    m_strTable.Empty();
    // A failed copy refuses the open after Close, leaving the store with no caches and no file
    // path.
    if (!copied) return 0;
    // Only the "fifo" policy is accepted.
    if (keepPolicy.IsEmpty() || keepPolicy.Compare("fifo") != 0) return 0;
    if (m_nEngine == kNoEngine) return 0;
    // Counts above kMaxCount are refused here, before any negative count is widened below.
    if (fileCount > kMaxCount || memCount > kMaxCount) return 0;
    // A negative limit means "as many as allowed": a memCount of -1 becomes kMaxCount and a
    // fileBytes of -1 becomes 0x7FFFFFFF.
    if (memCount < 0) memCount = kMaxCount;
    if (fileCount < 0) fileCount = kMaxCount;
    if (fileBytes < 0) fileBytes = 0x7FFFFFFF;
    // Persisting needs a path, a name and a nonzero file count and byte limit. With a fileCount of
    // 0 the store lives in memory only, which then needs a nonzero memCount.
    bool persist = !keepPath.IsEmpty() && !keepName.IsEmpty() && fileCount != 0 && fileBytes != 0;
    // A missing directory is created, and if it cannot be, the open fails.
    if (persist && !CVFile::IsDirectoryExist(keepPath) && !CVFile::CreateDirectory(keepPath)) return 0;
    if (!persist && memCount == 0) return 0;

    if (IsFileEngine()) {
        m_pGridCache = VNew<CGridDataCache>(1, __FILE__, __LINE__);
        int ok = 0;
        if (m_pGridCache != nullptr) {
            if (persist) {
                // path and name are joined directly, so path needs its own trailing separator for
                // the files to land inside that directory.
                m_strFilePath = keepPath + keepName;
                CVString idx = m_strFilePath + ".idx";
                CVString dat = m_strFilePath + ".dat";
                const int base = keepPath.GetLength() + keepName.GetLength();
                // Out of memory a path would name other files.
                ok = m_strFilePath.GetLength() == base && idx.GetLength() == base + 4 && dat.GetLength() == base + 4
                         ? m_pGridCache->InitGridDataCache(idx, dat, memCount, fileCount, fileBytes)
                         : 0;
            } else {
                CVString none;
                // Without files the grid cache is memory only, with no file count and no byte
                // limit.
                ok = m_pGridCache->InitGridDataCache(none, none, memCount, 0, 0);
            }
        }
        // A failed setup releases the half-made cache, so a failed open holds nothing.
        if (!ok) {
            Close();
            return 0;
        }
        return 1;
    }
    if (!IsSqliteEngine()) return 0;
    // The memory front is made only for a nonzero memCount, and if it fails the whole open fails.
    if (memCount != 0) {
        m_pMemCache = VNew<CGridDataCache>(1, __FILE__, __LINE__);
        CVString none;
        if (m_pMemCache == nullptr || !m_pMemCache->InitGridDataCache(none, none, memCount, 0, 0)) {
            Close();
            return 0;
        }
    }
    // Without persistence the sqlite store is just the memory front: m_pDatabase stays null and
    // every call is served by the front.
    if (!persist) return 1;
    // The database file is path+name+".sdb", and its table is named after name.
    m_strFilePath = keepPath + keepName + ".sdb";
    m_strTable = keepName;
    if (m_strFilePath.GetLength() != keepPath.GetLength() + keepName.GetLength() + 4 ||
        m_strTable.GetLength() != keepName.GetLength()) {
        Close();
        return 0;
    }
    m_pDatabase = VNew<CVDatabase>(1, __FILE__, __LINE__);
    if (m_pDatabase == nullptr || m_pDatabase->Open(m_strFilePath) != kSqliteOk) {
        Close();
        return 0;
    }
    // A new database gets its table, while an existing table is reused with its rows.
    if (!m_pDatabase->IsTableExists(m_strTable) && !CreateTable()) {
        Close();
        return 0;
    }
    // From here on, writes gather in this transaction until Commit.
    m_pDatabase->TransactionBegin();
    return 1;
}

// Reopens with the settings of the last Open, including after a failed one.
int CVDataStorage::Open() { return Open(m_strPath, m_strName, m_strPolicy, m_nMemCount, m_nFileCount, m_nFileBytes); }

int CVDataStorage::Close() {
    if (m_pGridCache != nullptr) {
        m_pGridCache->UnInitGridDataCache();
        VDelete(m_pGridCache);
        m_pGridCache = nullptr;
    }
    if (m_pDatabase != nullptr) {
        // Pending inserts and deletes are committed before the database closes, so Close keeps
        // them.
        if (m_nPending > 0) Commit();
        m_pDatabase->Close();
        VDelete(m_pDatabase);
        m_pDatabase = nullptr;
    }
    if (m_pMemCache != nullptr) {
        m_pMemCache->UnInitGridDataCache();
        VDelete(m_pMemCache);
        m_pMemCache = nullptr;
    }
    m_nPending = 0;
    return 1;
}

bool CVDataStorage::Exec(const CVString& sql) {
    if (m_pDatabase == nullptr) return false;
    CVStatement st;
    // Succeeds only when the statement compiles and ExecUpdate answers 1.
    return m_pDatabase->CompileStatement(sql, st) == kSqliteOk && st.ExecUpdate() == 1;
}

bool CVDataStorage::CreateTable() {
    // auto_vacuum is set before the table is created, since SQLite applies it only while a
    // database has no tables.
    return Exec(CVString("PRAGMA auto_vacuum = 1;")) &&
           Exec("CREATE TABLE " + m_strTable + " ( key varchar(64) PRIMARY KEY, value blob )");
}

void CVDataStorage::Commit() {
    // The counter is reset even when there is no database.
    m_nPending = 0;
    if (m_pDatabase != nullptr) m_pDatabase->TransactionCommit();
}

// ---------------------------------------------------------------------------
// Values

int CVDataStorage::SetKey(CVString& key, char* data, int length) {
    CVString uid;
    // An empty key, empty or null data, or a key that yields no uid stores nothing and answers 0.
    if (key.IsEmpty() || length < 1 || data == nullptr || !MakeUid(key, uid)) return 0;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(data);
    // The file engine writes straight into its grid cache, which deals with both memory and files.
    if (IsFileEngine()) return m_pGridCache != nullptr ? m_pGridCache->AddToGridDataCache(uid, bytes, length, 1) : 0;
    if (m_pDatabase == nullptr)
        return m_pMemCache != nullptr ? m_pMemCache->AddToGridDataCache(uid, bytes, length, 1) : 0;
    // The table decides: the memory front takes only what the table took, so
    // the two never disagree about a key's value.
    CVStatement st;
    // The key column is the primary key, so inserting a key already in the table fails and the
    // call answers 0.
    if (m_pDatabase->CompileStatement("INSERT INTO " + m_strTable + " ( key, value )" + "VALUES( ?, ? )", st) !=
            kSqliteOk ||
        st.Bind(1, uid) != kSqliteOk || st.Bind(2, bytes, length) != kSqliteOk || st.ExecUpdate() != 1)
        return 0;
    // Each successful write counts toward the commit that GetKey triggers once more than
    // kCommitAfter have gathered.
    ++m_nPending;
    if (m_pMemCache != nullptr) m_pMemCache->AddToGridDataCache(uid, bytes, length, 1);
    return 1;
}

int CVDataStorage::SelectValue(const CVString& uid, char** data, int* length) {
    CVStatement st;
    // With a null data pointer only existence is asked, so the key column is selected and no blob
    // is read.
    CVString sql = data != nullptr ? "SELECT value FROM " + m_strTable + " WHERE key = ?"
                                   : "SELECT key FROM " + m_strTable + " WHERE key = ?";
    if (m_pDatabase == nullptr || m_pDatabase->CompileStatement(sql, st) != kSqliteOk || st.Bind(1, uid) != kSqliteOk)
        return 0;
    CVResultSet rs;
    if (st.ExecQuery(rs) != kSqliteOk || !rs.Next()) return 0;
    if (data == nullptr) return 1;
    int n = 0;
    // This first call has no buffer and only fetches the blob's size into n.
    rs.GetBlobValue(0, nullptr, n);
    if (n <= 0) return 0;
    // The buffer is a CVMem block that goes to the caller, who frees it with CVMem::Deallocate, as
    // GetFixed and the string GetKey do.
    char* buf = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(n), __FILE__, __LINE__));
    if (buf == nullptr) return 0;
    int got = n;
    rs.GetBlobValue(0, buf, got);
    // A short read frees the buffer and answers 0.
    if (got != n) {
        CVMem::Deallocate(buf);
        return 0;
    }
    *data = buf;
    *length = n;
    return 1;
}

int CVDataStorage::GetKey(CVString& key, char*& data, int& length) {
    // The outputs are cleared first, so a miss leaves a null pointer and a length of 0.
    data = nullptr;
    length = 0;
    CVString uid;
    if (!MakeUid(key, uid)) return 0;
    // The file engine's grid cache, or the sqlite memory front, is asked first.
    CGridDataCache* cache = IsFileEngine() ? m_pGridCache : m_pMemCache;
    if (cache != nullptr) {
        int n = 0;
        unsigned char* p = cache->AskForGridDataCache(uid, n);
        if (p != nullptr) {
            data = reinterpret_cast<char*>(p);
            length = n;
            return 1;
        }
    }
    // The file engine has no table behind its cache, so a cache miss is final. Sqlite falls back
    // to the table, and a value found there is not copied into the front.
    if (IsFileEngine() || !SelectValue(uid, &data, &length)) return 0;
    if (m_nPending > kCommitAfter) Commit();
    return 1;
}

int CVDataStorage::SetFixed(CVString& key, const void* bytes, int width) {
    char buf[8];
    // width is at most 8 here, because the fixed-width setters pass only 2, 4 or 8.
    std::memcpy(buf, bytes, static_cast<size_t>(width));
    return SetKey(key, buf, width);
}

int CVDataStorage::GetFixed(CVString& key, void* out, int width) {
    char* data = nullptr;
    int length = 0;
    if (!GetKey(key, data, length)) return 0;
    // A stored value shorter than the type is not a value of that type.
    int ok = length >= width ? 1 : 0;
    // A 2-byte value read at width 4 answers 0, while a longer value gives its first width bytes.
    if (ok) std::memcpy(out, data, static_cast<size_t>(width));
    CVMem::Deallocate(data);
    return ok;
}

int CVDataStorage::SetKey(CVString& key, int value) {
    unsigned char b[4];
    // Stored as 4 little-endian bytes, so -1 becomes FF FF FF FF.
    PutLE(b, static_cast<uint32_t>(value), 4);
    return SetFixed(key, b, 4);
}

int CVDataStorage::SetKey(CVString& key, unsigned long value) {
    unsigned char b[4];
    // Only the low 32 bits are kept, so where unsigned long is wider a value above 0xFFFFFFFF
    // loses its high bits.
    PutLE(b, static_cast<uint32_t>(value), 4);
    return SetFixed(key, b, 4);
}

int CVDataStorage::SetKey(CVString& key, unsigned short value) {
    unsigned char b[2];
    PutLE(b, value, 2);
    return SetFixed(key, b, 2);
}

int CVDataStorage::SetKey(CVString& key, float value) {
    uint32_t bits;
    // The float's bit pattern is stored, not a converted number.
    std::memcpy(&bits, &value, 4);
    unsigned char b[4];
    PutLE(b, bits, 4);
    return SetFixed(key, b, 4);
}

int CVDataStorage::SetKey(CVString& key, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    unsigned char b[8];
    PutLE(b, bits, 8);
    return SetFixed(key, b, 8);
}

int CVDataStorage::SetKey(CVString& key, CVString& value) {
    int n = value.GetLength();
    // An empty string is not stored and answers 0.
    if (n < 1) return 0;
    size_t bytes = static_cast<size_t>(n) * 2;
    unsigned char* buf = static_cast<unsigned char*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
    if (buf == nullptr) return 0;
    const unsigned short* units = value.GetBuffer(0);
    // Each unit becomes two bytes, low byte first: "AB" gives 41 00 42 00.
    for (int i = 0; i < n; ++i) PutLE(buf + 2 * i, units[i], 2);
    int r = SetKey(key, reinterpret_cast<char*>(buf), static_cast<int>(bytes));
    CVMem::Deallocate(buf);
    return r;
}

int CVDataStorage::GetKey(CVString& key, int& value) {
    unsigned char b[4];
    if (!GetFixed(key, b, 4)) return 0;
    // The bytes are read as unsigned and then cast to int, so FF FF FF FF gives -1.
    value = static_cast<int>(static_cast<uint32_t>(GetLE(b, 4)));
    return 1;
}

int CVDataStorage::GetKey(CVString& key, unsigned long& value) {
    unsigned char b[4];
    if (!GetFixed(key, b, 4)) return 0;
    value = static_cast<unsigned long>(GetLE(b, 4));
    return 1;
}

int CVDataStorage::GetKey(CVString& key, unsigned short& value) {
    unsigned char b[2];
    if (!GetFixed(key, b, 2)) return 0;
    value = static_cast<unsigned short>(GetLE(b, 2));
    return 1;
}

int CVDataStorage::GetKey(CVString& key, float& value) {
    unsigned char b[4];
    if (!GetFixed(key, b, 4)) return 0;
    uint32_t bits = static_cast<uint32_t>(GetLE(b, 4));
    std::memcpy(&value, &bits, 4);
    return 1;
}

int CVDataStorage::GetKey(CVString& key, double& value) {
    unsigned char b[8];
    if (!GetFixed(key, b, 8)) return 0;
    uint64_t bits = GetLE(b, 8);
    std::memcpy(&value, &bits, 8);
    return 1;
}

int CVDataStorage::GetKey(CVString& key, CVString& value) {
    char* data = nullptr;
    int length = 0;
    if (!GetKey(key, data, length)) return 0;
    if (length <= 0) {
        CVMem::Deallocate(data);
        return 0;
    }
    // The units, zero-terminated (an odd last byte makes a unit of its own).
    int units = length / 2 + 1 + (length & 1);
    unsigned short* text =
        static_cast<unsigned short*>(CVMem::Allocate(static_cast<unsigned long>(units) * 2, __FILE__, __LINE__));
    if (text == nullptr) {
        CVMem::Deallocate(data);
        return 0;
    }
    std::memset(text, 0, static_cast<size_t>(units) * 2);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    // Even bytes fill a unit's low half and odd bytes its high half, mirroring the string SetKey.
    for (int i = 0; i < length; ++i) text[i / 2] = static_cast<unsigned short>(text[i / 2] | p[i] << (8 * (i & 1)));
    value = text;
    CVMem::Deallocate(text);
    CVMem::Deallocate(data);
    return 1;
}

// ---------------------------------------------------------------------------
// Keys

int CVDataStorage::IsExist(CVString& key) {
    CVString uid;
    if (!MakeUid(key, uid)) return 0;
    // The file engine answers from its grid cache alone, while sqlite asks the memory front and
    // then the table.
    if (IsFileEngine()) return m_pGridCache != nullptr ? m_pGridCache->IsExistGridDataCache(uid) : 0;
    if (m_pMemCache != nullptr && m_pMemCache->IsExistGridDataCache(uid)) return 1;
    return SelectValue(uid, nullptr, nullptr);
}

int CVDataStorage::Remove(CVString& key) {
    CVString uid;
    // Existence is checked first, so on the file path below m_pGridCache is known to be present.
    if (!MakeUid(key, uid) || !IsExist(key)) return 0;
    if (IsFileEngine()) {
        m_pGridCache->RemoveAtGridData(uid, 1);
        return 1;
    }
    int removed = 0;
    // Sqlite removes the key from both the front and the table, and answers 1 if either removal
    // succeeds.
    if (m_pMemCache != nullptr && m_pMemCache->IsExistGridDataCache(uid)) {
        m_pMemCache->RemoveAtGridData(uid, 1);
        removed = 1;
    }
    if (m_pDatabase != nullptr) {
        CVStatement st;
        if (m_pDatabase->CompileStatement("DELETE FROM " + m_strTable + " WHERE key = ?", st) == kSqliteOk &&
            st.Bind(1, uid) == kSqliteOk && st.ExecUpdate() == 1) {
            ++m_nPending;
            removed = 1;
        }
    }
    return removed;
}

int CVDataStorage::GetAll(CVArray<CVString>& keys) {
    // keys must come in empty; a filled array answers 0 and is left as it was.
    if (keys.GetSize() != 0) return 0;
    if (IsFileEngine()) return m_pGridCache != nullptr ? m_pGridCache->GetGridKey(keys) : 0;
    bool queried = false;
    if (m_pDatabase != nullptr) {
        CVStatement st;
        CVResultSet rs;
        if (m_pDatabase->CompileStatement("SELECT key FROM " + m_strTable, st) == kSqliteOk &&
            st.ExecQuery(rs) == kSqliteOk) {
            while (rs.Next()) {
                CVString k;
                rs.GetStringValue(0, k);
                keys.Add(k);
                queried = true;
            }
        }
    }
    if (m_pMemCache != nullptr) {
        CVArray<CVString> mem;
        m_pMemCache->GetGridKey(mem);
        int listed = keys.GetSize();
        for (int i = 0; i < mem.GetSize(); ++i) {
            bool seen = false;
            // Front keys are checked only against the table's keys, and only when the table query
            // returned rows; otherwise every front key is added.
            for (int j = 0; queried && !seen && j < listed; ++j) seen = keys[j].Compare(mem[i]) == 0;
            if (!seen) keys.Add(mem[i]);
        }
    }
    // Finding no key at all answers 0.
    return keys.GetSize() > 0 ? 1 : 0;
}

int CVDataStorage::Clear() {
    if (IsFileEngine()) return m_pGridCache != nullptr ? m_pGridCache->CleanGridData() : 0;
    int cleaned = m_pMemCache != nullptr ? m_pMemCache->CleanGridData() : 0;
    if (m_pDatabase == nullptr) return cleaned;
    // The table is dropped and committed, then recreated, so Clear leaves an empty table and
    // starts a new transaction.
    bool dropped = Exec("DROP TABLE IF EXISTS " + m_strTable);
    Commit();
    // If the table cannot be made again the store closes, and later calls find no database.
    if (!m_pDatabase->IsTableExists(m_strTable) && !CreateTable()) {
        Close();
        return 0;
    }
    m_pDatabase->TransactionBegin();
    return cleaned || dropped ? 1 : 0;
}

int CVDataStorage::Delete() {
    if (IsFileEngine()) {
        Close();
        // Only a store opened with files has m_strFilePath set; a memory-only or failed open
        // deletes nothing and answers 0.
        if (m_strFilePath.IsEmpty()) return 0;
        int idx = CVFile::Remove(m_strFilePath + ".idx");
        int dat = CVFile::Remove(m_strFilePath + ".dat");
        // Both files must be removed for the call to answer 1.
        return idx && dat ? 1 : 0;
    }
    int cleaned = m_pMemCache != nullptr ? m_pMemCache->CleanGridData() : 0;
    if (m_pDatabase == nullptr) return cleaned;
    // Unlike Clear, Delete leaves the table dropped without recreating it, and the .sdb file stays
    // on disk.
    bool dropped = Exec("DROP TABLE IF EXISTS " + m_strTable);
    Commit();
    return dropped ? 1 : 0;
}

int CVDataStorage::GetLength() {
    // The file engine answers the size its grid cache reports.
    if (IsFileEngine()) return m_pGridCache != nullptr ? static_cast<int>(m_pGridCache->GetGridSize()) : 0;
    if (m_pDatabase == nullptr) return 0;
    // The sqlite length is the size of the .sdb file on disk, not a count of values.
    return static_cast<int>(FileLength(m_strFilePath));
}

int CVDataStorage::Flush() {
    // Flush commits the pending sqlite writes; a store with no database answers 0.
    if (m_pDatabase == nullptr) return 0;
    Commit();
    return 1;
}

}  // namespace _tamsu_framework
