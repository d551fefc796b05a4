// Reading and replacing configuration files.
#include "data/BVDCFileText.h"

#include <cstdio>
#include <cstring>

#include "com/util/MD5.h"
#include "vos/VCMMap.h"
#include "vos/VFile.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::CVFile;
using _tamsu_vi::CVMem;

namespace {
// The 16 MiB cap, 16 << 20 = 16,777,216 bytes. ReadConfigFile refuses larger files and
// Utf8ConfigText refuses larger input, which also keeps the length within the unsigned cast used
// for the conversion.
const long kMaxConfigBytes = 16L << 20;
}  // namespace

// The outputs are reset before any check, so every answer other than kRead leaves bytes null and
// length zero, and the caller has no block to free.
ConfigFileState ReadConfigFile(const CVString& path, char*& bytes, unsigned long& length) {
    bytes = nullptr;
    length = 0;
    if (!CVFile::IsFileExist(path)) return ConfigFileState::kAbsent;
    CVFile file;
    if (!file.Open(path, 1)) return ConfigFileState::kUnreadable;
    long size = file.GetLength();
    // An empty or one-byte file is closed before it is removed, so the remove does not act on a
    // file this object still holds open. Deleting it means the next call reports kAbsent.
    if (size <= 1) {
        file.Close();
        CVFile::Remove(path);
        return ConfigFileState::kTooShort;
    }
    if (size > kMaxConfigBytes) return ConfigFileState::kUnreadable;
    // One byte more than the file, for the zero written after the data, so the block can be parsed
    // as a C string.
    char* data = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(size) + 1, __FILE__, __LINE__));
    if (data == nullptr) return ConfigFileState::kUnreadable;
    // A short read counts as unreadable, and the block is freed so the outputs stay null and zero.
    if (file.Read(data, static_cast<unsigned long>(size)) != static_cast<unsigned long>(size)) {
        CVMem::Deallocate(data);
        return ConfigFileState::kUnreadable;
    }
    data[size] = 0;
    bytes = data;
    length = static_cast<unsigned long>(size);
    return ConfigFileState::kRead;
}

char* Utf8ConfigText(const char* bytes, unsigned long length) {
    // Null, empty and over-cap input answer null before any conversion. The cap guarantees that
    // the narrowing to unsigned below loses nothing.
    if (bytes == nullptr || length == 0 || length > static_cast<unsigned long>(kMaxConfigBytes)) return nullptr;
    unsigned count = 0;
    return _tamsu_vi::CVCMMap::Utf8ToAnsic(bytes, static_cast<unsigned>(length), count);
}

int ReplaceFile(const CVString& path, const char* bytes, unsigned long length) {
    CVString temp = path + "_tmp";
    // An empty temp name means the concatenation produced nothing. No temporary file is opened
    // then.
    if (path.IsEmpty() || temp.IsEmpty()) return 0;
    CVFile file;
    if (!file.Open(temp, 0x1000 | 2)) return 0;
    // Flush and Close are called first and their results are ANDed in afterwards, so a failed
    // write still closes the handle before the temporary file is removed.
    bool ok = file.Write(bytes, length) == length;
    ok = file.Flush() == 0 && ok;
    ok = file.Close() == 0 && ok;
    // Any failed step removes the temporary file and leaves path untouched. Only a full write
    // reaches the rename, which replaces path in one step.
    if (!ok || !CVFile::Rename(temp, path)) {
        CVFile::Remove(temp);
        return 0;
    }
    return 1;
}

bool ConfigFilePath(const CVString& dir, const char* name, CVString& path) {
    path = dir + name;
    // The lengths must add up. For example, a 20-unit dir plus "DVStreet.cfg" (12) must give 32
    // units. A shorter result means the concatenation lost units.
    const size_t expected = static_cast<size_t>(dir.GetLength()) + std::strlen(name);
    if (dir.IsEmpty() || static_cast<size_t>(path.GetLength()) != expected) {
        path.Empty();
        return false;
    }
    return true;
}

bool KeepDirectory(const CVString& dir, CVString& kept) {
    kept = dir;
    // The copy must match dir in both length and content. Otherwise it is discarded, so no
    // shortened directory is kept.
    if (kept.GetLength() == dir.GetLength() && kept.Compare(dir) == 0) return true;
    kept.Empty();
    return false;
}

bool CopyConfigText(const char* text, CVString& value) {
    value.Empty();
    // A null or empty text is not an error: value stays empty and the answer is true.
    if (text == nullptr || text[0] == 0) return true;
    const size_t length = std::strlen(text);
    // The cap keeps length + 1 within int for the capacity below.
    if (length > 0x7FFFFFF0u) return false;
    // Converted here rather than by the string's constructor, so that the
    // units it must hold are known (codes without a mapping are dropped).
    const int capacity = static_cast<int>(length) + 1;
    unsigned short* units = _tamsu_vi::VNew<unsigned short>(capacity, __FILE__, __LINE__);
    if (units == nullptr) return false;
    // At most capacity - 1 units are written, which leaves room for the zero at units[n]. n is the
    // count of units produced.
    const int n = _tamsu_vi::CVCMMap::MultiByteToWideChar(0, text, static_cast<int>(length), units, capacity - 1);
    units[n] = 0;
    int held = 0;
    while (held < n && units[held] != 0) ++held;
    value = units;
    _tamsu_vi::VDelete(units);
    return value.GetLength() == held;
}

namespace {

// Feeds count bytes of the open file from offset into the digest.
bool DigestRange(CVFile& file, long offset, long count, _tamsu_vi::MD5& md5, _tamsu_vi::MD5_CTX& context,
                 unsigned char* chunk, long chunkSize) {
    // Seeks once, then reads in pieces of at most chunkSize. For example, 204,800 bytes in
    // 65,536-byte chunks is three full chunks plus 8,192 bytes. Any short read fails the whole
    // digest.
    if (file.Seek(offset, _tamsu_vi::VFileSeekBegin) < 0) return false;
    while (count > 0) {
        const long n = count < chunkSize ? count : chunkSize;
        if (file.Read(chunk, static_cast<unsigned long>(n)) != static_cast<unsigned long>(n)) return false;
        md5.MD5Update(&context, chunk, static_cast<unsigned int>(n));
        count -= n;
    }
    return true;
}

}  // namespace

int FileCheckCode(const CVString& path, long start, char (&hex)[33], long wholeLimit) {
    const long kSample = 204800;
    const long kChunk = 64L << 10;
    hex[0] = 0;
    CVFile file;
    if (start < 0 || !file.Open(path, 1)) return 0;
    const long length = file.GetLength();
    // A start beyond the end fails. A start equal to the length digests zero bytes.
    if (length < start) return 0;
    unsigned char* chunk = static_cast<unsigned char*>(CVMem::Allocate(kChunk, __FILE__, __LINE__));
    if (chunk == nullptr) return 0;
    _tamsu_vi::MD5 md5;
    _tamsu_vi::MD5_CTX context;
    md5.MD5Init(&context);
    bool ok;
    // For example, with length 3,000,000, start 0 and the default limit, the samples begin at 0,
    // 1,500,000 and 2,795,200. Passing the largest long as wholeLimit always takes the whole
    // branch.
    if (length - start <= wholeLimit) {
        ok = DigestRange(file, start, length - start, md5, context, chunk, kChunk);
    } else {
        ok = DigestRange(file, start, kSample, md5, context, chunk, kChunk) &&
             DigestRange(file, length / 2, kSample, md5, context, chunk, kChunk) &&
             DigestRange(file, length - kSample, kSample, md5, context, chunk, kChunk);
    }
    // The chunk is freed before the result is checked, so every path after the allocation frees
    // it.
    CVMem::Deallocate(chunk);
    if (!ok) return 0;
    unsigned char digest[16];
    md5.MD5Final(digest, &context);
    // Each call writes two hex digits and a zero, which the next call overwrites. The last call
    // leaves the terminator at hex[32].
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return 1;
}

// Searched as units: a text searched for would be copied first, and a copy
// that found no memory would find nothing.
const unsigned short kParent[] = {'.', '.', 0};

// The ".." check uses the static unit array kParent, so the search needs no converted copy of a
// text.
bool IsPlainFileName(const CVString& name) {
    return name.Find('/') < 0 && name.Find('\\') < 0 && name.Find(kParent) < 0;
}

}  // namespace _tamsu_framework
