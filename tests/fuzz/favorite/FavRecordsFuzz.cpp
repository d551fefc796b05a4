// The readers of older favourite records over fuzzed bytes: every reader
// takes the whole input (so a read past its end shows), the bundle forms are
// made, and a route read in the old layout is written in the current one
// into a buffer of exactly the size it asks for. The first byte picks the
// reader.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/favorite/FavRecords.h"

using namespace _tamsu_framework;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    const uint8_t pick = data[0] % 6;
    std::vector<char> bytes(data + 1, data + size);
    const char* p = bytes.data();
    const int n = static_cast<int>(bytes.size());
    CVBundle out;
    switch (pick) {
        case 0: {
            tagFavPoiInfo r;
            if (r.ReadGen(p, n) == tagFavPoiInfo::kSize) r.GetGenBundle(out);
            break;
        }
        case 1: {
            tagFavNode r;
            if (r.Read(p, n) == tagFavNode::kSize) r.GetBundle(out);
            break;
        }
        case 2: {
            tagFavPassNode r;
            if (r.Read(p, n) == tagFavPassNode::kSize) r.GetBundle(out);
            break;
        }
        case 3: {
            tagFavPassNodeList r;
            if (r.Read(p, n) == tagFavPassNodeList::kSize) r.GetBundle(out);
            if (out.GetBundleArray(CVString("wp")) != nullptr &&
                out.GetBundleArray(CVString("wp"))->GetSize() > tagFavPassNodeList::kSlots) {
                __builtin_trap();
            }
            break;
        }
        case 4: {
            tagFavPathInfo r;
            if (r.ReadGen(p, n) == tagFavPathInfo::kSize) r.GetGenBundle(out);
            break;
        }
        default: {
            tagFavPathInfo r;
            if (r.ReadOld(p, n) != tagFavPathInfo::kOldSize) break;
            if (r.GetSizeOld() > n + 1) __builtin_trap();
            std::vector<char> rewritten(static_cast<size_t>(r.GetSize()));
            if (r.Write(rewritten.data(), r.GetSize()) != r.GetSize()) __builtin_trap();
            tagFavPathInfo again;
            if (again.ReadGen(rewritten.data(), r.GetSize()) != tagFavPathInfo::kSize) __builtin_trap();
            again.GetGenBundle(out);
            break;
        }
    }
    return 0;
}
