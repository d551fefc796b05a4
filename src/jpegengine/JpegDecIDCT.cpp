/*
 * Turns one block of dequantized coefficients into 8-bit samples at full, half, quarter or eighth
 * size, writing rows into out at a stride of 8. The 8x8 and 4x4 versions run a column pass into
 * the int32 workspace, then a row pass into out. The 2x2 and 1x1 versions read only the
 * lowest-frequency coefficients and use no workspace. Each sample is descaled by a right shift and
 * looked up in the range table.
 */
#include "JpegDecIDCT.h"

namespace {

// All arithmetic wraps at 32 bits (unsigned), and every right shift is an
// arithmetic shift of the two's-complement value, as on the target.
using u32 = uint32_t;
inline u32 sra(u32 x, int n) { return static_cast<u32>(static_cast<int32_t>(x) >> n); }
// The shifted value plus 640 is taken modulo 1024 as the index, so any 32-bit result lands inside
// the 1024-entry table; v = 25600 with n = 8 gives 100 and index 740, and -1 gives index 639.
inline uint8_t sample(const uint8_t* range, u32 v, int n) { return range[(sra(v, n) + 640u) & 1023u]; }

// The AAN 8-point butterfly.
inline void step8(u32 x0, u32 x1, u32 x2, u32 x3, u32 x4, u32 x5, u32 x6, u32 x7, u32* y) {
    const u32 t10 = x0 + x4;
    const u32 t11 = x0 - x4;
    const u32 t13 = x2 + x6;
    // 362/256 is about 1.414, the square root of two in 8-bit fixed point; each product is shifted
    // back by 8 right away, so every value stays at the input scale.
    const u32 t12 = sra((x2 - x6) * 362u, 8) - t13;
    const u32 e0 = t10 + t13;
    const u32 e3 = t10 - t13;
    const u32 e1 = t11 + t12;
    const u32 e2 = t11 - t12;
    const u32 z13 = x5 + x3;
    const u32 z10 = x5 - x3;
    const u32 z11 = x1 + x7;
    const u32 z12 = x1 - x7;
    const u32 o7 = z11 + z13;
    const u32 o6 = sra(473u * z12 - 196u * z10, 8) - o7;
    const u32 o5 = sra((z11 - z13) * 362u, 8) - o6;
    const u32 o4 = o5 + sra(0u - 196u * z12 - 473u * z10, 8);
    y[0] = e0 + o7;
    y[1] = e1 + o6;
    y[2] = e2 + o5;
    y[3] = e3 - o4;
    y[4] = e3 + o4;
    y[5] = e2 - o5;
    y[6] = e1 - o6;
    y[7] = e0 - o7;
}

// Pair sums of the 8-point step with x4 to x7 zero: y0 + y1, y2 + y3, y4 + y5, y6 + y7.
inline void step4(u32 x0, u32 x1, u32 x2, u32 x3, u32* p) {
    // With x4 to x7 zero, only the sums of adjacent output pairs are built, never the eight
    // outputs themselves; the caller scales each sum down to the pair's average.
    const u32 t12 = sra(x2 * 362u, 8) - x2;
    const u32 e1 = x0 + t12;
    const u32 o7 = x1 + x3;
    const u32 o6 = sra((x1 - x3) * 473u + x3 * 669u, 8) - o7;
    const u32 d = sra(x1 * 277u - (x1 - x3) * 473u, 8);
    const u32 a = (2u * x0 - x2) - t12;
    p[0] = o7 + x2 + x0 + e1 + o6;
    p[1] = a - d;
    p[2] = a + d;
    p[3] = (x2 + x0) - o7 + e1 - o6;
}

}  // namespace

int32_t hlq_jio_JpegDecIDCTFunc8x8_idct(uint8_t* out, int32_t* ws, const int32_t* in, const uint8_t* range) {
    const u32* c = reinterpret_cast<const u32*>(in);
    u32* w = reinterpret_cast<u32*>(ws);
    u32 y[8];
    // A column or row whose AC inputs are all zero gives its DC input at every
    // output of the butterfly; taking that directly gives identical results.
    for (int col = 0; col < 8; ++col) {
        if ((c[8 + col] | c[16 + col] | c[24 + col] | c[32 + col] | c[40 + col] | c[48 + col] | c[56 + col]) == 0) {
            for (int k = 0; k < 8; ++k) w[8 * k + col] = c[col];
            continue;
        }
        step8(c[col], c[8 + col], c[16 + col], c[24 + col], c[32 + col], c[40 + col], c[48 + col], c[56 + col], y);
        for (int k = 0; k < 8; ++k) w[8 * k + col] = y[k];
    }
    for (int row = 0; row < 8; ++row) {
        const u32* r = w + 8 * row;
        uint8_t* o = out + 8 * row;
        if ((r[1] | r[2] | r[3] | r[4] | r[5] | r[6] | r[7]) == 0) {
            const uint8_t v = sample(range, r[0], 8);
            for (int k = 0; k < 8; ++k) o[k] = v;
            continue;
        }
        step8(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], y);
        for (int k = 0; k < 8; ++k) o[k] = sample(range, y[k], 8);
    }
    return 0;
}

int32_t hlq_jio_JpegDecIDCTFunc4x4_idct(uint8_t* out, int32_t* ws, const int32_t* in, const uint8_t* range) {
    const u32* c = reinterpret_cast<const u32*>(in);
    u32* w = reinterpret_cast<u32*>(ws);
    u32 p[4];
    for (int col = 0; col < 4; ++col) {
        step4(c[col], c[8 + col], c[16 + col], c[24 + col], p);
        // The shift by 1 turns each pair sum into an average. A DC-only input of 256 gives p[0] =
        // 512 here and stores 256; the row pass then gives 512 again.
        for (int k = 0; k < 4; ++k) w[8 * k + col] = sra(p[k], 1);
    }
    for (int row = 0; row < 4; ++row) {
        const u32* r = w + 8 * row;
        step4(r[0], r[1], r[2], r[3], p);
        uint8_t* o = out + 8 * row;
        // The shift by 9 is the usual 8-bit descale plus 1 for the row pair's average; the traced
        // 512 becomes 1, the same sample the 8x8 path gives for DC 256.
        for (int k = 0; k < 4; ++k) o[k] = sample(range, p[k], 9);
    }
    return 0;
}

int32_t hlq_jio_JpegDecIDCTFunc2x2_idct(uint8_t* out, int32_t*, const int32_t* in, const uint8_t* range) {
    const u32 x00 = static_cast<u32>(in[0]);
    const u32 x01 = static_cast<u32>(in[1]);
    const u32 x10 = static_cast<u32>(in[8]);
    const u32 x11 = static_cast<u32>(in[9]);
    // Only coefficients 0, 1, 8 and 9 are used; the columns are combined first and then the rows.
    const u32 b0 = sra(x10 * 669u, 10);
    const u32 w00 = x00 + b0;
    const u32 w10 = x00 - b0;
    const u32 b1 = sra(x11 * 669u, 10);
    const u32 w01 = x01 + b1;
    const u32 w11 = x01 - b1;
    const u32 c0 = sra(w01 * 669u, 10);
    // The four samples go to positions 0, 1, 8 and 9, so they follow the same stride-8 layout as
    // the larger transforms.
    out[0] = sample(range, w00 + c0, 8);
    out[1] = sample(range, w00 - c0, 8);
    const u32 c1 = sra(w11 * 669u, 10);
    out[8] = sample(range, w10 + c1, 8);
    out[9] = sample(range, w10 - c1, 8);
    return 0;
}

int32_t hlq_jio_JpegDecIDCTFunc1x1_idct(uint8_t* out, int32_t*, const int32_t* in, const uint8_t* range) {
    // The whole block is the DC value descaled by 8 bits; in[0] = 256 gives index 641.
    out[0] = sample(range, static_cast<u32>(in[0]), 8);
    return 0;
}
