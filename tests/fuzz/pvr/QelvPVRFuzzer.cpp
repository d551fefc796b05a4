// Feeds fuzzed bytes to the PVR header and size check that the loader runs
// before any GL call, then, for data the check passes, reads every level
// the way the upload would: PVRTC levels through the software decoder,
// ETC1 levels through the ETC1 decoder (which reads what the GL would be
// handed), uncompressed levels byte by byte. Reading past the input would
// show the check's arithmetic wrong.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "QelvTextureDecompress.h"
#include "QelvTextureLoader.h"

namespace {

uint32_t maxU(uint32_t a, uint32_t b) { return a > b ? a : b; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the loader's options; the rest is the file.
    const int allow = data[0] & 1;
    const int skip = (data[0] >> 1) & 3;
    const uint8_t* file = data + 1;
    const uint64_t length = size - 1;
    const QelvTextureLimits limits = {256, 128};
    QelvPVRInfo info;
    if (QelvPVR_Check(file, length, 0, allow, skip, &limits, &info) != QELV_TEXCHECK_OK) return 0;
    const uint32_t type = info.pixelType;
    const bool pvrtc2 = type == 0x0C || type == 0x18, pvrtc4 = type == 0x0D || type == 0x19, etc = type == 0x36;
    std::vector<uint8_t> out;
    for (uint32_t s = 0; s < info.surfaces; ++s) {
        const uint8_t* src = file + info.headerSize + static_cast<size_t>(s) * info.dataSize;
        uint32_t w = info.width, h = info.height;
        for (uint32_t level = 0; level < info.levels; ++level) {
            uint64_t advance;
            if (pvrtc2 || pvrtc4 || etc) {
                const uint32_t mw = pvrtc2 ? 16 : (pvrtc4 ? 8 : 4), mh = etc ? 4 : 8;
                advance = static_cast<uint64_t>(maxU(w, mw)) * maxU(h, mh) * info.bitCount / 8;
            } else {
                advance = (static_cast<uint64_t>(w) * h * info.bitCount + 7) / 8;
            }
            if (level >= static_cast<uint32_t>(skip)) {
                out.assign(static_cast<size_t>(w) * h * 4, 0);
                if (pvrtc2 || pvrtc4) {
                    QelvDecompressPVRTC(src, pvrtc2 ? 1 : 0, static_cast<int>(w), static_cast<int>(h), out.data());
                } else if (etc) {
                    QelvDecompressETC(src, static_cast<int>(w), static_cast<int>(h), out.data(), 0);
                } else {
                    volatile uint8_t sum = 0;
                    for (uint64_t i = 0; i < advance; ++i) sum = static_cast<uint8_t>(sum + src[i]);
                }
            }
            src += advance;
            w = w / 2 > 0 ? w / 2 : 1;
            h = h / 2 > 0 ? h / 2 : 1;
        }
    }
    return 0;
}
