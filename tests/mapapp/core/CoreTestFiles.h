// Files and text for the map framework core's tests: a fresh folder per test
// under the build's test output, whole-file reads and writes, 32-bit
// little-endian patches (to damage stores on purpose), and engine strings.
#ifndef VI_TESTS_MAPAPP_CORE_CORETESTFILES_H
#define VI_TESTS_MAPAPP_CORE_CORETESTFILES_H

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vos/VString.h"

namespace coretest {

inline _tamsu_vi::CVString S(const char* text) { return _tamsu_vi::CVString(text); }
inline _tamsu_vi::CVString S(const std::string& text) { return _tamsu_vi::CVString(text.c_str()); }
inline _tamsu_vi::CVString U(const char16_t* text) {
    return _tamsu_vi::CVString(reinterpret_cast<const unsigned short*>(text));
}
inline std::u16string Units(const _tamsu_vi::CVString& s) {
    const unsigned short* p = s.GetBuffer(0);
    return p == nullptr ? std::u16string() : std::u16string(reinterpret_cast<const char16_t*>(p), s.GetLength());
}

// A fresh empty folder, removed with everything in it when the object goes.
class TempDir {
public:
    explicit TempDir(const char* tag) {
        const char* base = std::getenv("VI_TEST_OUTPUT");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/" + tag + "-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        if (mkdtemp(buf.data()) != nullptr) path_ = buf.data();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // The folder with a trailing "/", as stores take their path.
    std::string Path() const { return path_ + "/"; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline long FileSize(const std::string& path) {
    std::error_code ec;
    auto n = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<long>(n);
}

inline int32_t GetLE32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}

inline void PutLE32(std::vector<uint8_t>& b, size_t at, int32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// Writes v at byte offset at of the file.
inline void PatchLE32(const std::string& path, size_t at, int32_t v) {
    std::vector<uint8_t> b = ReadAll(path);
    PutLE32(b, at, v);
    WriteAll(path, b);
}

// Bytes of a value, distinct per seed so that a value holding another's bytes
// shows.
inline std::vector<uint8_t> Value(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed * 31 + i * 7 + (i >> 8));
    return v;
}

}  // namespace coretest

#endif  // VI_TESTS_MAPAPP_CORE_CORETESTFILES_H
