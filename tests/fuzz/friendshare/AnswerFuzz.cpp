// Location-sharing answers over fuzzed bodies, taken as they arrive (Base64
// text) and, from the first byte's low bit, as the Base64 of the input, so
// that the JSON reader sees fuzzed JSON too: no answer may crash the parser,
// a failure always names an error, and the lists and friends stay readable.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "com/util/spatial/SpatialUtil.h"
#include "services/friendshare/VFriendShare.h"

using namespace _tamsu_framework;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    CVFriendShare* fs = CVFriendShare::GetInstance();
    if (fs == nullptr) return 0;
    std::vector<char> body;
    if (data[0] & 1) {
        std::vector<char> text(data + 1, data + size);
        text.push_back('\0');
        body.resize((size + 2) / 3 * 4 + 1);
        _tamsu_vi::encode(body.data(), text.data());
        body.resize(std::strlen(body.data()));
    } else {
        body.assign(data + 1, data + size);
    }
    int type = 0, error = 0;
    if (!fs->ParseAnswer(body.data(), static_cast<int>(body.size()), type, error) && error == 0) __builtin_trap();
    CVBundle out;
    fs->GetLSData(out);
    fs->GetLSShareData(out);
    fs->GetLSFSTData(out);
    fs->GetLSWKey();
    return 0;
}
