#include "core/GridDataFileCache.h"

#include <cstring>

#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::CVFile;
using _tamsu_vi::CVMem;
using _tamsu_vi::CVMutexLock;
using _tamsu_vi::VFileSeekBegin;

namespace {

constexpr unsigned long kOpenRead = 1;
constexpr unsigned long kOpenReadWrite = 2;
constexpr unsigned long kOpenCreate = 0x1002;
constexpr int32_t kChainEnd = -1;
constexpr int kKeyUnits = 32;
constexpr int kKeyBytes = 64;
// Results of ReadGridData besides 1.
constexpr int kReadBroken = 0;     // the chain does not hold the value: drop the entry
constexpr int kReadNoMemory = -1;  // a miss, the entry stays

int32_t GetLE32(const unsigned char* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void PutLE32(unsigned char* p, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<unsigned char>(u);
    p[1] = static_cast<unsigned char>(u >> 8);
    p[2] = static_cast<unsigned char>(u >> 16);
    p[3] = static_cast<unsigned char>(u >> 24);
}

void KeyToBytes(const unsigned short* key, unsigned char* out) {
    for (int i = 0; i < kKeyUnits; ++i) {
        out[2 * i] = static_cast<unsigned char>(key[i]);
        out[2 * i + 1] = static_cast<unsigned char>(key[i] >> 8);
    }
}

void KeyFromBytes(const unsigned char* in, unsigned short* key) {
    for (int i = 0; i < kKeyUnits; ++i) key[i] = static_cast<unsigned short>(in[2 * i] | in[2 * i + 1] << 8);
}

// The 84-byte index form of an entry; the writer's working fields are
// written as zeros.
void EntryToBytes(const tagMemIndex& e, unsigned char* out) {
    std::memset(out, 0, kGridIndexEntrySize);
    KeyToBytes(e.key, out);
    PutLE32(out + 64, e.nFirstBlock);
    PutLE32(out + 72, e.nLength);
}

// Copies a key of at most 31 units into a slot's key field; false when it is
// empty or too long.
bool CopyKey(const CVString& key, unsigned short* out) {
    int n = key.GetLength();
    if (n < 1 || n >= kKeyUnits) return false;
    std::memset(out, 0, sizeof(unsigned short) * kKeyUnits);
    std::memcpy(out, key.GetBuffer(0), sizeof(unsigned short) * static_cast<size_t>(n));
    return true;
}

long FileLength(const CVString& path) {
    CVFile f;
    if (!f.Open(path, kOpenRead)) return 0;
    return f.GetLength();
}

}  // namespace

// ---------------------------------------------------------------------------
// CGridBlockSet

CGridBlockSet::~CGridBlockSet() { Free(); }

bool CGridBlockSet::Reserve(uint32_t n) {
    if (n <= m_nBits) return true;
    uint32_t bytes = (n + 7) / 8;
    uint32_t old = (m_nBits + 7) / 8;
    void* p = CVMem::Reallocate(m_pBits, bytes);
    if (p == nullptr) return false;
    m_pBits = static_cast<uint8_t*>(p);
    std::memset(m_pBits + old, 0, bytes - old);
    m_nBits = bytes * 8;
    return true;
}

void CGridBlockSet::Clear() {
    if (m_pBits != nullptr) std::memset(m_pBits, 0, (m_nBits + 7) / 8);
}

void CGridBlockSet::Free() {
    CVMem::Deallocate(m_pBits);
    m_pBits = nullptr;
    m_nBits = 0;
}

// ---------------------------------------------------------------------------
// CMemIndexList

void CMemIndexList::Unlink(tagMemIndex* e) {
    if (e->pPrev != nullptr)
        e->pPrev->pNext = e->pNext;
    else
        m_pHead = e->pNext;
    if (e->pNext != nullptr)
        e->pNext->pPrev = e->pPrev;
    else
        m_pTail = e->pPrev;
    e->pPrev = e->pNext = nullptr;
}

void CMemIndexList::PushFront(tagMemIndex* e) {
    e->pPrev = nullptr;
    e->pNext = m_pHead;
    if (m_pHead != nullptr)
        m_pHead->pPrev = e;
    else
        m_pTail = e;
    m_pHead = e;
}

void CMemIndexList::PushBack(tagMemIndex* e) {
    e->pNext = nullptr;
    e->pPrev = m_pTail;
    if (m_pTail != nullptr)
        m_pTail->pNext = e;
    else
        m_pHead = e;
    m_pTail = e;
}

void CMemIndexList::MoveToFront(tagMemIndex* e) {
    if (e == m_pHead) return;
    Unlink(e);
    PushFront(e);
}

void CMemIndexList::MoveToBack(tagMemIndex* e) {
    if (e == m_pTail) return;
    Unlink(e);
    PushBack(e);
}

// ---------------------------------------------------------------------------
// CGridDataFileCache

CGridDataFileCache::CGridDataFileCache()
    : m_nFileBlocks(0),
      m_mapKey(10),
      m_pTable(nullptr),
      m_nCount(0),
      m_nCapacity(0),
      m_nMaxBlock(0),
      m_pBuffer(nullptr),
      m_bInit(false) {
    m_mutex.Create(nullptr);
}

CGridDataFileCache::~CGridDataFileCache() { UnInitGridDataCache(); }

int CGridDataFileCache::InitGridDataCache(CVString& idxPath, CVString& datPath, int count, int bytes) {
    // The table is one block, whose size must fit a 32-bit length.
    if (count < 1 || static_cast<uint64_t>(count) * sizeof(tagMemIndex) > 0x7FFFFFFF) return 0;
    CVMutexLock lock(m_mutex);
    if (m_bInit) UnInitGridDataCache();
    m_strIdxPath = idxPath;
    m_strDatPath = datPath;
    // Out of memory a path would name other files, to be started anew.
    if (m_strIdxPath.GetLength() != idxPath.GetLength() || m_strDatPath.GetLength() != datPath.GetLength()) return 0;
    m_nCapacity = count;
    m_pTable = static_cast<tagMemIndex*>(CVMem::Allocate(
        static_cast<unsigned long>(sizeof(tagMemIndex)) * static_cast<unsigned long>(count), __FILE__, __LINE__));
    m_pBuffer = static_cast<unsigned char*>(CVMem::Allocate(kGridBlockSize, __FILE__, __LINE__));
    if (m_pTable == nullptr || m_pBuffer == nullptr) {
        FreeTable();
        return 0;
    }
    std::memset(m_pTable, 0, sizeof(tagMemIndex) * static_cast<size_t>(count));
    m_nCount = 0;
    m_mapKey.RemoveAll();
    m_mapKey.InitHashTable(static_cast<unsigned>(count), 0);
    m_nMaxBlock = bytes > 0 ? static_cast<uint32_t>(bytes) >> 11 : 0;
    m_arrFree.SetSize(0, count / 2 > 0 ? count / 2 : 1);
    m_setFree.Clear();

    // An index that could not be read for want of memory is not damaged:
    // starting anew would throw away every value it holds.
    bool noMemory = false;
    if (!LoadIndex(noMemory) && (noMemory || !RebuildDataTab())) {
        FreeTable();
        return 0;
    }
    // The data file is opened first: an open that fails after the mark
    // would leave a sound index looking torn, and the next start would
    // throw its values away.
    if (!OpenData()) {
        m_fileDat.Close();
        FreeTable();
        return 0;
    }
    // The index stays marked "in use" until it is written back at release,
    // so a crash in between makes the next start begin anew.
    unsigned char zero[4] = {0, 0, 0, 0};
    bool marked = m_fileIdx.Open(m_strIdxPath, kOpenReadWrite) && m_fileIdx.Seek(4, VFileSeekBegin) == 4 &&
                  m_fileIdx.Write(zero, 4) == 4 && m_fileIdx.Flush() == 0;
    m_fileIdx.Close();
    if (!marked) {
        m_fileDat.Close();
        FreeTable();
        return 0;
    }
    LinkInTableOrder();
    m_bInit = true;
    return 1;
}

bool CGridDataFileCache::LoadIndex(bool& noMemory) {
    noMemory = false;
    // The data file's own block count bounds every number of the index.
    uint32_t fileBlocks = 0;
    if (m_fileDat.Open(m_strDatPath, kOpenRead)) {
        long len = m_fileDat.GetLength();
        fileBlocks = len > 0 ? static_cast<uint32_t>(len / kGridBlockSize) : 0;
        m_fileDat.Close();
    }
    if (fileBlocks < 1) return false;
    if (!m_fileIdx.Open(m_strIdxPath, kOpenRead)) return false;
    bool usable = false;
    CGridBlockSet firsts;
    do {
        unsigned char header[kGridIndexHeaderSize];
        if (m_fileIdx.Read(header, sizeof header) != sizeof header) break;
        if (GetLE32(header + 4) != kGridIndexClean) break;
        int32_t n = GetLE32(header + 8);
        if (n < 0) break;
        int32_t entries = n < m_nCapacity ? n : m_nCapacity;
        unsigned long entryBytes = static_cast<unsigned long>(entries) * kGridIndexEntrySize;
        unsigned char* raw =
            entries > 0 ? static_cast<unsigned char*>(CVMem::Allocate(entryBytes, __FILE__, __LINE__)) : nullptr;
        if (entries > 0 && raw == nullptr) {
            noMemory = true;
            break;
        }
        bool read = m_fileIdx.Read(raw, entryBytes) == entryBytes;
        for (int32_t i = 0; read && i < entries; ++i) {
            const unsigned char* p = raw + static_cast<size_t>(i) * kGridIndexEntrySize;
            KeyFromBytes(p, m_pTable[i].key);
            m_pTable[i].nFirstBlock = GetLE32(p + 64);
            m_pTable[i].nLength = GetLE32(p + 72);
        }
        CVMem::Deallocate(raw);
        if (!read) break;

        // The free list follows all N entries, however many the table takes.
        int64_t freeAt = kGridIndexHeaderSize + static_cast<int64_t>(n) * kGridIndexEntrySize;
        unsigned char word[4];
        if (freeAt > 0x7FFFFFFF || m_fileIdx.Seek(static_cast<long>(freeAt), VFileSeekBegin) != freeAt ||
            m_fileIdx.Read(word, 4) != 4)
            break;
        int32_t freeCount = GetLE32(word);
        if (!m_setFree.Reserve(fileBlocks) || !firsts.Reserve(fileBlocks)) {
            noMemory = true;
            break;
        }
        bool ok = true;
        // Numbers outside the file or listed twice are dropped; a count
        // larger than the file holds ends with the file.
        for (int32_t i = 0; ok && i < freeCount && m_fileIdx.Read(word, 4) == 4; ++i) {
            int32_t b = GetLE32(word);
            if (b < 1 || static_cast<uint32_t>(b) >= fileBlocks || m_setFree.Test(static_cast<uint32_t>(b))) continue;
            int at = m_arrFree.Add(static_cast<unsigned int>(b));
            if (at + 1 != m_arrFree.GetSize()) ok = false;
            noMemory = !ok;
            m_setFree.Set(static_cast<uint32_t>(b));
        }
        if (!ok) break;

        // An entry with a key and a first block must own that block alone;
        // anything else means the files disagree, and the cache starts anew.
        bool sound = true;
        for (int32_t i = 0; sound && i < entries; ++i) {
            tagMemIndex& e = m_pTable[i];
            bool terminated = false;
            for (int k = 0; k < kKeyUnits; ++k) terminated = terminated || e.key[k] == 0;
            if (!terminated || e.key[0] == 0 || e.nFirstBlock == 0) {
                std::memset(&e, 0, sizeof e);
                continue;
            }
            uint32_t first = static_cast<uint32_t>(e.nFirstBlock);
            if (e.nFirstBlock < 1 || first >= fileBlocks || m_setFree.Test(first) || firsts.Test(first)) {
                sound = false;
                break;
            }
            firsts.Set(first);
            void* other = nullptr;
            if (e.nLength < 1 || GridBlocksFor(e.nLength) > static_cast<int64_t>(fileBlocks) - 1 ||
                m_mapKey.Lookup(e.key, other)) {
                // Its blocks cannot be trusted to hold it: a miss from now on.
                std::memset(&e, 0, sizeof e);
                continue;
            }
            m_mapKey.SetAt(e.key, &e);
            if (!m_mapKey.Lookup(e.key, other)) {
                noMemory = true;
                sound = false;
                break;
            }
            ++m_nCount;
        }
        usable = sound;
    } while (false);
    m_fileIdx.Close();
    if (!usable) {
        m_mapKey.RemoveAll();
        std::memset(m_pTable, 0, sizeof(tagMemIndex) * static_cast<size_t>(m_nCapacity));
        m_nCount = 0;
        m_arrFree.SetSize(0);
        m_setFree.Clear();
    }
    return usable;
}

int CGridDataFileCache::RebuildDataTab() {
    m_nCount = 0;
    m_fileDat.Close();
    m_fileIdx.Close();
    CVFile::Remove(m_strDatPath);
    CVFile::Remove(m_strIdxPath);
    std::memset(m_pBuffer, 0, kGridBlockSize);
    bool ok = m_fileDat.Open(m_strDatPath, kOpenCreate) && m_fileDat.Write(m_pBuffer, kGridBlockSize) == kGridBlockSize;
    m_fileDat.Close();
    ok = ok && m_fileIdx.Open(m_strIdxPath, kOpenCreate) &&
         m_fileIdx.Write(m_pBuffer, kGridIndexHeaderSize) == kGridIndexHeaderSize;
    std::memset(m_pBuffer, 0, kGridIndexEntrySize);
    for (int32_t i = 0; ok && i < m_nCapacity; ++i)
        ok = m_fileIdx.Write(m_pBuffer, kGridIndexEntrySize) == kGridIndexEntrySize;
    m_fileIdx.Close();
    return ok ? 1 : 0;
}

bool CGridDataFileCache::OpenData() {
    if (m_fileDat.IsOpened()) return true;
    if (!m_fileDat.Open(m_strDatPath, kOpenReadWrite)) return false;
    long len = m_fileDat.GetLength();
    m_nFileBlocks = len > 0 ? static_cast<uint32_t>(len / kGridBlockSize) : 0;
    return m_setFree.Reserve(m_nFileBlocks > m_nMaxBlock ? m_nFileBlocks : m_nMaxBlock);
}

void CGridDataFileCache::UnInitGridDataCache() {
    CVMutexLock lock(m_mutex);
    if (!m_bInit) return;
    m_fileDat.Close();
    unsigned char word[4];
    int32_t state = kGridIndexClean;
    if (m_fileIdx.Open(m_strIdxPath, kOpenRead) && m_fileIdx.Seek(4, VFileSeekBegin) == 4 &&
        m_fileIdx.Read(word, 4) == 4)
        state = GetLE32(word);
    m_fileIdx.Close();
    if (state == 0 && m_fileIdx.Open(m_strIdxPath, kOpenCreate)) {
        unsigned char header[kGridIndexHeaderSize] = {};
        PutLE32(header + 8, m_nCount);
        bool ok = m_fileIdx.Write(header, sizeof header) == sizeof header;
        unsigned char entry[kGridIndexEntrySize];
        int32_t written = 0;
        for (tagMemIndex* e = m_list.Head(); ok && e != nullptr && written < m_nCount; e = e->pNext) {
            if (e->key[0] == 0 || e->nFirstBlock == 0) continue;
            EntryToBytes(*e, entry);
            ok = m_fileIdx.Write(entry, sizeof entry) == sizeof entry;
            ++written;
        }
        PutLE32(word, m_arrFree.GetSize());
        ok = ok && written == m_nCount && m_fileIdx.Write(word, 4) == 4;
        for (int i = 0; ok && i < m_arrFree.GetSize(); ++i) {
            PutLE32(word, static_cast<int32_t>(m_arrFree[i]));
            ok = m_fileIdx.Write(word, 4) == 4;
        }
        // The clean mark goes last, so an index cut short stays "in use".
        PutLE32(word, kGridIndexClean);
        if (ok && m_fileIdx.Seek(4, VFileSeekBegin) == 4) m_fileIdx.Write(word, 4);
        m_fileIdx.Close();
    }
    FreeTable();
    m_bInit = false;
}

void CGridDataFileCache::FreeTable() {
    m_mapKey.RemoveAll();
    CVMem::Deallocate(m_pTable);
    CVMem::Deallocate(m_pBuffer);
    m_pTable = nullptr;
    m_pBuffer = nullptr;
    m_list.Reset();
    m_nCount = 0;
    m_nCapacity = 0;
    m_arrFree.SetSize(0);
    m_setFree.Free();
    m_nFileBlocks = 0;
}

int CGridDataFileCache::CleanGridData() {
    CVMutexLock lock(m_mutex);
    return InnerCleanGridData();
}

int CGridDataFileCache::InnerCleanGridData() {
    if (!m_bInit) return 0;
    int ok = RebuildDataTab();
    m_mapKey.RemoveAll();
    std::memset(m_pTable, 0, sizeof(tagMemIndex) * static_cast<size_t>(m_nCapacity));
    LinkInTableOrder();
    m_nCount = 0;
    m_arrFree.SetSize(0);
    m_setFree.Clear();
    if (!ok || !OpenData()) return 0;
    return 1;
}

// ---------------------------------------------------------------------------
// Recency list

void CGridDataFileCache::LinkInTableOrder() {
    // Entries holding a key first, in table order, then the empty slots.
    m_list.Reset();
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t i = 0; i < m_nCapacity; ++i) {
            bool keyed = m_pTable[i].key[0] != 0;
            if (keyed == (pass == 0)) m_list.PushBack(&m_pTable[i]);
        }
    }
}

// ---------------------------------------------------------------------------
// Blocks

bool CGridDataFileCache::ReadAt(int64_t offset, void* buf, unsigned long n) {
    if (offset < 0 || offset > 0x7FFFFFFF) return false;
    return m_fileDat.Seek(static_cast<long>(offset), VFileSeekBegin) == offset && m_fileDat.Read(buf, n) == n;
}

bool CGridDataFileCache::WriteAt(int64_t offset, const void* buf, unsigned long n) {
    if (offset < 0 || offset > 0x7FFFFFFF) return false;
    return m_fileDat.Seek(static_cast<long>(offset), VFileSeekBegin) == offset && m_fileDat.Write(buf, n) == n;
}

bool CGridDataFileCache::AppendFree(unsigned int b) {
    if (m_setFree.Test(b)) return true;
    if (!m_setFree.Reserve(b + 1)) return false;
    int at = m_arrFree.Add(b);
    if (at + 1 != m_arrFree.GetSize()) return false;
    m_setFree.Set(b);
    return true;
}

void CGridDataFileCache::DropEntry(tagMemIndex* e) {
    if (e->key[0] != 0) {
        void* found = nullptr;
        if (m_mapKey.Lookup(e->key, found) && found == e) {
            m_mapKey.RemoveKey(e->key);
            --m_nCount;
        }
    }
    std::memset(e->key, 0, sizeof e->key);
    e->nFirstBlock = 0;
    e->nLength = 0;
}

bool CGridDataFileCache::ReserveFree(unsigned int n) {
    int old = m_arrFree.GetSize();
    if (n == 0) return true;
    if (static_cast<int64_t>(old) + n > 0x7FFFFFFF) return false;
    // Grown and cut back: the array keeps the room it was given.
    m_arrFree.SetSize(old + static_cast<int>(n));
    bool ok = m_arrFree.GetSize() == old + static_cast<int>(n);
    m_arrFree.RemoveAt(old, m_arrFree.GetSize() - old);
    return ok;
}

bool CGridDataFileCache::FreeChain(tagMemIndex* e) {
    int32_t first = e->nFirstBlock;
    if (first < 1 || static_cast<uint32_t>(first) >= m_nFileBlocks || m_setFree.Test(static_cast<uint32_t>(first))) {
        DropEntry(e);
        return true;
    }
    // Room on the free list for the whole chain comes first: an entry is let
    // go only once its blocks can all be listed, so running out of memory
    // evicts nothing. (A damaged chain longer than its length may still stop
    // part way.)
    int64_t chain = GridBlocksFor(e->nLength > 0 ? e->nLength : 0);
    if (chain > static_cast<int64_t>(m_nFileBlocks)) chain = m_nFileBlocks;
    if (!ReserveFree(static_cast<unsigned int>(chain < 1 ? 1 : chain))) return false;
    DropEntry(e);
    unsigned char zero[4] = {0, 0, 0, 0};
    if (!WriteAt(static_cast<int64_t>(first) * kGridBlockSize, zero, 4)) return false;
    // Each block goes to the free list as it is reached, so a number outside
    // the file or free already (a loop, or a chain running into freed
    // blocks, as a damaged file may hold) ends the walk.
    int32_t b = first;
    for (uint32_t steps = 0; steps < m_nFileBlocks; ++steps) {
        if (!AppendFree(static_cast<unsigned int>(b))) return false;
        unsigned char words[8];
        if (!ReadAt(static_cast<int64_t>(b) * kGridBlockSize, words, sizeof words)) return false;
        int32_t next = GetLE32(words + 4);
        if (next < 1 || static_cast<uint32_t>(next) >= m_nFileBlocks || m_setFree.Test(static_cast<uint32_t>(next)))
            return true;
        b = next;
    }
    return true;
}

int CGridDataFileCache::FreeLastBlock(unsigned int blocks) {
    // The room for the numbers the value takes is made before anything is
    // evicted, so that listing them later cannot fail half way.
    unsigned int listed = static_cast<unsigned int>(m_arrFree.GetSize());
    if (listed < blocks && !ReserveFree(blocks - listed)) return 0;
    if (m_list.Tail() != nullptr && m_list.Tail()->nFirstBlock != 0 && !FreeChain(m_list.Tail())) return 0;

    // Numbers past the end of the data file, up to the limit, that the list
    // does not hold yet.
    unsigned int have = static_cast<unsigned int>(m_arrFree.GetSize());
    unsigned int fresh = 0;
    uint32_t n = m_nFileBlocks;
    if (n == 0) return 0;
    for (uint32_t b = n; have + fresh < blocks && b < m_nMaxBlock; ++b)
        if (!m_setFree.Test(b)) ++fresh;

    // Still short: evict from the back; evicted entries keep their place
    // with no key.
    for (tagMemIndex* e = m_list.Tail(); e != nullptr && have + fresh < blocks; e = e->pPrev) {
        if (e->nFirstBlock == 0) continue;
        if (!FreeChain(e)) return 0;
        have = static_cast<unsigned int>(m_arrFree.GetSize());
    }
    if (have + fresh < blocks) return 0;
    // Only now, when the value fits, are new numbers listed: a failed
    // attempt leaves none behind.
    for (uint32_t b = n; static_cast<unsigned int>(m_arrFree.GetSize()) < blocks && b < m_nMaxBlock; ++b)
        if (!m_setFree.Test(b) && !AppendFree(b)) return 0;
    return static_cast<unsigned int>(m_arrFree.GetSize()) >= blocks ? 1 : 0;
}

int CGridDataFileCache::WriteGridData(tagMemIndex* value) {
    if (!OpenData() || value->nLength < 1 || value->pData == nullptr) return 0;
    int64_t need = GridBlocksFor(value->nLength);
    // A value larger than the file may ever hold evicts nothing.
    uint32_t limit = m_nFileBlocks > m_nMaxBlock ? m_nFileBlocks : m_nMaxBlock;
    if (need > static_cast<int64_t>(limit) - 1) return 0;
    unsigned int blocks = static_cast<unsigned int>(need);
    if (!FreeLastBlock(blocks)) return 0;

    const unsigned char* src = value->pData;
    int32_t left = value->nLength;
    for (unsigned int i = 0; i < blocks; ++i) {
        unsigned int b = m_arrFree[static_cast<int>(i)];
        int32_t at = i == 0 ? kGridFirstBlockData : kGridLaterBlockData;
        int32_t piece = left < kGridBlockSize - at ? left : kGridBlockSize - at;
        std::memset(m_pBuffer, 0, kGridBlockSize);
        PutLE32(m_pBuffer + 4, left > piece ? static_cast<int32_t>(m_arrFree[static_cast<int>(i) + 1]) : kChainEnd);
        if (i == 0) KeyToBytes(value->key, m_pBuffer + 8);
        std::memcpy(m_pBuffer + at, src, static_cast<size_t>(piece));
        if (!WriteAt(static_cast<int64_t>(b) * kGridBlockSize, m_pBuffer, kGridBlockSize)) return 0;
        if (b + 1 > m_nFileBlocks) m_nFileBlocks = b + 1;
        src += piece;
        left -= piece;
    }
    unsigned int first = m_arrFree[0];
    unsigned char word[4];
    PutLE32(word, value->nLength);
    if (!WriteAt(static_cast<int64_t>(first) * kGridBlockSize, word, 4)) return 0;
    for (unsigned int i = 0; i < blocks; ++i) m_setFree.Reset(m_arrFree[static_cast<int>(i)]);
    m_arrFree.RemoveAt(0, static_cast<int>(blocks));
    value->nFirstBlock = static_cast<int32_t>(first);
    return 1;
}

int CGridDataFileCache::ReadGridData(tagMemIndex* e) {
    if (!OpenData()) return kReadNoMemory;
    int64_t need = GridBlocksFor(e->nLength);
    if (e->nLength < 1 || need > static_cast<int64_t>(m_nFileBlocks) - 1) return kReadBroken;
    unsigned char* data =
        static_cast<unsigned char*>(CVMem::Allocate(static_cast<unsigned long>(e->nLength), __FILE__, __LINE__));
    if (data == nullptr) return kReadNoMemory;
    unsigned char key[kKeyBytes];
    KeyToBytes(e->key, key);
    // Blocks of this chain so far, to see a loop.
    CVArray<unsigned int> seen;
    unsigned char* dst = data;
    int32_t left = e->nLength;
    int32_t b = e->nFirstBlock;
    bool ok = true;
    for (int64_t i = 0; ok && left > 0; ++i) {
        ok =
            b >= 1 && static_cast<uint32_t>(b) < m_nFileBlocks && !m_setFree.Test(static_cast<uint32_t>(b)) && i < need;
        for (int k = 0; ok && k < seen.GetSize(); ++k) ok = seen[k] != static_cast<unsigned int>(b);
        if (!ok) break;
        int at = seen.Add(static_cast<unsigned int>(b));
        if (at + 1 != seen.GetSize()) {
            CVMem::Deallocate(data);
            return kReadNoMemory;
        }
        int32_t head = i == 0 ? kGridFirstBlockData : kGridLaterBlockData;
        int32_t piece = left < kGridBlockSize - head ? left : kGridBlockSize - head;
        ok = ReadAt(static_cast<int64_t>(b) * kGridBlockSize, m_pBuffer, static_cast<unsigned long>(head + piece));
        // A first block names its value's length and key; later blocks hold 0
        // there. Anything else belongs to another value.
        if (ok && i == 0) ok = GetLE32(m_pBuffer) == e->nLength && std::memcmp(m_pBuffer + 8, key, kKeyBytes) == 0;
        if (ok && i > 0) ok = GetLE32(m_pBuffer) == 0;
        if (!ok) break;
        std::memcpy(dst, m_pBuffer + head, static_cast<size_t>(piece));
        dst += piece;
        left -= piece;
        b = GetLE32(m_pBuffer + 4);
    }
    if (!ok) {
        CVMem::Deallocate(data);
        return kReadBroken;
    }
    e->pData = data;
    return 1;
}

// ---------------------------------------------------------------------------
// Entries

int CGridDataFileCache::AddGridMemData(CVString& key, tagMemIndex* value) {
    CVMutexLock lock(m_mutex);
    if (!m_bInit || value == nullptr || m_list.Tail() == nullptr) return 0;
    void* found = nullptr;
    if (m_mapKey.Lookup(key, found)) return 1;
    unsigned short text[kKeyUnits];
    if (!CopyKey(key, text)) return 0;
    // The key's place in the map is made first, so that nothing written can
    // be left without it.
    m_mapKey.SetAt(text, nullptr);
    if (!m_mapKey.Lookup(text, found)) return 0;
    std::memcpy(value->key, text, sizeof text);
    if (!WriteGridData(value)) {
        m_mapKey.RemoveKey(text);
        return 0;
    }
    tagMemIndex* e = m_list.Tail();
    if (e->nFirstBlock != 0) DropEntry(e);
    m_list.MoveToFront(e);
    std::memcpy(e->key, text, sizeof text);
    e->nFirstBlock = value->nFirstBlock;
    e->nLength = value->nLength;
    e->pData = nullptr;
    m_mapKey.SetAt(text, e);
    if (m_nCount < m_nCapacity) ++m_nCount;
    return 1;
}

tagMemIndex* CGridDataFileCache::AskForGridMemData(CVString& key) {
    CVMutexLock lock(m_mutex);
    if (!m_bInit) return nullptr;
    void* found = nullptr;
    if (!m_mapKey.Lookup(key, found) || found == nullptr) return nullptr;
    tagMemIndex* e = static_cast<tagMemIndex*>(found);
    if (e->nLength < 1) return nullptr;
    int r = ReadGridData(e);
    if (r == kReadNoMemory) return nullptr;
    if (r == kReadBroken) {
        // Its blocks are not trusted: they stay out of the free list.
        DropEntry(e);
        m_list.MoveToBack(e);
        return nullptr;
    }
    m_list.MoveToFront(e);
    return e;
}

void CGridDataFileCache::RemoveAtGridData(CVString& key) {
    CVMutexLock lock(m_mutex);
    if (!m_bInit) return;
    void* found = nullptr;
    if (!m_mapKey.Lookup(key, found) || found == nullptr) return;
    tagMemIndex* e = static_cast<tagMemIndex*>(found);
    m_list.MoveToBack(e);
    if (!OpenData()) {
        DropEntry(e);
        return;
    }
    // The key goes whatever happens; a failed step leaves the rest of the
    // chain out of the free list.
    if (!FreeChain(e)) DropEntry(e);
}

int CGridDataFileCache::IsExistGridDataCache(CVString& key) {
    CVMutexLock lock(m_mutex);
    void* found = nullptr;
    return m_bInit && m_mapKey.Lookup(key, found) ? 1 : 0;
}

int CGridDataFileCache::GetGridKey(CVArray<CVString>& keys) {
    CVMutexLock lock(m_mutex);
    if (!m_bInit || keys.GetSize() != 0 || m_mapKey.GetCount() == 0) return 0;
    int listed = 0;
    for (tagMemIndex* e = m_list.Head(); e != nullptr && listed < m_mapKey.GetCount(); e = e->pNext) {
        if (e->key[0] == 0) continue;
        CVString key(e->key);
        if (key.IsEmpty()) return 0;
        keys.Add(key);
        ++listed;
    }
    // A list cut short by a failed allocation is no answer.
    return keys.GetSize() == listed ? 1 : 0;
}

int CGridDataFileCache::GetGridKeyCount() {
    CVMutexLock lock(m_mutex);
    return m_mapKey.GetCount();
}

long CGridDataFileCache::GetCacheSize() {
    CVMutexLock lock(m_mutex);
    return FileLength(m_strIdxPath);
}

long CGridDataFileCache::GetGridSize() {
    CVMutexLock lock(m_mutex);
    if (m_fileDat.IsOpened()) return m_fileDat.GetLength();
    return FileLength(m_strDatPath);
}

}  // namespace _tamsu_framework
