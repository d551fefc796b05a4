// PVRTC (version 1) and ETC1 decoding into RGBA 8888.
#include "QelvTextureDecompress.h"

#include <cstring>

namespace {

// ---- PVRTC ----
//
// An image is a grid of 8-byte blocks (4x4 texels at 4 bpp, 8x4 at 2 bpp),
// at least 2 x 2 of them, stored in Morton order. A block holds a 32-bit
// modulation word and a 32-bit colour word with two low-precision colours
// A and B. Each colour plane is rebuilt at full size by bilinear
// interpolation between the centres of the four blocks around a texel, and
// the texel's modulation value mixes the two planes. Decoding goes by the
// regions between four block centres: every texel of such a region needs
// the same four blocks, which are unpacked once for it.

// A colour as the format holds it: 5 bits of red, green and blue and 4 of
// alpha.
struct Colour5554 {
    int c[4];  // r, g, b, a
};

struct PvrtcBlock {
    Colour5554 a;
    Colour5554 b;
    // Modulation per texel, row-major within the block (4 or 8 wide). At
    // 4 bpp the final weight (0, 3, 5, 8; punch-through: 0, 4, 14, 8 where
    // 14 is weight 4 with alpha 0). At 2 bpp the raw 2-bit value of stored
    // texels (direct mode: 0 or 3).
    uint8_t value[32];
    // 2 bpp only: 0 direct, 1 interpolated from four neighbours, 2 from the
    // horizontal pair, 3 from the vertical pair.
    uint8_t mode;
};

constexpr int kPunchThrough = 10;

uint32_t readLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Colour A: bits 1-15 of the colour word (bit 0 is the modulation mode).
// Opaque (bit 15): RGB 5-5-4; translucent: ARGB 3-4-4-3.
Colour5554 colourA(uint32_t w) {
    Colour5554 k;
    if (w & 0x8000u) {
        uint32_t b4 = (w >> 1) & 0xFu;
        k.c[0] = static_cast<int>((w >> 10) & 0x1Fu);
        k.c[1] = static_cast<int>((w >> 5) & 0x1Fu);
        k.c[2] = static_cast<int>((b4 << 1) | (b4 >> 3));
        k.c[3] = 0xF;
    } else {
        uint32_t r4 = (w >> 8) & 0xFu, g4 = (w >> 4) & 0xFu, b3 = (w >> 1) & 0x7u;
        k.c[0] = static_cast<int>((r4 << 1) | (r4 >> 3));
        k.c[1] = static_cast<int>((g4 << 1) | (g4 >> 3));
        k.c[2] = static_cast<int>((b3 << 2) | (b3 >> 1));
        k.c[3] = static_cast<int>(((w >> 12) & 0x7u) << 1);
    }
    return k;
}

// Colour B: bits 16-31. Opaque (bit 31): RGB 5-5-5; translucent: ARGB 3-4-4-4.
Colour5554 colourB(uint32_t w) {
    Colour5554 k;
    if (w & 0x80000000u) {
        k.c[0] = static_cast<int>((w >> 26) & 0x1Fu);
        k.c[1] = static_cast<int>((w >> 21) & 0x1Fu);
        k.c[2] = static_cast<int>((w >> 16) & 0x1Fu);
        k.c[3] = 0xF;
    } else {
        uint32_t r4 = (w >> 24) & 0xFu, g4 = (w >> 20) & 0xFu, b4 = (w >> 16) & 0xFu;
        k.c[0] = static_cast<int>((r4 << 1) | (r4 >> 3));
        k.c[1] = static_cast<int>((g4 << 1) | (g4 >> 3));
        k.c[2] = static_cast<int>((b4 << 1) | (b4 >> 3));
        k.c[3] = static_cast<int>(((w >> 28) & 0x7u) << 1);
    }
    return k;
}

void unpackBlock(const uint8_t* src, bool twoBit, PvrtcBlock* out) {
    uint32_t mod = readLe32(src);
    uint32_t col = readLe32(src + 4);
    out->a = colourA(col);
    out->b = colourB(col);
    out->mode = 0;
    std::memset(out->value, 0, sizeof(out->value));
    const bool modeBit = (col & 1u) != 0;
    if (!twoBit) {
        static const uint8_t kStandard[4] = {0, 3, 5, 8};
        static const uint8_t kPunch[4] = {0, 4, 4 + kPunchThrough, 8};
        const uint8_t* table = modeBit ? kPunch : kStandard;
        for (int i = 0; i < 16; ++i) {
            out->value[i] = table[mod & 3u];
            mod >>= 2;
        }
        return;
    }
    if (!modeBit) {
        // One bit per texel: weight 0 or 8 (raw value 0 or 3).
        for (int i = 0; i < 32; ++i) {
            out->value[i] = (mod & 1u) ? 3 : 0;
            mod >>= 1;
        }
        return;
    }
    // Two bits for every other texel (a checkerboard); the low bit of the
    // first stored texel chooses how the others are filled, and when it is
    // set the low bit of the centre texel (bits 20-21) chooses between the
    // horizontal and the vertical pair. Those flag bits then read as copies
    // of their texel's high bit.
    uint8_t mode = 1;
    if (mod & 1u) {
        mode = (mod & (1u << 20)) ? 3 : 2;
        if (mod & (1u << 21)) {
            mod |= (1u << 20);
        } else {
            mod &= ~(1u << 20);
        }
    }
    if (mod & 2u) {
        mod |= 1u;
    } else {
        mod &= ~1u;
    }
    out->mode = mode;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            if (((x ^ y) & 1) == 0) {
                out->value[y * 8 + x] = static_cast<uint8_t>(mod & 3u);
                mod >>= 2;
            }
        }
    }
}

// Block index of block (x, y) in Morton order: y on the even bits, x on
// the odd bits, as far as the smaller dimension goes; the rest of the
// coordinate along the larger dimension above them.
uint32_t twiddle(uint32_t blocksX, uint32_t blocksY, uint32_t x, uint32_t y) {
    uint32_t minDim = blocksX < blocksY ? blocksX : blocksY;
    uint32_t result = 0;
    uint32_t bit = 1;
    uint32_t shift = 0;
    while (bit < minDim) {
        if (y & bit) result |= 1u << (2 * shift);
        if (x & bit) result |= 1u << (2 * shift + 1);
        bit <<= 1;
        ++shift;
    }
    uint32_t rest = (blocksX < blocksY ? y : x) >> shift;
    return result | (rest << (2 * shift));
}

const uint8_t kModWeights[4] = {0, 3, 5, 8};

// Decodes the region between the centres of blocks p (top left), q (top
// right), r (bottom left) and s (bottom right): blockW x 4 texels starting
// half a block right of and below p's origin.
void decodeRegion(const PvrtcBlock& p, const PvrtcBlock& q, const PvrtcBlock& r, const PvrtcBlock& s, bool twoBit,
                  uint32_t originX, uint32_t originY, uint32_t paddedW, uint32_t paddedH, int width, int height,
                  uint8_t* output) {
    const int bw = twoBit ? 8 : 4;
    const int half = bw / 2;
    // Modulation of the four blocks side by side: 2bw x 8 texels.
    uint8_t value[8][16];
    uint8_t mode[8][16];
    const PvrtcBlock* quad[4] = {&p, &q, &r, &s};
    for (int k = 0; k < 4; ++k) {
        const int ox = (k & 1) ? bw : 0;
        const int oy = (k & 2) ? 4 : 0;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < bw; ++x) {
                value[oy + y][ox + x] = quad[k]->value[y * bw + x];
                mode[oy + y][ox + x] = quad[k]->mode;
            }
        }
    }
    const int weightShift = twoBit ? 1 : 0;  // 4 bw is 16 or 32
    for (int y = 0; y < 4; ++y) {
        const uint32_t gy = (originY + static_cast<uint32_t>(y)) % paddedH;
        if (gy >= static_cast<uint32_t>(height)) continue;
        for (int x = 0; x < bw; ++x) {
            const uint32_t gx = (originX + static_cast<uint32_t>(x)) % paddedW;
            if (gx >= static_cast<uint32_t>(width)) continue;
            const int wp = (bw - x) * (4 - y), wq = x * (4 - y), wr = (bw - x) * y, ws = x * y;
            int colA[4], colB[4];
            for (int c = 0; c < 4; ++c) {
                int va = p.a.c[c] * wp + q.a.c[c] * wq + r.a.c[c] * wr + s.a.c[c] * ws;
                int vb = p.b.c[c] * wp + q.b.c[c] * wq + r.b.c[c] * wr + s.b.c[c] * ws;
                // The sum carries 4 extra bits (5 at 2 bpp); widening 5 bits to 8
                // (and alpha from 4) by bit replication folds into two shifts.
                if (c < 3) {
                    colA[c] = (va >> (6 + weightShift)) + (va >> (1 + weightShift));
                    colB[c] = (vb >> (6 + weightShift)) + (vb >> (1 + weightShift));
                } else {
                    colA[c] = (va >> (4 + weightShift)) + (va >> weightShift);
                    colB[c] = (vb >> (4 + weightShift)) + (vb >> weightShift);
                }
            }
            const int lx = x + half, ly = y + 2;
            int m;
            bool punch = false;
            if (!twoBit) {
                m = value[ly][lx];
                if (m > kPunchThrough) {
                    m -= kPunchThrough;
                    punch = true;
                }
            } else if (mode[ly][lx] == 0 || ((lx ^ ly) & 1) == 0) {
                m = kModWeights[value[ly][lx]];
            } else if (mode[ly][lx] == 1) {
                m = (kModWeights[value[ly - 1][lx]] + kModWeights[value[ly + 1][lx]] + kModWeights[value[ly][lx - 1]] +
                     kModWeights[value[ly][lx + 1]] + 2) /
                    4;
            } else if (mode[ly][lx] == 2) {
                m = (kModWeights[value[ly][lx - 1]] + kModWeights[value[ly][lx + 1]] + 1) / 2;
            } else {
                m = (kModWeights[value[ly - 1][lx]] + kModWeights[value[ly + 1][lx]] + 1) / 2;
            }
            uint8_t* out = output + (static_cast<size_t>(gy) * static_cast<size_t>(width) + gx) * 4u;
            for (int c = 0; c < 4; ++c) out[c] = static_cast<uint8_t>((colA[c] * (8 - m) + colB[c] * m) / 8);
            if (punch) out[3] = 0;
        }
    }
}

// ---- ETC1 ----

const int kEtcModifiers[8][4] = {
    {2, 8, -2, -8},     {5, 17, -5, -17},   {9, 29, -9, -29},     {13, 42, -13, -42},
    {18, 60, -18, -60}, {24, 80, -24, -80}, {33, 106, -33, -106}, {47, 183, -47, -183},
};

uint8_t clampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

int extend4(int v) { return (v << 4) | v; }
int extend5(int v) { return (v << 3) | (v >> 2); }

// Decodes one 8-byte block into 16 RGBA texels, row-major.
void decodeEtcBlock(const uint8_t* b, uint8_t out[64]) {
    int base[2][3];
    if (b[3] & 2) {
        // Differential: a 5-bit colour and a signed 3-bit difference.
        for (int c = 0; c < 3; ++c) {
            int v = b[c] >> 3;
            int d = b[c] & 7;
            if (d >= 4) d -= 8;
            base[0][c] = extend5(v);
            base[1][c] = extend5((v + d) & 0x1F);
        }
    } else {
        for (int c = 0; c < 3; ++c) {
            base[0][c] = extend4(b[c] >> 4);
            base[1][c] = extend4(b[c] & 0xF);
        }
    }
    const int table[2] = {b[3] >> 5, (b[3] >> 2) & 7};
    const bool flip = (b[3] & 1) != 0;
    const uint32_t msb = (static_cast<uint32_t>(b[4]) << 8) | b[5];
    const uint32_t lsb = (static_cast<uint32_t>(b[6]) << 8) | b[7];
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) {
            const int i = x * 4 + y;  // texels are numbered down the columns
            const int sub = flip ? (y >= 2) : (x >= 2);
            const int index = static_cast<int>((((msb >> i) & 1u) << 1) | ((lsb >> i) & 1u));
            const int modifier = kEtcModifiers[table[sub]][index];
            uint8_t* t = out + (y * 4 + x) * 4;
            for (int c = 0; c < 3; ++c) t[c] = clampByte(base[sub][c] + modifier);
            t[3] = 255;
        }
    }
}

}  // namespace

extern "C" {

uint32_t QelvPVRTC_ImageSize(int twoBitMode, uint32_t width, uint32_t height) {
    uint32_t bx = (twoBitMode ? width / 8 : width / 4);
    uint32_t by = height / 4;
    if (bx < 2) bx = 2;
    if (by < 2) by = 2;
    return bx * by * 8u;
}

void QelvDecompressPVRTC(const void* source, int twoBitMode, int width, int height, uint8_t* output) {
    if (height < 1 || width < 1 || !source || !output) return;
    const bool twoBit = twoBitMode != 0;
    const uint32_t bw = twoBit ? 8 : 4;
    uint32_t blocksX = static_cast<uint32_t>(width) / bw;
    uint32_t blocksY = static_cast<uint32_t>(height) / 4;
    if (blocksX < 2) blocksX = 2;
    if (blocksY < 2) blocksY = 2;
    const uint32_t paddedW = blocksX * bw;
    const uint32_t paddedH = blocksY * 4;
    const uint8_t* src = static_cast<const uint8_t*>(source);

    for (uint32_t by = 0; by < blocksY; ++by) {
        const uint32_t by1 = (by + 1) % blocksY;
        PvrtcBlock left[2], right[2];
        unpackBlock(src + static_cast<size_t>(twiddle(blocksX, blocksY, 0, by)) * 8u, twoBit, &left[0]);
        unpackBlock(src + static_cast<size_t>(twiddle(blocksX, blocksY, 0, by1)) * 8u, twoBit, &left[1]);
        for (uint32_t bx = 0; bx < blocksX; ++bx) {
            const uint32_t bx1 = (bx + 1) % blocksX;
            unpackBlock(src + static_cast<size_t>(twiddle(blocksX, blocksY, bx1, by)) * 8u, twoBit, &right[0]);
            unpackBlock(src + static_cast<size_t>(twiddle(blocksX, blocksY, bx1, by1)) * 8u, twoBit, &right[1]);
            decodeRegion(left[0], right[0], left[1], right[1], twoBit, bx * bw + bw / 2, by * 4 + 2, paddedW, paddedH,
                         width, height, output);
            left[0] = right[0];
            left[1] = right[1];
        }
    }
}

int QelvDecompressETC(const void* source, int width, int height, uint8_t* output, int) {
    if (width < 1 || height < 1 || !source || !output) return 0;
    const uint8_t* src = static_cast<const uint8_t*>(source);
    const int blocksX = (width + 3) / 4;
    const int blocksY = (height + 3) / 4;
    uint8_t block[64];
    for (int by = 0; by < blocksY; ++by) {
        for (int bx = 0; bx < blocksX; ++bx) {
            decodeEtcBlock(src, block);
            src += 8;
            // Edge blocks are clipped to the image.
            const int cols = width - bx * 4 < 4 ? width - bx * 4 : 4;
            const int rows = height - by * 4 < 4 ? height - by * 4 : 4;
            for (int y = 0; y < rows; ++y) {
                uint8_t* dst = output + ((static_cast<size_t>(by) * 4 + y) * static_cast<size_t>(width) + bx * 4) * 4u;
                std::memcpy(dst, block + y * 16, static_cast<size_t>(cols) * 4u);
            }
        }
    }
    return blocksX * blocksY * 8;
}

int util_number_is_power_2(uint32_t n) { return (n != 0 && ((n - 1) & n) == 0) ? 1 : 0; }

}  // extern "C"
