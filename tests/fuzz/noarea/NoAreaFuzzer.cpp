// Feeds fuzzed bytes to the lookup as the application's PhoneNo.dat asset
// and looks up a fixed set of numbers (mobile and fixed-line keys that reach
// every city of the generator's sample table) and the file version.
#include <android/asset_manager_folder.h>
#include <android/log.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "AreaLookup.h"
#include "DataFile.h"

// The lookup's trace lines would flood the fuzzer's output: drop them here.
extern "C" int __android_log_write(int, const char*, const char*) { return 0; }
extern "C" int __android_log_vprint(int, const char*, const char*, va_list) { return 0; }
extern "C" int __android_log_print(int, const char*, const char*, ...) { return 0; }

namespace {

std::string g_dir;
std::string g_assetPath;
AAssetManager* g_assets = nullptr;

void removeFiles() {
    std::remove(g_assetPath.c_str());
    rmdir(g_dir.c_str());
}

const char* const kNumbers[] = {
    "13800100000", "13912345678",   "15851230000", "15920000000",    "13902500000",
    "0755123",     "01012345678",   "0512",        "+8613800100000", "1795113912345678",
    "17951075512", "0085212345678", "1391234p567", "0999123",        "18612340000",
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/noarea-fuzz-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    g_dir = dir;
    g_assetPath = g_dir + "/PhoneNo.dat";
    std::atexit(removeFiles);
    g_assets = vi_asset_manager_for_folder(dir);
    // No external copy: the fuzzed asset is always the file in use.
    setenv("EXTERNAL_STORAGE", (std::string(dir) + "/no-sdcard").c_str(), 1);
    unsetenv("EXTERNAL_STORAGE_2");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(g_assetPath.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    gAssetManager = g_assets;
    char area[64];
    for (const char* number : kNumbers) getAreaByNum(area, sizeof area, number);
    getFileVersion();
    gAssetManager = nullptr;
    return 0;
}
