// Feeds fuzzed bytes to the KTX header and size check that the loader runs
// before any GL call, then, for data the check passes, copies every level's
// faces the way the loader does before an upload.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "QelvTextureLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QelvTextureLimits limits = {256, 128};
    QelvKTXInfo info;
    if (QelvKTX_Check(data, size, &limits, &info) != QELV_TEXCHECK_OK) return 0;
    uint64_t offset = 64 + static_cast<uint64_t>(info.keyValueBytes);
    std::vector<uint8_t> image;
    for (uint32_t level = 0; level < info.levels; ++level) {
        uint32_t imageSize;
        std::memcpy(&imageSize, data + offset, 4);
        const uint64_t padded = (static_cast<uint64_t>(imageSize) + 3) & ~static_cast<uint64_t>(3);
        for (uint32_t face = 0; face < info.faces; ++face) {
            image.assign(data + offset + 4 + face * padded, data + offset + 4 + face * padded + imageSize);
        }
        offset += 4 + info.faces * padded;
    }
    return 0;
}
