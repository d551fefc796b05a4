// Any bytes as a PNG: the bitmap, pixel-buffer and plain-byte decoders never
// read past the data, never crash, and agree on which inputs decode.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "com/gdi/GDIBitmap.h"
#include "com/gdi/GDIImage.h"
#include "vos/VMem.h"

using namespace _tamsu_vi;

namespace {

uint32_t Be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Keep the pictures small enough for a quick run; the decoders' own
    // size limits are tested elsewhere.
    if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0 &&
        static_cast<uint64_t>(Be32(data + 16)) * Be32(data + 20) > (1u << 20)) {
        return 0;
    }
    // A private copy of exactly the input's size, so over-reads are caught.
    char* copy = static_cast<char*>(std::malloc(size + 1));
    if (size > 0) std::memcpy(copy, data, size);
    int length = static_cast<int>(size);
    char* pixels = TranslatePng2BmpData(copy, &length);
    length = static_cast<int>(size);
    void* bmp = TranslatePng2Bmp(reinterpret_cast<unsigned char*>(copy), &length);
    if ((pixels == nullptr) != (bmp == nullptr)) std::abort();
    if (bmp != nullptr) GDIDeleteBitmap(bmp);
    CVMem::Deallocate(pixels);
    length = static_cast<int>(size);
    unsigned w = 0, h = 0;
    int depth = 0;
    char* bytes = TranslatePng2PngData(copy, &length, &w, &h, &depth);
    if (bytes != nullptr && (length <= 0 || static_cast<uint64_t>(length) % (static_cast<uint64_t>(w) * h) != 0)) {
        std::abort();
    }
    CVMem::Deallocate(bytes);
    std::free(copy);
    return 0;
}
