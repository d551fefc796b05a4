// The block file cache's readers of its index and data files. The input is
// either both files as they are ([4-byte index length][index][data]), or,
// when it starts with 0, a few values stored by the cache itself and then
// damaged by the input's patches, which reaches the deeper checks sooner.
// Every start must end in misses or an empty store, without a crash or a
// hang, and the cache must stay usable.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/GridDataFileCache.h"
#include "vos/VMem.h"

using namespace _tamsu_framework;

namespace {

std::string g_idx, g_dat;

void WriteFile(const std::string& path, const uint8_t* data, size_t n) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    if (n > 0) std::fwrite(data, 1, n, f);
    std::fclose(f);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

bool Put(CGridDataFileCache& c, const char* key, size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i);
    tagMemIndex value{};
    value.pData = v.data();
    value.nLength = static_cast<int32_t>(n);
    CVString k(key);
    return c.AddGridMemData(k, &value) == 1;
}

void ReadAll(CGridDataFileCache& c) {
    CVArray<CVString> keys;
    c.GetGridKey(keys);
    for (int i = 0; i < keys.GetSize(); ++i) {
        tagMemIndex* e = c.AskForGridMemData(keys[i]);
        if (e == nullptr) continue;
        _tamsu_vi::CVMem::Deallocate(e->pData);
        e->pData = nullptr;
    }
}

void Exercise() {
    CVString idx(g_idx.c_str()), dat(g_dat.c_str());
    CGridDataFileCache c;
    if (!c.InitGridDataCache(idx, dat, 4, 64 * 2048)) return;
    ReadAll(c);
    Put(c, "n1", 3000, 1);
    Put(c, "n2", 100, 2);
    ReadAll(c);
    CVString gone("n1");
    c.RemoveAtGridData(gone);
    c.UnInitGridDataCache();
    if (!c.InitGridDataCache(idx, dat, 4, 64 * 2048)) return;
    ReadAll(c);
    c.UnInitGridDataCache();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/fuzz-gridcache-XXXXXX";
    if (mkdtemp(dir) == nullptr) return 0;
    g_idx = std::string(dir) + "/g.idx";
    g_dat = std::string(dir) + "/g.dat";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || g_idx.empty()) return 0;
    if (data[0] == 0) {
        std::remove(g_idx.c_str());
        std::remove(g_dat.c_str());
        {
            CVString idx(g_idx.c_str()), dat(g_dat.c_str());
            CGridDataFileCache c;
            if (!c.InitGridDataCache(idx, dat, 4, 64 * 2048)) return 0;
            Put(c, "a", 1 + data[1] * 24u, 11);
            Put(c, "b", 1 + data[2] * 24u, 22);
            Put(c, "c", 1 + data[3] * 24u, 33);
            CVString b("b");
            c.RemoveAtGridData(b);
        }
        std::vector<uint8_t> idx = ReadFile(g_idx), dat = ReadFile(g_dat);
        // Patches of four bytes: file, two offset bytes, value.
        for (size_t at = 4; at + 4 <= size; at += 4) {
            std::vector<uint8_t>& file = (data[at] & 1) ? dat : idx;
            if (file.empty()) continue;
            size_t offset = (data[at + 1] | data[at + 2] << 8 | (data[at] >> 1) << 16) % file.size();
            file[offset] = data[at + 3];
        }
        WriteFile(g_idx, idx.data(), idx.size());
        WriteFile(g_dat, dat.data(), dat.size());
    } else {
        uint32_t idxLen = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
        size_t rest = size - 4;
        size_t n = idxLen < rest ? idxLen : rest;
        WriteFile(g_idx, data + 4, n);
        WriteFile(g_dat, data + 4 + n, rest - n);
    }
    Exercise();
    return 0;
}
