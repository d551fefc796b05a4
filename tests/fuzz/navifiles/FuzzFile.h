// The navigation file fuzzers hand their input to readers that open files:
// it is written to one file in a directory made once per process.
#ifndef VI_TESTS_FUZZ_NAVIFILES_FUZZFILE_H
#define VI_TESTS_FUZZ_NAVIFILES_FUZZFILE_H

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace navifuzz {

// The directory, with a final "/".
inline const std::string& Dir() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/navifuzz_XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made != nullptr ? made : "/tmp") + "/";
    }();
    return dir;
}

// Writes bytes to Dir() + name; the path, or "" when it cannot.
inline std::string WriteInput(const char* name, const uint8_t* data, size_t size) {
    std::string path = Dir() + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return "";
    bool ok = std::fwrite(data, 1, size, f) == size;
    ok = std::fclose(f) == 0 && ok;
    return ok ? path : "";
}

}  // namespace navifuzz

#endif  // VI_TESTS_FUZZ_NAVIFILES_FUZZFILE_H
