// Files over C streams.
#include "vos/VFile.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>

#include "vos/VCMMap.h"
#include "vos/VException.h"
#include "vos/VMem.h"

namespace _tamsu_vi {

namespace {

const char kModule[] = "vi/vos/vsi/VFile";
// Byte sizes of the UTF-8 buffers: a converted path that needs more than this becomes the empty
// path, which every caller tests with name[0] == 0.
const int kPathBytes = 256;
const int kDirPathBytes = 512;

void Report(const char* text, int line) {
    CVException::SetLastError(text, kModule, __FILE__, static_cast<unsigned>(line));
}

// The platform form of a path: separators made "/", UTF-8 in buf. A path that
// does not fit becomes the empty path, which the platform refuses.
void ToPlatform(const unsigned short* path, int len, char* buf, int size) {
    // Cleared first so that every early return below leaves the empty path behind.
    buf[0] = 0;
    if (path == nullptr || len <= 0) return;
    // Converted in place, without a copy that could fail for want of memory
    // and turn an existing file into an absent one: a backslash is one byte
    // in UTF-8 and never part of another character's bytes.
    int n = CVCMMap::UnicodeToUtf8(path, static_cast<unsigned>(len), buf, size);
    // A non-positive count from the conversion is treated as failure and leaves the empty path.
    if (n <= 0) {
        buf[0] = 0;
        return;
    }
    // The loop stops at the converted count, the buffer size or the first terminator, whichever
    // comes first, so it never reads past either one.
    for (int i = 0; i < n && i < size && buf[i] != 0; ++i) {
        if (buf[i] == '\\') buf[i] = '/';
    }
}

void ToPlatform(const unsigned short* path, char* buf, int size) {
    ToPlatform(path, path == nullptr ? 0 : static_cast<int>(wcslen(path)), buf, size);
}

// Appends "/" when the text does not end with one; false when it would not fit.
bool EnsureSlash(char* buf, int size) {
    // Room is needed for the slash and the terminator: with size 10 and n 8, 8 + 2 > 10 is false,
    // and the bytes at 8 and 9 are written.
    size_t n = std::strlen(buf);
    if (n > 0 && buf[n - 1] == '/') return true;
    if (n + 2 > static_cast<size_t>(size)) return false;
    buf[n] = '/';
    buf[n + 1] = 0;
    return true;
}

}  // namespace

CVFile::CVFile() : m_hHandle(nullptr), m_nFlags(0) {}

CVFile::~CVFile() {
    if (m_hHandle != nullptr) Close();
}

void CVFile::InitFileSystem() {}

void CVFile::UnInitFileSystem() {}

int CVFile::Open(const CVString& path, unsigned long flags) {
    // Any earlier stream is closed first, so one object holds at most one stream.
    if (m_hHandle != nullptr) Close();
    char name[kPathBytes];
    ToPlatform(path.GetBuffer(0), path.GetLength(), name, sizeof name);
    const char* mode;
    // The low three bits choose the mode: 1 is "rb"; 2 or 4 is read-write, where bit 0x1000
    // selects "w+b" (create or truncate) and otherwise "r+b" (the file must exist). For example
    // 0x1004 gives "w+b"; any other value is reported and then also opened with "w+b".
    switch (flags & 7) {
        case 1:
            mode = "rb";
            break;
        case 2:
        case 4:
            mode = (flags & 0x1000) ? "w+b" : "r+b";
            break;
        default:
            Report("invalid share mode", __LINE__);
            mode = "w+b";
            break;
    }
    // An empty converted path never reaches fopen and is reported like a failed open.
    FILE* f = name[0] != 0 ? std::fopen(name, mode) : nullptr;
    if (f == nullptr) {
        CVString text("m_hHandle is invalid");
        text += path;
        CVException::SetLastError(text, kModule, __FILE__, __LINE__);
        return 0;
    }
    std::fseek(f, 0, SEEK_SET);
    m_hHandle = f;
    // Kept so that SetLength can refuse a file opened with exactly flag value 1.
    m_nFlags = flags;
    return 1;
}

int CVFile::IsOpened() const { return m_hHandle != nullptr ? 1 : 0; }

int CVFile::Close() {
    if (m_hHandle == nullptr) return 0;
    // The stream is gone after fclose whatever it answers, so the handle is
    // forgotten either way; a failure is still answered.
    int rc = std::fclose(m_hHandle);
    m_hHandle = nullptr;
    m_nFlags = 0;
    return rc;
}

// fread may return fewer than n bytes at end of file or on error; a null buffer is reported only
// when there is an open stream and n is non-zero.
unsigned long CVFile::Read(void* buf, unsigned long n) {
    if (m_hHandle == nullptr || n == 0) return 0;
    if (buf == nullptr) {
        Report("pBuffer is null", __LINE__);
        return 0;
    }
    return static_cast<unsigned long>(std::fread(buf, 1, n, m_hHandle));
}

unsigned long CVFile::Write(const void* buf, unsigned long n) {
    if (m_hHandle == nullptr || n == 0) return 0;
    if (buf == nullptr) {
        Report("pBuffer is null", __LINE__);
        return 0;
    }
    return static_cast<unsigned long>(std::fwrite(buf, 1, n, m_hHandle));
}

int CVFile::Flush() {
    if (m_hHandle == nullptr) return 0;
    return std::fflush(m_hHandle);
}

int CVFile::SeekToBegin() {
    if (m_hHandle == nullptr) return 0;
    return std::fseek(m_hHandle, 0, SEEK_SET);
}

// The result of fseek is not checked; the answer is ftell's position, which equals the length in
// bytes when the seek succeeds.
long CVFile::SeekToEnd() {
    if (m_hHandle == nullptr) return 0;
    std::fseek(m_hHandle, 0, SEEK_END);
    return std::ftell(m_hHandle);
}

long CVFile::Seek(long offset, VFileSeekPosition origin) {
    if (m_hHandle == nullptr) return -1;
    // Any origin other than current or end counts from the start of the file.
    int whence = origin == VFileSeekCurrent ? SEEK_CUR : origin == VFileSeekEnd ? SEEK_END : SEEK_SET;
    if (std::fseek(m_hHandle, offset, whence) != 0) return -1;
    return std::ftell(m_hHandle);
}

long CVFile::GetPosition() const {
    if (m_hHandle == nullptr) return 0;
    return std::ftell(m_hHandle);
}

// The length is measured by seeking to the end and then restoring the saved position, so the
// caller's position is unchanged.
long CVFile::GetLength() const {
    if (m_hHandle == nullptr) return 0;
    long pos = std::ftell(m_hHandle);
    std::fseek(m_hHandle, 0, SEEK_END);
    long len = std::ftell(m_hHandle);
    std::fseek(m_hHandle, pos, SEEK_SET);
    return len;
}

int CVFile::SetLength(unsigned long n) {
    if (m_hHandle == nullptr) {
        Report("m_hHandle is null", __LINE__);
        return 0;
    }
    long len = GetLength();
    // The length can only grow: with a current length of 100, n = 100 is refused, and n = 150
    // appends 50 zero bytes.
    if (len < 0 || n <= static_cast<unsigned long>(len)) {
        Report("dwNewLen is less than GetLength()", __LINE__);
        return 0;
    }
    if (m_nFlags == 1) {
        Report("file is only read", __LINE__);
        return 0;
    }
    unsigned long remaining = n - static_cast<unsigned long>(len);
    std::fseek(m_hHandle, 0, SEEK_END);
    while (remaining > 0) {
        // Padding is written in pieces of at most kPadChunk, which bounds the memory used per
        // piece; a short write returns 0 and leaves the file partly extended.
        unsigned long piece = remaining < kPadChunk ? remaining : kPadChunk;
        void* block = CVMem::Allocate(piece, __FILE__, __LINE__);
        if (block == nullptr) {
            Report("cannot allocate", __LINE__);
            return 0;
        }
        // The padding is zeros, never what the heap happened to hold.
        std::memset(block, 0, piece);
        size_t written = std::fwrite(block, 1, piece, m_hHandle);
        CVMem::Deallocate(block);
        if (written != piece) return 0;
        remaining -= piece;
    }
    return 1;
}

int CVFile::GetTimeStamp(const CVString& path, tagVTime* changed, tagVTime* modified, tagVTime* accessed) {
    char name[kPathBytes];
    ToPlatform(path.GetBuffer(0), path.GetLength(), name, sizeof name);
    struct stat st;
    if (name[0] == 0 || stat(name, &st) != 0) return 0;
    // Each output pointer is optional; the stat seconds are converted as UTC.
    if (changed != nullptr) VTime_GetTimeByUTCSecs(static_cast<unsigned long>(st.st_ctime), changed);
    if (modified != nullptr) VTime_GetTimeByUTCSecs(static_cast<unsigned long>(st.st_mtime), modified);
    if (accessed != nullptr) VTime_GetTimeByUTCSecs(static_cast<unsigned long>(st.st_atime), accessed);
    return 1;
}

int CVFile::Rename(const unsigned short* from, const unsigned short* to) {
    char a[kPathBytes];
    char b[kPathBytes];
    ToPlatform(from, a, sizeof a);
    ToPlatform(to, b, sizeof b);
    if (a[0] == 0 || b[0] == 0) return 0;
    return std::rename(a, b) == 0 ? 1 : 0;
}

int CVFile::Remove(const unsigned short* path) {
    char name[kPathBytes];
    ToPlatform(path, name, sizeof name);
    if (name[0] == 0) return 0;
    return std::remove(name) == 0 ? 1 : 0;
}

int CVFile::CreateDirectory(const unsigned short* path) {
    // The converted text is limited to kPathBytes, which leaves two spare bytes in name for the
    // slash that EnsureSlash adds.
    if (path == nullptr || wcslen(path) > 256) return 0;
    char name[kPathBytes + 2];
    ToPlatform(path, name, kPathBytes);
    if (name[0] == 0 || !EnsureSlash(name, sizeof name)) return 0;
    // The walk starts at the second byte, so the leading slash of an absolute path is not taken as
    // an empty component. Each prefix is cut at its slash, created with mode 0755 when absent, and
    // the slash is put back. For example, "a/b/c" becomes "a/b/c/" and creates "a", then "a/b",
    // then "a/b/c".
    for (char* p = name + 1; *p != 0; ++p) {
        if (*p != '/') continue;
        *p = 0;
        bool ok = access(name, F_OK) == 0 || mkdir(name, 0755) == 0;
        *p = '/';
        if (!ok) return 0;
    }
    return 1;
}

int CVFile::IsFileExist(const unsigned short* path) {
    if (path == nullptr || path[0] == 0) return 0;
    char name[kPathBytes];
    ToPlatform(path, name, sizeof name);
    if (name[0] == 0) return 0;
    return access(name, F_OK) == 0 ? 1 : 0;
}

int CVFile::IsDirectoryExist(const unsigned short* path) {
    if (path == nullptr || wcslen(path) > 256) return 0;
    char name[kPathBytes + 2];
    ToPlatform(path, name, kPathBytes);
    // Because of the trailing slash, a path that names a regular file does not resolve, so only
    // directories answer 1.
    if (!EnsureSlash(name, sizeof name)) return 0;
    return access(name, F_OK) == 0 ? 1 : 0;
}

int CVFile::GetDir(const CVString& dir, const CVString& suffix, CVArray<CVString, CVString&>& out) {
    // out must start empty, since the return value is the number of names added to it.
    if (dir.GetLength() >= 256 || suffix.GetLength() >= 32 || out.GetSize() != 0) {
        Report("params illegal", __LINE__);
        return 0;
    }
    char name[kDirPathBytes + 2];
    ToPlatform(dir.GetBuffer(0), dir.GetLength(), name, kDirPathBytes);
    if (!EnsureSlash(name, sizeof name)) return 0;
    // The filter holds a leading dot, up to 32 UTF-16 units at 3 UTF-8 bytes each, and a
    // terminator; a suffix given without a dot gets one, so "txt" becomes ".txt".
    char filter[2 + 32 * 3 + 1] = {0};
    if (!suffix.IsEmpty()) {
        char utf8[32 * 3 + 1] = {0};
        CVCMMap::UnicodeToUtf8(suffix, utf8, sizeof utf8);
        if (utf8[0] != '.') std::strcpy(filter, ".");
        std::strcat(filter, utf8);
    }
    size_t filterLen = std::strlen(filter);
    DIR* d = opendir(name);
    if (d == nullptr) return 0;
    for (dirent* e; (e = readdir(d)) != nullptr;) {
        const char* entry = e->d_name;
        // Any name starting with ".." is skipped, not only the parent entry.
        if (std::strcmp(entry, ".") == 0 || std::strncmp(entry, "..", 2) == 0) continue;
        size_t len = std::strlen(entry);
        // The suffix is compared with the tail of the name: for "a.txt" (5 bytes) and ".txt" (4
        // bytes), bytes 1 to 4 are compared.
        if (filterLen > 0 && (len < filterLen || std::memcmp(entry + len - filterLen, filter, filterLen) != 0))
            continue;
        // Names are added in the order readdir gives them, without sorting.
        CVString item = CVCMMap::Utf8ToUnicode(entry, static_cast<unsigned>(len));
        out.Add(item);
    }
    closedir(d);
    return out.GetSize();
}

int CVFile::GetDir(const CVString& dir, CVArray<CVString, CVString&>& out) {
    // An empty suffix leaves the filter empty, so every entry is listed.
    CVString none;
    return GetDir(dir, none, out);
}

}  // namespace _tamsu_vi
