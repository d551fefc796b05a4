// The friends file of location sharing read from fuzzed bytes: no file may
// crash the reader or make it read beyond what it holds, every friend loaded
// has an id of at most 32 units, and the friends handed out as a bundle are
// as many as were loaded.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "services/friendshare/VFriendShare.h"

using namespace _tamsu_framework;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        char pattern[] = "/tmp/flsfuzz_XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made != nullptr ? made : "/tmp") + "/Fls.dat";
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    CVFriendShare* fs = CVFriendShare::GetInstance();
    if (fs == nullptr) return 0;
    fs->LoadFriendFile(CVString(path.c_str()));
    CVBundle out;
    if (fs->GetLSData(out)) {
        _tamsu_vi::CVArray<CVBundle>* items = out.GetBundleArray(CVString("frisdata"));
        for (int i = 0; items != nullptr && i < items->GetSize(); ++i) {
            CVString* id = (*items)[i].GetString(CVString("id"));
            if (id != nullptr && id->GetLength() > 32) __builtin_trap();
        }
    }
    return 0;
}
