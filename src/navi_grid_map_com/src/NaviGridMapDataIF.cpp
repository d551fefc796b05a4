#include "NaviGridMapDataIF.h"

#include <zlib.h>

#include <cstring>

#include "util/NMem.h"
#include "vos/VFile.h"
#include "vos/VLog.h"

using _tamsu_vi::CVFile;
using _tamsu_vi::CVString;
using BaseLog = _tamsu_vi::CVLog;

namespace {

const char kMagic[] = "THEEXPANDMAPRESOFTAMSUNAVIGATION";
constexpr uint32_t kMagicSize = 32;
constexpr uint32_t kVersionSize = 8;
constexpr int64_t kDirectoryStart = 44;
constexpr int64_t kEntrySize = 8;
// deflate cannot expand its input by more than about 1032 to 1, so a size
// word beyond that is damage, not a picture.
constexpr int64_t kMaxInflateRatio = 1032;
// Names of this many bytes or more read as empty names.
constexpr uint32_t kMaxNameSize = 64;
constexpr unsigned long kOpenRead = 0x8001;

const char kNoFile[] = "Navi Grid Map Data --- No Such File Exist!";
const char kNoMemory[] = "Navi Grid Map Data --- No Enough Memory!";
const char kNotFound[] = "Navi Grid Map Data --- Require ResData File Does Not Exist!";

void Log(const char* text) { BaseLog::Log(BaseLog::VLOG_ERROR, "%s", text); }

uint32_t ReadLE32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Reads exactly n bytes at offset; false on a short read or a bad seek.
bool ReadAt(CVFile& file, int64_t offset, void* buf, uint32_t n) {
    if (file.Seek(static_cast<long>(offset), _tamsu_vi::VFileSeekBegin) != static_cast<long>(offset)) return false;
    return file.Read(buf, n) == n;
}

char* CopyText(const char* text) {
    size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(NMalloc(static_cast<unsigned int>(n + 1), __FILE__, __LINE__));
    if (copy != nullptr) std::memcpy(copy, text, n + 1);
    return copy;
}

}  // namespace

// Magic, version, count, directory [44, X) and names [X, L), read into one
// block once their bounds are known to lie inside the file.
struct CNaviGridMapDataIF::PackHead {
    PackHead() = default;
    ~PackHead() { NFree(pBytes); }
    PackHead(const PackHead&) = delete;
    PackHead& operator=(const PackHead&) = delete;

    enum Result { kOk, kDamaged, kNoData, kNoMemory };

    // Reads and checks the head of an open pack. kNoData only when
    // refuseEmpty and the count is negative.
    Result Read(CVFile& file, bool refuseEmpty) {
        int64_t length = file.GetLength();
        unsigned char fixed[kDirectoryStart + kEntrySize];
        if (length < static_cast<int64_t>(sizeof fixed) || !ReadAt(file, 0, fixed, sizeof fixed)) return kDamaged;
        int32_t count = static_cast<int32_t>(ReadLE32(fixed + kMagicSize + kVersionSize));
        if (refuseEmpty && count < 0) return kNoData;
        int64_t x = ReadLE32(fixed + kDirectoryStart);
        int64_t l = ReadLE32(fixed + kDirectoryStart + 4);
        if (x < kDirectoryStart + kEntrySize || (x - kDirectoryStart) % kEntrySize != 0 || l < x || l > length)
            return kDamaged;
        pBytes = static_cast<unsigned char*>(NMalloc(static_cast<unsigned int>(l), __FILE__, __LINE__));
        if (pBytes == nullptr) return kNoMemory;
        if (!ReadAt(file, 0, pBytes, static_cast<uint32_t>(l))) return kDamaged;
        nFileLength = length;
        nDirEnd = x;
        nNamesEnd = l;
        return kOk;
    }

    // The name of the entry at offset entry into name (empty for a name of
    // 64 bytes or more); false when it does not lie within the name block.
    bool EntryName(int64_t entry, char (&name)[kMaxNameSize]) const {
        int64_t at = ReadLE32(pBytes + entry);
        if (at < nDirEnd || at >= nNamesEnd) return false;
        uint32_t n = pBytes[at];
        if (at + 1 + n > nNamesEnd) return false;
        if (n >= kMaxNameSize) n = 0;
        std::memcpy(name, pBytes + at + 1, n);
        name[n] = '\0';
        return true;
    }

    // The data offset of picture, found by a binary search over the sorted
    // directory; false (logged) when it is absent, has no data or its entry
    // is damaged.
    bool Find(const char* picture, int64_t& dataOffset) const {
        char name[kMaxNameSize];
        int64_t lo = kDirectoryStart;
        int64_t hi = nDirEnd - kEntrySize;
        while (lo < hi - kEntrySize) {
            int64_t mid = lo + (hi - lo) / 2;
            if (mid % kEntrySize == 0) mid -= 4;  // entries start at 4 modulo 8
            if (!EntryName(mid, name)) return NotFound();
            if (std::strcmp(picture, name) <= 0) {
                hi = mid;
            } else {
                lo = mid;
            }
        }
        int64_t chosen = -1;
        if (EntryName(lo, name) && std::strcmp(picture, name) == 0) {
            chosen = lo;
        } else if (EntryName(hi, name) && std::strcmp(picture, name) == 0) {
            chosen = hi;
        }
        if (chosen < 0) return NotFound();
        dataOffset = ReadLE32(pBytes + chosen + 4);
        if (dataOffset == 0) return NotFound();
        return true;
    }

    static bool NotFound() {
        Log(kNotFound);
        return false;
    }

    unsigned char* pBytes = nullptr;  // the first nNamesEnd bytes of the file
    int64_t nFileLength = 0;
    int64_t nDirEnd = 0;    // X: end of the directory, start of the names
    int64_t nNamesEnd = 0;  // L: end of the names
};

CNaviGridMapDataIF::CNaviGridMapDataIF() { std::memset(m_astCache, 0, sizeof m_astCache); }

CNaviGridMapDataIF::~CNaviGridMapDataIF() {
    for (PictureCache& cache : m_astCache) ClearCache(cache);
}

void CNaviGridMapDataIF::SetResPath(const char* directory) { m_strResPath = CVString(directory); }

void CNaviGridMapDataIF::ClearCache(PictureCache& cache) {
    NFree(cache.pData);
    NFree(cache.pszName);
    cache.pData = nullptr;
    cache.pszName = nullptr;
    cache.unSize = 0;
}

bool CNaviGridMapDataIF::SplitName(const char* name, char (&pack)[32], char (&picture)[64]) {
    const char* amp = name != nullptr ? std::strchr(name, '&') : nullptr;
    if (amp == nullptr) return false;
    size_t packLen = static_cast<size_t>(amp - name);
    if (packLen > sizeof pack - 1) packLen = sizeof pack - 1;
    std::memcpy(pack, name, packLen);
    pack[packLen] = '\0';
    size_t pictureLen = std::strlen(amp + 1);
    if (pictureLen > sizeof picture - 1) pictureLen = sizeof picture - 1;
    std::memcpy(picture, amp + 1, pictureLen);
    picture[pictureLen] = '\0';
    return true;
}

bool CNaviGridMapDataIF::OpenPack(const char* pack, CVFile& file) const {
    CVString path = m_strResPath;
    path += CVString(pack);
    path += CVString(".dat");
    if (file.Open(path, kOpenRead)) return true;
    Log(kNoFile);
    return false;
}

int CNaviGridMapDataIF::JudgeNaviResPack(const char* path, const char* version) {
    CVFile file;
    if (path == nullptr || !file.Open(CVString(path), kOpenRead)) {
        Log(kNoFile);
        return 4;
    }
    char head[kMagicSize + kVersionSize];
    long length = file.GetLength();
    if (length < static_cast<long>(kMagicSize) || !ReadAt(file, 0, head, kMagicSize) ||
        std::memcmp(head, kMagic, kMagicSize) != 0)
        return 3;
    if (length < static_cast<long>(sizeof head) || version == nullptr ||
        file.Read(head + kMagicSize, kVersionSize) != kVersionSize)
        return 2;
    return std::strncmp(head + kMagicSize, version, kVersionSize) == 0 ? 1 : 2;
}

int CNaviGridMapDataIF::JudgeImageInResPack(const char* name) {
    char pack[32];
    char picture[64];
    if (!SplitName(name, pack, picture)) return 0;
    CVFile file;
    if (!OpenPack(pack, file)) return 1;
    PackHead head;
    switch (head.Read(file, false)) {
        case PackHead::kNoMemory:
            Log(kNoMemory);
            return 0;
        case PackHead::kOk:
            break;
        default:
            Log(kNotFound);
            return 2;
    }
    int64_t dataOffset = 0;
    return head.Find(picture, dataOffset) ? 3 : 2;
}

int CNaviGridMapDataIF::GetGridMapData(const char* name, unsigned int kind, unsigned char** data, unsigned int& size) {
    char pack[32];
    char picture[64];
    if (data == nullptr || !SplitName(name, pack, picture)) return 0;
    char key[sizeof pack + sizeof picture];
    std::strcpy(key, pack);
    std::strcat(key, "&");
    std::strcat(key, picture);
    PictureCache* cache = kind == 1 || kind == 2 ? &m_astCache[kind - 1] : nullptr;

    if (cache != nullptr && cache->pszName != nullptr && std::strcmp(cache->pszName, key) == 0) {
        auto* copy = static_cast<unsigned char*>(NMalloc(cache->unSize, __FILE__, __LINE__));
        if (copy == nullptr) {
            Log(kNoMemory);
            return 0;
        }
        std::memcpy(copy, cache->pData, cache->unSize);
        *data = copy;
        size = cache->unSize;
        return 1;
    }

    CVFile file;
    if (!OpenPack(pack, file)) return 0;
    PackHead head;
    switch (head.Read(file, true)) {
        case PackHead::kOk:
            break;
        case PackHead::kNoData:
            BaseLog::Log(BaseLog::VLOG_ERROR, "Navi Grid Map Data --- No Any Data!");
            return 0;
        case PackHead::kNoMemory:
            Log(kNoMemory);
            return 0;
        default:
            Log(kNotFound);
            return 0;
    }
    int64_t at = 0;
    if (!head.Find(picture, at)) return 0;

    // The picture's head and stream must lie in the file and its size be one
    // the stream can make.
    unsigned char sizes[8];
    if (at + 8 > head.nFileLength || !ReadAt(file, at, sizes, sizeof sizes)) return PackHead::NotFound();
    int64_t unpacked = ReadLE32(sizes);
    int64_t packed = ReadLE32(sizes + 4);
    if (packed > head.nFileLength - at - 8 || unpacked > packed * kMaxInflateRatio) return PackHead::NotFound();

    auto* stream = static_cast<unsigned char*>(NMalloc(static_cast<unsigned int>(packed), __FILE__, __LINE__));
    auto* out = static_cast<unsigned char*>(NMalloc(static_cast<unsigned int>(unpacked), __FILE__, __LINE__));
    if (stream == nullptr || out == nullptr) {
        NFree(stream);
        NFree(out);
        Log(kNoMemory);
        return 0;
    }
    uLongf outLength = static_cast<uLongf>(unpacked);
    bool inflated = file.Read(stream, static_cast<unsigned long>(packed)) == static_cast<unsigned long>(packed) &&
                    uncompress(out, &outLength, stream, static_cast<uLong>(packed)) == Z_OK;
    NFree(stream);
    file.Close();
    if (!inflated) {
        NFree(out);
        size = 0;
        BaseLog::Log(BaseLog::VLOG_ERROR, "Navi Grid Map Data --- Decompress Filed!");
        return 0;
    }
    *data = out;
    size = static_cast<unsigned int>(unpacked);

    if (cache != nullptr) {
        ClearCache(*cache);
        char* keyCopy = CopyText(key);
        auto* bytes = static_cast<unsigned char*>(NMalloc(size, __FILE__, __LINE__));
        if (keyCopy == nullptr || bytes == nullptr) {
            // The caller has the picture; only the cache goes without it.
            NFree(keyCopy);
            NFree(bytes);
            Log(kNoMemory);
            return 1;
        }
        std::memcpy(bytes, out, size);
        cache->pszName = keyCopy;
        cache->pData = bytes;
        cache->unSize = size;
    }
    return 1;
}

void CNaviGridMapDataIF::Release(unsigned char* data) { NFree(data); }
