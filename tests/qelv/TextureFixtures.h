// Builders of the texture data the engine's texture tests load: legacy PVR
// files (44- and 52-byte headers), KTX 1.1 files, TGA images, ETC1 and
// PVRTC blocks. Everything is made here, byte by byte, from the published
// layouts.
#ifndef QELV_TESTS_TEXTURE_FIXTURES_H
#define QELV_TESTS_TEXTURE_FIXTURES_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace qelvtest {

inline void put32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void set32(std::vector<uint8_t>* out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Legacy PVR pixel types and header flags.
enum : uint32_t {
    kPvrtc2 = 0x18,
    kPvrtc4 = 0x19,
    kPvrRgba4444 = 0x10,
    kPvrRgba8888 = 0x12,
    kPvrRgb565 = 0x13,
    kPvrRgb555 = 0x14,
    kPvrRgb888 = 0x15,
    kPvrBgra8888 = 0x1A,
    kPvrEtc1 = 0x36,
    kPvrMipMaps = 0x100,
    kPvrTwiddled = 0x200,
    kPvrCubeMap = 0x1000,
};

struct PvrSpec {
    uint32_t headerSize = 52;
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t mipCount = 0;
    uint32_t flags = kPvrRgba8888;
    uint32_t bitCount = 32;
    uint32_t surfaces = 1;        // 52-byte header only
    int64_t dataSize = -1;        // -1: the pixels' size divided by the surfaces
    std::vector<uint8_t> pixels;  // every surface, one after the other
};

inline std::vector<uint8_t> makePvr(const PvrSpec& s) {
    std::vector<uint8_t> out;
    put32(&out, s.headerSize);
    put32(&out, s.height);
    put32(&out, s.width);
    put32(&out, s.mipCount);
    put32(&out, s.flags);
    uint32_t surfaces = s.surfaces ? s.surfaces : ((s.flags & kPvrCubeMap) ? 6u : 1u);
    put32(&out,
          s.dataSize >= 0 ? static_cast<uint32_t>(s.dataSize) : static_cast<uint32_t>(s.pixels.size() / surfaces));
    put32(&out, s.bitCount);
    for (int i = 0; i < 4; ++i) put32(&out, 0);  // masks
    if (s.headerSize == 52) {
        out.push_back('P');
        out.push_back('V');
        out.push_back('R');
        out.push_back('!');
        put32(&out, s.surfaces);
    }
    out.insert(out.end(), s.pixels.begin(), s.pixels.end());
    return out;
}

// An ETC1 block repeated count times.
inline std::vector<uint8_t> etcBlocks(const uint8_t block[8], size_t count) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; ++i) out.insert(out.end(), block, block + 8);
    return out;
}

// Differential-mode ETC1 blocks with all texel indices 0: white, and the
// flat normal (128, 128, 255).
const uint8_t kEtcWhite[8] = {0xF8, 0xF8, 0xF8, 0x02, 0x00, 0x00, 0x00, 0x00};
const uint8_t kEtcFlatNormal[8] = {0x78, 0x78, 0xF8, 0x26, 0x00, 0x00, 0x00, 0x00};

// Bytes of an ETC1 or PVRTC mip chain of `levels` levels from w x h, with
// the loader's block minimum.
inline size_t chainBytes(uint32_t w, uint32_t h, uint32_t levels, uint32_t minW, uint32_t minH, uint32_t bits) {
    size_t total = 0;
    for (uint32_t l = 0; l < levels; ++l) {
        total += static_cast<size_t>(w > minW ? w : minW) * (h > minH ? h : minH) * bits / 8;
        w = w / 2 > 0 ? w / 2 : 1;
        h = h / 2 > 0 ? h / 2 : 1;
    }
    return total;
}

// PVRTC blocks: a 32-bit modulation word and a 32-bit colour word.
inline void pvrtcBlock(std::vector<uint8_t>* out, uint32_t modulation, uint32_t colour) {
    put32(out, modulation);
    put32(out, colour);
}
// Opaque colour A (RGB 5-5-4) in bits 1-15 and opaque colour B (RGB 5-5-5)
// in bits 16-31, with the modulation mode bit.
inline uint32_t pvrtcOpaque(uint32_t ar, uint32_t ag, uint32_t ab4, uint32_t br, uint32_t bg, uint32_t bb,
                            uint32_t modeBit = 0) {
    uint32_t a = 0x8000u | (ar << 10) | (ag << 5) | (ab4 << 1) | modeBit;
    uint32_t b = 0x8000u | (br << 10) | (bg << 5) | bb;
    return a | (b << 16);
}

// An 8 x 8 PVRTC4 texture with three smaller mip levels (the loader's
// 8 x 8 block minimum for each), every block the same.
inline PvrSpec pvrtc4MipChain(uint32_t modulation, uint32_t colour) {
    PvrSpec s;
    s.width = s.height = 8;
    s.mipCount = 3;
    s.flags = kPvrtc4 | kPvrMipMaps;
    s.bitCount = 4;
    const size_t blocks = chainBytes(8, 8, 4, 8, 8, 4) / 8;
    for (size_t i = 0; i < blocks; ++i) pvrtcBlock(&s.pixels, modulation, colour);
    return s;
}

struct KtxLevel {
    // One image per face; each is stored with its imageSize and padding.
    std::vector<std::vector<uint8_t>> faces;
    int64_t imageSize = -1;  // -1: the size of the first face
};

struct KtxSpec {
    uint32_t glType = 0x1401;    // GL_UNSIGNED_BYTE
    uint32_t glFormat = 0x1908;  // GL_RGBA
    uint32_t glInternalFormat = 0x1908;
    uint32_t glBaseInternalFormat = 0x1908;
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t faces = 1;
    std::vector<uint8_t> keyValue;
    std::vector<KtxLevel> levels;
    int64_t levelCount = -1;  // -1: levels.size()
    bool badIdentifier = false;
};

inline std::vector<uint8_t> makeKtx(const KtxSpec& s) {
    std::vector<uint8_t> out = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    if (s.badIdentifier) out[5] = '2';
    put32(&out, 0x04030201);  // endianness
    put32(&out, s.glType);
    put32(&out, 1);  // glTypeSize
    put32(&out, s.glFormat);
    put32(&out, s.glInternalFormat);
    put32(&out, s.glBaseInternalFormat);
    put32(&out, s.width);
    put32(&out, s.height);
    put32(&out, 0);  // depth
    put32(&out, 0);  // array elements
    put32(&out, s.faces);
    put32(&out, s.levelCount >= 0 ? static_cast<uint32_t>(s.levelCount) : static_cast<uint32_t>(s.levels.size()));
    put32(&out, static_cast<uint32_t>(s.keyValue.size()));
    out.insert(out.end(), s.keyValue.begin(), s.keyValue.end());
    for (const KtxLevel& level : s.levels) {
        size_t size = level.imageSize >= 0 ? static_cast<size_t>(level.imageSize) : level.faces[0].size();
        put32(&out, static_cast<uint32_t>(size));
        for (const std::vector<uint8_t>& face : level.faces) {
            out.insert(out.end(), face.begin(), face.end());
            while (out.size() % 4) out.push_back(0);
        }
    }
    return out;
}

// An uncompressed true-colour TGA: 18-byte header, no identification
// field, no colour map, pixels bottom-up as stored.
inline std::vector<uint8_t> makeTga(uint16_t width, uint16_t height, uint8_t bitsPerPixel,
                                    const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> out(18, 0);
    out[2] = 2;  // uncompressed true colour
    out[12] = static_cast<uint8_t>(width);
    out[13] = static_cast<uint8_t>(width >> 8);
    out[14] = static_cast<uint8_t>(height);
    out[15] = static_cast<uint8_t>(height >> 8);
    out[16] = bitsPerPixel;
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

inline bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace qelvtest

#endif
