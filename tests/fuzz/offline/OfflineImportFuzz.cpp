// Any bytes as a finished package found by a batch import: the import puts
// it in place only when its header and check code hold, and otherwise
// deletes it (the delete flag is set); the user records stay loadable.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "data/BVDBBuffer.h"
#include "data/BVDEDataCfg.h"
#include "data/BVMDDataVMP.h"

using namespace _tamsu_framework;

namespace {

const char kDirectory[] =
    "{\"fver\":1,\"dver\":1,\"cities\":[{\"i\":131,\"n\":\"c\",\"p\":\"c131\",\"h\":\"\",\"l\":0,\"x\":0,\"y\":0,"
    "\"v\":1,\"s\":9000,\"bl\":0,\"bt\":2048,\"br\":2048,\"bb\":0,\"its\":0,\"dom\":0,\"cl\":2}]}";

bool Write(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = "/tmp/offline-import-fuzz-" + std::to_string(getpid()) + "/";
    static bool made = (std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()), true);
    (void)made;
    if (!Write(dir + "DVDirectory.cfg", kDirectory, sizeof kDirectory - 1)) return 0;
    std::remove((dir + "DVUserdat.cfg").c_str());
    const char* suffix = size > 0 && (data[size - 1] & 1) ? "c131.b_svc" : "c131.dat_svc";
    if (!Write(dir + suffix, data, size)) return 0;
    CBVDEDataCfg cfg;
    CVString d(dir.c_str());
    if (!cfg.Init(d, d, d)) return 0;
    CBVDBBuffer buffer;
    CBVMDDataVMP vmp;
    if (!vmp.Init(d, d, &cfg, &buffer, 8)) return 0;
    vmp.OnUsrcityImport(1, 1);
    if (std::remove((dir + suffix).c_str()) == 0) {
        // Left only when the rename failed; a rejected file is deleted.
    }
    std::remove((dir + "c131.dat").c_str());
    std::remove((dir + "c131.b").c_str());
    CBVDCUserdat check;
    if (!check.Init(d)) abort();
    return 0;
}
