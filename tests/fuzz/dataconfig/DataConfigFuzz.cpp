// Any bytes as "DVStreet.cfg", as a downloaded "DVStreet.cfg_svc" and as
// "DVWifilog.cfg": loading never crashes; a loaded street list answers its
// searches and queries with records of its own; a download replaces the file
// in use only when it loads; the Wi-Fi list saves and reloads what it holds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/BVDCStreetCfg.h"
#include "vos/VCMMap.h"

using namespace _tamsu_framework;

namespace {

std::string Dir() {
    static std::string dir = [] {
        const char* root = std::getenv("VI_TEST_OUTPUT");
        std::string d = std::string(root != nullptr ? root : "/tmp") + "/fuzz_dataconfig_XXXXXX";
        if (mkdtemp(&d[0]) == nullptr) std::abort();
        return d + "/";
    }();
    return dir;
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

std::string Read(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return "<absent>";
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (_tamsu_vi::CVCMMap::GlobalInit(), true);
    (void)ready;
    const std::string dir = Dir();
    const CVString cdir(dir.c_str());
    const std::string live = dir + "DVStreet.cfg";
    std::remove((live + "_svc").c_str());

    Write(live, data, size);
    CBVDCStreetCfg cfg;
    if (cfg.Init(cdir)) {
        const CVArray<CBVDCStreetCfgRecord>* all = cfg.Find(CVString(""));
        if (all->GetSize() != cfg.GetSize()) std::abort();
        cfg.Find(CVString("a"));
        CVRect view(-100000000, 100000000, 100000000, -100000000);
        CVArray<CBVDCStreetCfgRecord*> found;
        if (cfg.Query(12, &view, found) != (found.GetSize() > 0 ? 1 : 0)) std::abort();
        for (int i = 0; i < found.GetSize(); ++i) {
            if (cfg.GetAt(found[i]->m_nId) == nullptr) std::abort();
        }
    }

    // The same bytes as a download over a valid file in use.
    static const char kGood[] = "{\"fver\":1,\"dver\":2,\"cities\":[]}";
    Write(live, reinterpret_cast<const uint8_t*>(kGood), sizeof kGood - 1);
    CBVDCStreetCfg current;
    if (current.Init(cdir) != 1) std::abort();
    Write(live + "_svc", data, size);
    int taken = current.Update();
    const std::string after = Read(live);
    if (!taken && after != kGood) std::abort();
    if (taken && size > 1 && after != std::string(reinterpret_cast<const char*>(data), size)) std::abort();

    Write(dir + "DVWifilog.cfg", data, size);
    CBVDCWifilog log;
    if (log.Init(cdir)) {
        int before = log.GetSize();
        if (log.Save() != 1) std::abort();
        CBVDCWifilog again;
        if (again.Init(cdir) != 1 || again.GetSize() != before) std::abort();
    }
    return 0;
}
