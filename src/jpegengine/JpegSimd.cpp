// Compiled once per vector unit: this file includes itself through the
// per-target machinery, and the part under HWY_ONCE dispatches at run time.
// Every kernel works on 128-bit vectors, which every unit the engine meets
// has (SSE4 and up, NEON), so one body serves all, with the same lane count;
// the 8 x 8 inverse DCT and the encoder's 4:2:0 RGB reader have second bodies
// for units with 256-bit vectors.
// Integer lanes wrap at 32 bits and shift arithmetically, which is what the
// scalar code's unsigned arithmetic and its shifts of signed values compute.
#include "JpegSimd.h"

#include <stdlib.h>
#include <string.h>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "JpegSimd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#ifndef JPEGENGINE_JPEG_SIMD_ZIGZAG
#define JPEGENGINE_JPEG_SIMD_ZIGZAG
#include "JpegTables.h"
namespace hlq_jio_simd {
// Natural-order quantised values and their non-zero mask into zigzag order,
// for units without a permute wide enough for the whole block: the mask
// through one 256-entry table per byte, then only the non-zero values moved.
struct ZigzagMasks {
    uint64_t byByte[8][256];
    uint8_t position[64];  // zigzag position of each natural position
    ZigzagMasks() {
        for (int32_t k = 0; k < 64; ++k) position[hlq_jio_kZigzag[k]] = static_cast<uint8_t>(k);
        for (int32_t j = 0; j < 8; ++j) {
            for (int32_t b = 0; b < 256; ++b) {
                uint64_t m = 0;
                for (int32_t t = 0; t < 8; ++t) {
                    if (b & (1 << t)) m |= uint64_t{1} << position[8 * j + t];
                }
                byByte[j][b] = m;
            }
        }
    }
    // zz receives the coded forms of the non-zero values only; the result is
    // the zigzag mask.
    uint64_t reorder(const int16_t* natural, uint64_t mask, int16_t* zz, int32_t* count) const {
        uint64_t m = 0;
        for (int32_t j = 0; j < 8; ++j) m |= byByte[j][(mask >> (8 * j)) & 0xFF];
        int32_t n = 0;
        for (uint64_t rest = mask; rest; rest &= rest - 1, ++n) {
            const int32_t i = __builtin_ctzll(rest);
            const int32_t v = natural[i];
            const int32_t size = 32 - __builtin_clz(static_cast<uint32_t>(v < 0 ? -v : v));
            zz[position[i]] = static_cast<int16_t>((((v + (v >> 31)) & ((1 << size) - 1))) | (size << 10));
        }
        *count = n;
        return m;
    }
};
const ZigzagMasks kZigzagMasks;
}  // namespace hlq_jio_simd
#endif

HWY_BEFORE_NAMESPACE();
namespace hlq_jio_simd {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
// The one-lane fallback has no 128-bit vectors: it reports no vector unit, so
// the engine runs its scalar code and never calls these.
int32_t Idct8x8(uint8_t*, const int32_t*) { return 0; }
int32_t Idct4x4(uint8_t*, const int32_t*) { return 0; }
void AddWeightedBytes(uint32_t*, const uint8_t*, uint32_t, int32_t) {}
void BilinearMix(uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, const int32_t*, uint32_t,
                 uint32_t, int32_t) {}
int32_t Idct2x2(uint8_t*, const int32_t*) { return 0; }
int32_t Idct8x8Short(uint8_t*, const int32_t*) { return 0; }
void YccRow8(uint8_t*, int32_t, const uint8_t*, const uint8_t*, const uint8_t*, int32_t) {}
void YccMcu(uint8_t*, ptrdiff_t, int32_t, const uint8_t*, int32_t, int32_t, const uint8_t*, const uint8_t*) {}
void RgbPairRows8(int32_t, const uint8_t*, const uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*) {}
void YuvMcu(const hlq_jio_JpegSimdYuvOut*, const uint8_t*, int32_t, int32_t, const uint8_t*, const uint8_t*) {}
void RgbMcu420(int32_t, const uint8_t*, ptrdiff_t, uint8_t*, uint8_t*, uint8_t*) {}
int32_t ForwardDct(int32_t*, const uint8_t*) { return 0; }
uint64_t QuantiseBlock(const int32_t*, const int32_t*, int16_t*, int32_t*) { return 0; }
uint64_t ForwardDctQuantise(const uint8_t*, const int32_t*, int16_t*, int32_t*, int32_t*) { return 0; }
void ForwardDctQuantisePair(const uint8_t*, const uint8_t*, const int32_t*, int16_t*, int32_t*, int32_t*, uint64_t*) {}
#else
using D32 = hn::Full128<int32_t>;
using V32 = hn::Vec<D32>;
using D16 = hn::Full128<int16_t>;
using V16 = hn::Vec<D16>;
using D8 = hn::Full64<uint8_t>;
using V8 = hn::Vec<D8>;

HWY_INLINE V32 K(int32_t v) { return hn::Set(D32(), v); }

// a, b, c, e: four rows of a 4 x 4 tile; afterwards its four columns.
HWY_INLINE void Transpose4(V32& a, V32& b, V32& c, V32& e) {
    const D32 d;
    const V32 t0 = hn::InterleaveLower(d, a, b);  // a0 b0 a1 b1
    const V32 t1 = hn::InterleaveLower(d, c, e);  // c0 e0 c1 e1
    const V32 t2 = hn::InterleaveUpper(d, a, b);  // a2 b2 a3 b3
    const V32 t3 = hn::InterleaveUpper(d, c, e);  // c2 e2 c3 e3
    a = hn::ConcatLowerLower(d, t1, t0);
    b = hn::ConcatUpperUpper(d, t1, t0);
    c = hn::ConcatLowerLower(d, t3, t2);
    e = hn::ConcatUpperUpper(d, t3, t2);
}

// m[k][h]: row k, columns 4h..4h+3 of an 8 x 8 matrix; afterwards the same
// for its transpose.
HWY_INLINE void Transpose8(V32 m[8][2]) {
    Transpose4(m[0][0], m[1][0], m[2][0], m[3][0]);
    Transpose4(m[4][1], m[5][1], m[6][1], m[7][1]);
    Transpose4(m[0][1], m[1][1], m[2][1], m[3][1]);
    Transpose4(m[4][0], m[5][0], m[6][0], m[7][0]);
    for (int i = 0; i < 4; ++i) {
        const V32 t = m[i][1];
        m[i][1] = m[4 + i][0];
        m[4 + i][0] = t;
    }
}

// The butterfly's products in 32-bit lanes, wrapping as the scalar
// transform does: x * 362 >> 8 and (ka a + kb b) >> 8.
struct WideProducts {
    template <class V>
    static HWY_INLINE V Times362(V x) {
        return hn::ShiftRight<8>(x * hn::Set(hn::DFromV<V>(), 362));
    }
    template <int32_t ka, int32_t kb, class V>
    static HWY_INLINE V Pair(V a, V b) {
        const hn::DFromV<V> d;
        return hn::ShiftRight<8>(hn::Set(d, ka) * a + hn::Set(d, kb) * b);
    }
};

// The decoder's AAN butterfly, lane by lane (vectors of any width), its
// products formed by Products (WideProducts, or the 16-bit form below).
template <class Products, class V>
HWY_INLINE void IdctStep(const V* x, V* y) {
    const V t10 = x[0] + x[4];
    const V t11 = x[0] - x[4];
    const V t13 = x[2] + x[6];
    const V t12 = Products::Times362(x[2] - x[6]) - t13;
    const V e0 = t10 + t13;
    const V e3 = t10 - t13;
    const V e1 = t11 + t12;
    const V e2 = t11 - t12;
    const V z13 = x[5] + x[3];
    const V z10 = x[5] - x[3];
    const V z11 = x[1] + x[7];
    const V z12 = x[1] - x[7];
    const V o7 = z11 + z13;
    const V o6 = Products::template Pair<473, -196>(z12, z10) - o7;
    const V o5 = Products::Times362(z11 - z13) - o6;
    const V o4 = o5 + Products::template Pair<-196, -473>(z12, z10);
    y[0] = e0 + o7;
    y[1] = e1 + o6;
    y[2] = e2 + o5;
    y[3] = e3 - o4;
    y[4] = e3 + o4;
    y[5] = e2 - o5;
    y[6] = e1 - o6;
    y[7] = e0 - o7;
}

// Both halves of one pass: m[k][h] in, the butterfly of each lane out.
HWY_INLINE void IdctPass(V32 m[8][2]) {
    for (int h = 0; h < 2; ++h) {
        V32 x[8], y[8];
        for (int k = 0; k < 8; ++k) x[k] = m[k][h];
        IdctStep<WideProducts>(x, y);
        for (int k = 0; k < 8; ++k) m[k][h] = y[k];
    }
}

int32_t Idct8x8(uint8_t* out, const int32_t* in) {
    const D32 d;
    V32 m[8][2];
    for (int k = 0; k < 8; ++k) {
        m[k][0] = hn::LoadU(d, in + 8 * k);
        m[k][1] = hn::LoadU(d, in + 8 * k + 4);
    }
    IdctPass(m);  // columns: lanes are columns
    Transpose8(m);
    IdctPass(m);  // rows: lanes are rows
    Transpose8(m);
    // range[(v >> 8) + 640 & 1023] with range[k] = clamp(k - 512, 0, 255).
    const hn::Full32<uint8_t> d4;
    for (int r = 0; r < 8; ++r) {
        for (int h = 0; h < 2; ++h) {
            const V32 i = hn::And(hn::ShiftRight<8>(m[r][h]) + K(640), K(1023)) - K(512);
            hn::StoreU(hn::DemoteTo(d4, i), d4, out + 8 * r + 4 * h);
        }
    }
    return 0;
}

// range[(v >> n) + 640 & 1023] with range[k] = clamp(k - 512, 0, 255), of four lanes.
template <int kShift>
HWY_INLINE hn::Vec<hn::Full32<uint8_t> > RangeLimit(V32 v) {
    return hn::DemoteTo(hn::Full32<uint8_t>(), hn::And(hn::ShiftRight<kShift>(v) + K(640), K(1023)) - K(512));
}

// The pair sums of the 4 x 4 transform (the 8-point step with x4 to x7
// zero), lane by lane.
HWY_INLINE void Idct4Step(V32 x0, V32 x1, V32 x2, V32 x3, V32* p) {
    const V32 t12 = hn::ShiftRight<8>(x2 * K(362)) - x2;
    const V32 e1 = x0 + t12;
    const V32 o7 = x1 + x3;
    const V32 o6 = hn::ShiftRight<8>((x1 - x3) * K(473) + x3 * K(669)) - o7;
    const V32 d = hn::ShiftRight<8>(x1 * K(277) - (x1 - x3) * K(473));
    const V32 a = (x0 + x0 - x2) - t12;
    p[0] = o7 + x2 + x0 + e1 + o6;
    p[1] = a - d;
    p[2] = a + d;
    p[3] = (x2 + x0) - o7 + e1 - o6;
}

int32_t Idct4x4(uint8_t* out, const int32_t* in) {
    const D32 d;
    V32 p[4];
    // Columns: lanes are columns; the workspace rows keep the pair means.
    Idct4Step(hn::LoadU(d, in), hn::LoadU(d, in + 8), hn::LoadU(d, in + 16), hn::LoadU(d, in + 24), p);
    V32 w0 = hn::ShiftRight<1>(p[0]), w1 = hn::ShiftRight<1>(p[1]), w2 = hn::ShiftRight<1>(p[2]),
        w3 = hn::ShiftRight<1>(p[3]);
    Transpose4(w0, w1, w2, w3);  // lanes are rows
    Idct4Step(w0, w1, w2, w3, p);
    Transpose4(p[0], p[1], p[2], p[3]);  // p[r]: the four samples of row r
    const hn::Full32<uint8_t> d4;
    for (int r = 0; r < 4; ++r) hn::StoreU(RangeLimit<9>(p[r]), d4, out + 8 * r);
    return 0;
}

int32_t Idct2x2(uint8_t* out, const int32_t* in) {
    const D32 d;
    HWY_ALIGN static constexpr int32_t kColumnSigns[4] = {1, 1, -1, -1};
    HWY_ALIGN static constexpr int32_t kRowSigns[4] = {1, -1, 1, -1};
    const V32 top = hn::LoadU(d, in), bottom = hn::LoadU(d, in + 8);
    // (x00 + b0, x01 + b1, x00 - b0, x01 - b1) = (w00, w01, w10, w11).
    const V32 w = hn::ConcatLowerLower(d, top, top) +
                  hn::Load(d, kColumnSigns) * hn::ShiftRight<10>(hn::ConcatLowerLower(d, bottom, bottom) * K(669));
    // (w00 + c0, w00 - c0, w10 + c1, w10 - c1): samples 0, 1, 8, 9.
    const V32 s = hn::DupEven(w) + hn::Load(d, kRowSigns) * hn::ShiftRight<10>(hn::DupOdd(w) * K(669));
    uint8_t samples[4];
    hn::StoreU(RangeLimit<8>(s), hn::Full32<uint8_t>(), samples);
    out[0] = samples[0];
    out[1] = samples[1];
    out[8] = samples[2];
    out[9] = samples[3];
    return 0;
}

// The 8 x 8 inverse DCT in 16-bit lanes, eight to a 128-bit vector, for
// blocks whose every intermediate value of the 32-bit butterflies fits in
// int16; then each value below is the very integer the 32-bit code forms.
//
// The DC input takes part only in additions (t10, t11 and through them e0 to
// e3 and the outputs, in both passes, never in a product), so every output is
// c0 plus the transform of the block with c0 = 0, exactly. The kernel runs
// the block with c0 replaced by its low byte cl = c0 & 255 and adds
// ch = c0 >> 8 after the final shift: (c0 + g) >> 8 = ch + ((cl + g) >> 8),
// and only bits 8 to 17 of the output reach the range table, so ch is needed
// only modulo 1024. The DC value is thus unbounded.
//
// Bound. Each intermediate I (both passes, the inputs of the products
// included) is a linear form of the 64 inputs plus the floors of the >> 8
// steps. With G[j] the largest |weight| of input j over all intermediates
// (1 for the DC input, 25.28 for the highest frequency) and E the largest
// accumulated floor error (75.33), |I| <= sum G[j] |c[j]| + E. The check
// below weighs each |c[j]| by hlq_jio_kIdctShortWeights[j] = ceil(32 G[j])
// (DC by 0) and takes the block when the sum is at most hlq_jio_kIdctShortLimit =
// floor(32 (32767 - E - 255)), so |I| <= 32767 with cl at most 255. Inputs
// beyond int16 saturate to 32767 in magnitude and fail the check (every
// weight is at least 32); the sum stays below 2^31 (63 x 32767 x 809).
//
// Products: x * 362 >> 8 is x + (x * 106 >> 8), the second term one 16-bit
// high multiply by 106 x 256; the two-term products (473 z12 - 196 z10 and
// its partner) are formed in 32 bits and shifted before narrowing.

// Eight int32 lanes (lo, then hi) into one vector of eight int16 lanes, in
// order, saturating. The x86 units' pack and pairwise multiply-add keep lane
// order; elsewhere (NEON, and the emulated unit the dispatch falls back to)
// the halves are narrowed and widened one by one.
HWY_INLINE V16 Narrow(V32 lo, V32 hi) {
#if HWY_ARCH_X86 && HWY_TARGET != HWY_EMU128
    return hn::ReorderDemote2To(D16(), lo, hi);  // packs: lo's lanes, then hi's
#else
    const hn::Half<D16> dh;
    return hn::Combine(D16(), hn::DemoteTo(dh, hi), hn::DemoteTo(dh, lo));
#endif
}

// (ka a + kb b) >> 8 lane by lane, the sum in 32 bits.
template <int32_t ka, int32_t kb>
HWY_INLINE V16 PairProduct(V16 a, V16 b) {
    const D32 d32;
#if HWY_ARCH_X86 && HWY_TARGET != HWY_EMU128
    // The unit's pairwise multiply-add over interleaved (a, b) pairs.
    const D16 d;
    const uint32_t pair = static_cast<uint16_t>(ka) | static_cast<uint32_t>(static_cast<uint16_t>(kb)) << 16;
    const V16 k = hn::BitCast(d, hn::Set(hn::Repartition<uint32_t, D16>(), pair));
    V32 unused = hn::Zero(d32);
    const V32 lo = hn::ReorderWidenMulAccumulate(d32, hn::InterleaveLower(d, a, b), k, hn::Zero(d32), unused);
    const V32 hi = hn::ReorderWidenMulAccumulate(d32, hn::InterleaveUpper(d, a, b), k, hn::Zero(d32), unused);
#else
    const hn::Half<D16> dh;
    const V32 lo = hn::PromoteTo(d32, hn::LowerHalf(dh, a)) * K(ka) + hn::PromoteTo(d32, hn::LowerHalf(dh, b)) * K(kb);
    const V32 hi = hn::PromoteTo(d32, hn::UpperHalf(dh, a)) * K(ka) + hn::PromoteTo(d32, hn::UpperHalf(dh, b)) * K(kb);
#endif
    return Narrow(hn::ShiftRight<8>(lo), hn::ShiftRight<8>(hi));
}

// The butterfly's products in 16-bit lanes.
struct ShortProducts {
    // x * 362 >> 8.
    static HWY_INLINE V16 Times362(V16 x) { return x + hn::MulHigh(x, hn::Set(D16(), 106 * 256)); }
    template <int32_t ka, int32_t kb>
    static HWY_INLINE V16 Pair(V16 a, V16 b) {
        return PairProduct<ka, kb>(a, b);
    }
};

// r[0..7]: the rows of an 8 x 8 matrix of int16; afterwards its columns.
HWY_INLINE void Transpose8x16(V16* r) {
    const D16 d;
    const hn::Repartition<int32_t, D16> d32;
    const hn::Repartition<int64_t, D16> d64;
    V16 t[8];
    for (int i = 0; i < 4; ++i) {
        t[2 * i] = hn::InterleaveLower(d, r[2 * i], r[2 * i + 1]);      // columns 0 to 3 of rows 2i, 2i + 1
        t[2 * i + 1] = hn::InterleaveUpper(d, r[2 * i], r[2 * i + 1]);  // columns 4 to 7
    }
    hn::Vec<decltype(d32)> u[8];
    for (int h = 0; h < 2; ++h) {  // rows 0 to 3, then 4 to 7
        for (int j = 0; j < 2; ++j) {
            const auto a = hn::BitCast(d32, t[4 * h + j]), b = hn::BitCast(d32, t[4 * h + 2 + j]);
            u[4 * h + 2 * j] = hn::InterleaveLower(d32, a, b);      // columns 4j, 4j + 1
            u[4 * h + 2 * j + 1] = hn::InterleaveUpper(d32, a, b);  // columns 4j + 2, 4j + 3
        }
    }
    for (int c = 0; c < 4; ++c) {
        const auto a = hn::BitCast(d64, u[c]), b = hn::BitCast(d64, u[4 + c]);
        r[2 * c] = hn::BitCast(d, hn::InterleaveLower(d64, a, b));
        r[2 * c + 1] = hn::BitCast(d, hn::InterleaveUpper(d64, a, b));
    }
}

int32_t Idct8x8Wide(uint8_t* out, const int32_t* in);

// The 16-bit transform when the block passes the check (1), else the 32-bit
// one (0).
int32_t Idct8x8Short(uint8_t* out, const int32_t* in) {
    const D16 d;
    const D32 d32;
    V16 m[8];
    for (int k = 0; k < 8; ++k) m[k] = Narrow(hn::LoadU(d32, in + 8 * k), hn::LoadU(d32, in + 8 * k + 4));
    V32 sum0 = hn::Zero(d32), sum1 = hn::Zero(d32);
    for (int k = 0; k < 8; ++k) {
        const V16 magnitude = hn::Max(m[k], hn::SaturatedSub(hn::Zero(d), m[k]));
        sum0 =
            hn::ReorderWidenMulAccumulate(d32, magnitude, hn::LoadU(d, hlq_jio_kIdctShortWeights + 8 * k), sum0, sum1);
    }
    if (hn::GetLane(hn::SumOfLanes(d32, sum0 + sum1)) > hlq_jio_kIdctShortLimit) return Idct8x8Wide(out, in);
    const uint32_t c0 = static_cast<uint32_t>(in[0]);
    m[0] = hn::IfThenElse(hn::FirstN(d, 1), hn::Set(d, static_cast<int16_t>(c0 & 255)), m[0]);
    V16 y[8];
    IdctStep<ShortProducts>(m, y);  // columns: lanes are columns
    Transpose8x16(y);
    IdctStep<ShortProducts>(y, m);  // rows: lanes are rows
    Transpose8x16(m);
    // range[((c0 >> 8) + (v >> 8) + 640) & 1023] with range[k] = clamp(k - 512, 0, 255).
    const V16 high = hn::Set(d, static_cast<int16_t>(((static_cast<int32_t>(c0) >> 8) + 640) & 1023));
    const V16 mask = hn::Set(d, 1023), base = hn::Set(d, 512);
    const hn::Full64<uint8_t> d8;
    for (int r = 0; r < 8; ++r) {
        const V16 i = hn::And(hn::ShiftRight<8>(m[r]) + high, mask) - base;
        hn::StoreU(hn::DemoteTo(d8, i), d8, out + 8 * r);
    }
    return 1;
}

void AddWeightedBytes(uint32_t* sums, const uint8_t* bytes, uint32_t weight, int32_t count) {
    const hn::Full128<uint8_t> d8;
    const hn::Full128<uint16_t> d16;
    const hn::Full128<uint32_t> d32;
    const hn::Half<decltype(d8)> h8;
    const hn::Half<decltype(d16)> h16;
    const auto w = hn::Set(d32, weight);
    int32_t j = 0;
    for (; j + 16 <= count; j += 16) {
        const auto b = hn::LoadU(d8, bytes + j);
        const auto lo = hn::PromoteTo(d16, hn::LowerHalf(h8, b));
        const auto hi = hn::PromoteTo(d16, hn::UpperHalf(h8, b));
        uint32_t* s = sums + j;
        hn::StoreU(hn::LoadU(d32, s) + w * hn::PromoteTo(d32, hn::LowerHalf(h16, lo)), d32, s);
        hn::StoreU(hn::LoadU(d32, s + 4) + w * hn::PromoteTo(d32, hn::UpperHalf(h16, lo)), d32, s + 4);
        hn::StoreU(hn::LoadU(d32, s + 8) + w * hn::PromoteTo(d32, hn::LowerHalf(h16, hi)), d32, s + 8);
        hn::StoreU(hn::LoadU(d32, s + 12) + w * hn::PromoteTo(d32, hn::UpperHalf(h16, hi)), d32, s + 12);
    }
    for (; j < count; ++j) sums[j] += weight * bytes[j];
}

void BilinearMix(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d,
                 const int32_t* wx, uint32_t wy, uint32_t round, int32_t count) {
    const hn::Full128<uint32_t> d32;
    const hn::Full32<uint8_t> d4;
    const auto y = hn::Set(d32, wy), yc = hn::Set(d32, 32768 - wy), full = hn::Set(d32, 32768);
    const auto r = hn::Set(d32, round);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const auto x = hn::BitCast(d32, hn::LoadU(D32(), wx + i));
        const auto xc = full - x;
        // Each weight truncated to Q22 on its own, as the scalar kernel does.
        const auto tl = hn::ShiftRight<8>(x * y), tr = hn::ShiftRight<8>(xc * y);
        const auto bl = hn::ShiftRight<8>(x * yc), br = hn::ShiftRight<8>(xc * yc);
        const auto sum = tl * hn::PromoteTo(d32, hn::LoadU(d4, a + i)) + tr * hn::PromoteTo(d32, hn::LoadU(d4, b + i)) +
                         bl * hn::PromoteTo(d32, hn::LoadU(d4, c + i)) + br * hn::PromoteTo(d32, hn::LoadU(d4, d + i));
        hn::StoreU(hn::DemoteTo(d4, hn::BitCast(D32(), hn::ShiftRight<22>(sum + r))), d4, out + i);
    }
    for (; i < count; ++i) {
        const uint32_t x = static_cast<uint32_t>(wx[i]);
        const uint32_t v = ((x * wy) >> 8) * a[i] + (((32768 - x) * wy) >> 8) * b[i] +
                           ((x * (32768 - wy)) >> 8) * c[i] + (((32768 - x) * (32768 - wy)) >> 8) * d[i];
        out[i] = static_cast<uint8_t>((v + round) >> 22);
    }
}

// The red, green and blue terms of eight chroma samples.
HWY_INLINE void ChromaTerms8(const uint8_t* cb, const uint8_t* cr, V16& rt, V16& gt, V16& bt) {
    const D16 d16;
    const D8 d8;
    const D32 d32;
    const hn::Full64<int16_t> dh;
    const V16 k128 = hn::Set(d16, 128);
    const V16 ab = hn::PromoteTo(d16, hn::LoadU(d8, cb)) - k128;
    const V16 ar = hn::PromoteTo(d16, hn::LoadU(d8, cr)) - k128;
    // (a x 45941) >> 15 = a + (2a x 13173) >> 16; (a x 58065) >> 15 = 2a + (2a x -7471) >> 16.
    rt = ar + hn::MulHigh(ar + ar, hn::Set(d16, 13173));
    bt = ab + ab + hn::MulHigh(ab + ab, hn::Set(d16, -7471));
    const V32 gLo = hn::ShiftRight<15>(hn::PromoteTo(d32, hn::LowerHalf(ar)) * K(-23396) +
                                       hn::PromoteTo(d32, hn::LowerHalf(ab)) * K(-11272));
    const V32 gHi = hn::ShiftRight<15>(hn::PromoteTo(d32, hn::UpperHalf(dh, ar)) * K(-23396) +
                                       hn::PromoteTo(d32, hn::UpperHalf(dh, ab)) * K(-11272));
    gt = hn::Combine(d16, hn::DemoteTo(dh, gHi), hn::DemoteTo(dh, gLo));
}

// Sixteen pixels (two groups of eight luma samples, each with its own terms)
// stored in the layout given.
HWY_INLINE void StoreRgb16(uint8_t* out, int32_t layout, const uint8_t* luma0, const uint8_t* luma1, V16 rt0, V16 gt0,
                           V16 bt0, V16 rt1, V16 gt1, V16 bt1) {
    const D16 d16;
    const D8 d8;
    const hn::Full128<uint8_t> d;
    const V16 y0 = hn::PromoteTo(d16, hn::LoadU(d8, luma0));
    const V16 y1 = hn::PromoteTo(d16, hn::LoadU(d8, luma1));
    const auto r = hn::Combine(d, hn::DemoteTo(d8, y1 + rt1), hn::DemoteTo(d8, y0 + rt0));
    const auto g = hn::Combine(d, hn::DemoteTo(d8, y1 + gt1), hn::DemoteTo(d8, y0 + gt0));
    const auto b = hn::Combine(d, hn::DemoteTo(d8, y1 + bt1), hn::DemoteTo(d8, y0 + bt0));
    if (layout == HLQ_JIO_SIMD_RGB888) {
        hn::StoreInterleaved3(r, g, b, d, out);
    } else if (layout == HLQ_JIO_SIMD_BGRA8888) {
        hn::StoreInterleaved4(b, g, r, hn::Set(d, 255), d, out);
    } else {
        const auto lo = hn::Or(hn::ShiftLeft<3>(hn::And(g, hn::Set(d, 0x1C))), hn::ShiftRight<3>(b));
        const auto hi = hn::Or(hn::And(r, hn::Set(d, 0xF8)), hn::ShiftRight<5>(g));
        hn::StoreInterleaved2(lo, hi, d, out);
    }
}

// Eight pixels, each with its own terms, stored in the layout given.
HWY_INLINE void StoreRgb8(uint8_t* out, int32_t layout, const uint8_t* luma, V16 rt, V16 gt, V16 bt) {
    const D16 d16;
    const D8 d8;
    const V16 y = hn::PromoteTo(d16, hn::LoadU(d8, luma));
    // The clamp table's result is the sum saturated to 0..255.
    const V8 r = hn::DemoteTo(d8, y + rt);
    const V8 g = hn::DemoteTo(d8, y + gt);
    const V8 b = hn::DemoteTo(d8, y + bt);
    if (layout == HLQ_JIO_SIMD_RGB888) {
        hn::StoreInterleaved3(r, g, b, d8, out);
    } else if (layout == HLQ_JIO_SIMD_BGRA8888) {
        hn::StoreInterleaved4(b, g, r, hn::Set(d8, 255), d8, out);
    } else {
        // Little-endian 5-6-5: low byte ggg bbbbb, high byte rrrrr ggg.
        const V8 lo = hn::Or(hn::ShiftLeft<3>(hn::And(g, hn::Set(d8, 0x1C))), hn::ShiftRight<3>(b));
        const V8 hi = hn::Or(hn::And(r, hn::Set(d8, 0xF8)), hn::ShiftRight<5>(g));
        hn::StoreInterleaved2(lo, hi, d8, out);
    }
}

void YccRow8(uint8_t* out, int32_t layout, const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, int32_t sh) {
    const D16 d16;
    uint8_t cbs[8] = {0, 0, 0, 0, 0, 0, 0, 0}, crs[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const size_t n = sh ? 4 : 8;
    memcpy(cbs, cb, n);
    memcpy(crs, cr, n);
    V16 rt, gt, bt;
    ChromaTerms8(cbs, crs, rt, gt, bt);
    if (sh) {
        rt = hn::InterleaveLower(d16, rt, rt);
        gt = hn::InterleaveLower(d16, gt, gt);
        bt = hn::InterleaveLower(d16, bt, bt);
    }
    StoreRgb8(out, layout, luma, rt, gt, bt);
}

void YccMcu(uint8_t* out, ptrdiff_t stride, int32_t layout, const uint8_t* luma, int32_t h0, int32_t v0,
            const uint8_t* cb, const uint8_t* cr) {
    for (int32_t cy = 0; cy < 8; ++cy) {
        V16 rt, gt, bt;
        ChromaTerms8(cb + 8 * cy, cr + 8 * cy, rt, gt, bt);
        for (int32_t sub = 0; sub < v0; ++sub) {
            const int32_t line = cy * v0 + sub;  // the MCU's pixel row
            const uint8_t* rowLuma = luma + 64 * h0 * (line >> 3) + 8 * (line & 7);
            uint8_t* o = out + stride * line;
            if (h0 == 2) {
                const D16 d16;
                StoreRgb16(o, layout, rowLuma, rowLuma + 64, hn::InterleaveLower(d16, rt, rt),
                           hn::InterleaveLower(d16, gt, gt), hn::InterleaveLower(d16, bt, bt),
                           hn::InterleaveUpper(d16, rt, rt), hn::InterleaveUpper(d16, gt, gt),
                           hn::InterleaveUpper(d16, bt, bt));
            } else {
                StoreRgb8(o, layout, rowLuma, rt, gt, bt);
            }
        }
    }
}

// One row of an MCU of the YUV writers, 8 x h0 pixels wide (DY: their lane
// count): lumaRow is the row in the first luma block (the second block's
// row 64 bytes on), cbRow and crRow the chroma row under it.
template <class DY>
HWY_INLINE void YuvRow(const hlq_jio_JpegSimdYuvOut& o, int32_t line, bool chroma, const uint8_t* lumaRow,
                       const uint8_t* cbRow, const uint8_t* crRow) {
    const DY dy;
    const hn::Half<DY> dp;  // one lane per pixel pair
    const hn::Half<hn::Half<DY> > dq;
    constexpr bool kTwo = hn::MaxLanes(DY()) == 16;  // two luma blocks across, chroma sampled per pair
    using VY = hn::Vec<DY>;
    using VP = hn::Vec<hn::Half<DY> >;
    VY luma;
    if constexpr (kTwo) {
        luma = hn::Combine(dy, hn::LoadU(dp, lumaRow + 64), hn::LoadU(dp, lumaRow));
    } else {
        luma = hn::LoadU(dy, lumaRow);
    }
    // The pair's chroma: its own sample over two blocks, else the mean of the
    // pair's two samples, truncated.
    VP u, v;
    if constexpr (kTwo) {
        u = hn::LoadU(dp, cbRow);
        v = hn::LoadU(dp, crRow);
    } else {
        VP e, d;
        hn::LoadInterleaved2(dp, cbRow, e, d);
        u = hn::Add(hn::And(e, d), hn::ShiftRight<1>(hn::Xor(e, d)));
        hn::LoadInterleaved2(dp, crRow, e, d);
        v = hn::Add(hn::And(e, d), hn::ShiftRight<1>(hn::Xor(e, d)));
    }
    uint8_t* yOut = o.y + o.yStride * line;
    switch (o.layout) {
        case HLQ_JIO_SIMD_YUV444: {
            // Every pixel its own chroma sample, repeated over two blocks.
            VY cb, cr;
            if constexpr (kTwo) {
                const VY cbs = hn::Combine(dy, hn::Zero(dp), u), crs = hn::Combine(dy, hn::Zero(dp), v);
                cb = hn::InterleaveLower(dy, cbs, cbs);
                cr = hn::InterleaveLower(dy, crs, crs);
            } else {
                cb = hn::LoadU(dy, cbRow);
                cr = hn::LoadU(dy, crRow);
            }
            hn::StoreInterleaved3(luma, cb, cr, dy, yOut);
            return;
        }
        case HLQ_JIO_SIMD_YUV422I: {
            // Groups of four bytes in the format's order.
            VP part[4], y0, y1;
            if constexpr (kTwo) {
                hn::Vec<decltype(dq)> e0, d0, e1, d1;
                hn::LoadInterleaved2(dq, lumaRow, e0, d0);
                hn::LoadInterleaved2(dq, lumaRow + 64, e1, d1);
                y0 = hn::Combine(dp, e1, e0);
                y1 = hn::Combine(dp, d1, d0);
            } else {
                hn::LoadInterleaved2(dp, lumaRow, y0, y1);
            }
            part[o.pos[0]] = y0;
            part[o.pos[1]] = y1;
            part[o.pos[2]] = u;
            part[o.pos[3]] = v;
            hn::StoreInterleaved4(part[0], part[1], part[2], part[3], dp, yOut);
            return;
        }
        default:
            break;
    }
    hn::StoreU(luma, dy, yOut);
    if (!chroma) return;
    const int32_t chromaRow = o.layout == HLQ_JIO_SIMD_YUV420P || o.layout == HLQ_JIO_SIMD_YUV420SP ? line >> 1 : line;
    uint8_t* uOut = o.u + o.cStride * chromaRow;
    if (o.layout == HLQ_JIO_SIMD_YUV422P || o.layout == HLQ_JIO_SIMD_YUV420P) {
        hn::StoreU(u, dp, uOut);
        hn::StoreU(v, dp, o.v + o.cStride * chromaRow);
    } else if (o.vu) {
        hn::StoreInterleaved2(v, u, dp, uOut);
    } else {
        hn::StoreInterleaved2(u, v, dp, uOut);
    }
}

void YuvMcu(const hlq_jio_JpegSimdYuvOut* o, const uint8_t* luma, int32_t h0, int32_t v0, const uint8_t* cb,
            const uint8_t* cr) {
    const bool sub420 = o->layout == HLQ_JIO_SIMD_YUV420P || o->layout == HLQ_JIO_SIMD_YUV420SP;
    for (int32_t line = 0; line < 8 * v0; ++line) {
        const uint8_t* lumaRow = luma + 64 * h0 * (line >> 3) + 8 * (line & 7);
        const int32_t chromaAt = 8 * (v0 == 2 ? line >> 1 : line);
        // 4:2:0 writes the chroma of even rows only.
        const bool chroma = !sub420 || (line & 1) == 0;
        if (h0 == 2) {
            YuvRow<hn::Full128<uint8_t> >(*o, line, chroma, lumaRow, cb + chromaAt, cr + chromaAt);
        } else {
            YuvRow<hn::Full64<uint8_t> >(*o, line, chroma, lumaRow, cb + chromaAt, cr + chromaAt);
        }
    }
}

// (wr r + wg g + wb b) >> 15 of eight 16-bit lanes (samples 0 to 255, so
// each product and the sum fit 32 bits): the pairs (r, g) and (b, 0) through
// widening multiply-adds, lanes 0..3 in lo and 4..7 in hi.
HWY_INLINE void Weighted8(V16 r, V16 g, V16 b, int16_t wr, int16_t wg, int16_t wb, V32& lo, V32& hi) {
    const D16 d16;
    const D32 d32;
    const V16 zero = hn::Zero(d16);
    const V16 wrg = hn::InterleaveLower(d16, hn::Set(d16, wr), hn::Set(d16, wg));
    const V16 wb0 = hn::InterleaveLower(d16, hn::Set(d16, wb), zero);
    V32 odd = hn::Zero(d32);
    V32 even = hn::ReorderWidenMulAccumulate(d32, hn::InterleaveLower(d16, r, g), wrg, hn::Zero(d32), odd);
    even = hn::ReorderWidenMulAccumulate(d32, hn::InterleaveLower(d16, b, zero), wb0, even, odd);
    lo = hn::ShiftRight<15>(hn::RearrangeToOddPlusEven(even, odd));
    odd = hn::Zero(d32);
    even = hn::ReorderWidenMulAccumulate(d32, hn::InterleaveUpper(d16, r, g), wrg, hn::Zero(d32), odd);
    even = hn::ReorderWidenMulAccumulate(d32, hn::InterleaveUpper(d16, b, zero), wb0, even, odd);
    hi = hn::ShiftRight<15>(hn::RearrangeToOddPlusEven(even, odd));
}

// (9798 r + 19235 g + 3735 b) >> 15 of eight pixels.
HWY_INLINE V8 Luma8(V8 r, V8 g, V8 b) {
    const D16 d16;
    const hn::Full64<int16_t> dh;
    V32 lo, hi;
    Weighted8(hn::PromoteTo(d16, r), hn::PromoteTo(d16, g), hn::PromoteTo(d16, b), 9798, 19235, 3735, lo, hi);
    return hn::DemoteTo(D8(), hn::Combine(d16, hn::DemoteTo(dh, hi), hn::DemoteTo(dh, lo)));
}

// Eight RGB565 pixels widened as the scalar reader widens them (x 8 + 4,
// x 4 + 2, x 8 + 4).
HWY_INLINE void Rgb565To8(const uint8_t* p, V8& r, V8& g, V8& b) {
    const hn::Full128<uint16_t> d16;
    const hn::Full128<int16_t> s16;
    const auto w = hn::LoadU(d16, reinterpret_cast<const uint16_t*>(p));  // little-endian, as the format
    const auto r16 = hn::Or(hn::ShiftLeft<3>(hn::ShiftRight<11>(w)), hn::Set(d16, 4));
    const auto g16 = hn::Or(hn::ShiftLeft<2>(hn::And(hn::ShiftRight<5>(w), hn::Set(d16, 63))), hn::Set(d16, 2));
    const auto b16 = hn::Or(hn::ShiftLeft<3>(hn::And(w, hn::Set(d16, 31))), hn::Set(d16, 4));
    r = hn::DemoteTo(D8(), hn::BitCast(s16, r16));
    g = hn::DemoteTo(D8(), hn::BitCast(s16, g16));
    b = hn::DemoteTo(D8(), hn::BitCast(s16, b16));
}

// The three channels of eight pixels of a packed source (R, G, B; Y, Cb, Cr
// for 4:4:4 YUV).
template <int kFormat>
HWY_INLINE void LoadPixels8(const uint8_t* p, V8& c0, V8& c1, V8& c2) {
    const D8 d8;
    if constexpr (kFormat == HLQ_JIO_SIMD_READ_BGRA8888) {
        V8 alpha;
        hn::LoadInterleaved4(d8, p, c2, c1, c0, alpha);
    } else if constexpr (kFormat == HLQ_JIO_SIMD_READ_RGB565) {
        Rgb565To8(p, c0, c1, c2);
    } else {
        hn::LoadInterleaved3(d8, p, c0, c1, c2);
    }
}

template <int kFormat>
constexpr int32_t BytesPerPixel() {
    return kFormat == HLQ_JIO_SIMD_READ_BGRA8888 ? 4 : (kFormat == HLQ_JIO_SIMD_READ_RGB565 ? 2 : 3);
}

// Sums of the 2 x 2 groups of two rows of eight samples, in lanes 0..3.
HWY_INLINE V16 Sum2x2(V8 a, V8 b) {
    const D16 d16;
    const V16 s = hn::PromoteTo(d16, a) + hn::PromoteTo(d16, b);
    return hn::ConcatEven(d16, s, s) + hn::ConcatOdd(d16, s, s);
}

// The 2 x 2 averages (sum + 2) >> 2 of two rows of eight samples, in four lanes.
HWY_INLINE V32 Average2x2(V8 a, V8 b) {
    const D16 d16;
    return hn::PromoteTo(D32(), hn::LowerHalf(hn::ShiftRight<2>(Sum2x2(a, b) + hn::Set(d16, 2))));
}

template <int kFormat>
void PairRows8(const uint8_t* row0, const uint8_t* row1, uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr) {
    const D8 d8;
    const hn::Full32<uint8_t> d4;
    V8 r0, g0, b0, r1, g1, b1;
    LoadPixels8<kFormat>(row0, r0, g0, b0);
    LoadPixels8<kFormat>(row1, r1, g1, b1);
    if constexpr (kFormat == HLQ_JIO_SIMD_READ_YUV444) {
        // Luma copied; chroma the 2 x 2 sums >> 2, without a rounding term.
        const hn::Full64<int16_t> dh;
        hn::StoreU(r0, d8, y0);
        hn::StoreU(r1, d8, y1);
        const auto u = hn::LowerHalf(dh, hn::ShiftRight<2>(hn::BitCast(D16(), Sum2x2(g0, g1))));
        const auto v = hn::LowerHalf(dh, hn::ShiftRight<2>(hn::BitCast(D16(), Sum2x2(b0, b1))));
        hn::StoreU(hn::DemoteTo(d4, hn::PromoteTo(D32(), u)), d4, cb);
        hn::StoreU(hn::DemoteTo(d4, hn::PromoteTo(D32(), v)), d4, cr);
        return;
    }
    hn::StoreU(Luma8(r0, g0, b0), d8, y0);
    hn::StoreU(Luma8(r1, g1, b1), d8, y1);
    const V32 r = Average2x2(r0, r1), g = Average2x2(g0, g1), b = Average2x2(b0, b1);
    const V32 vcb = hn::ShiftRight<15>(K(-5538) * r - K(10846) * g + K(16384) * b) + K(128);
    const V32 vcr = hn::ShiftRight<15>(K(16384) * r - K(13730) * g - K(2654) * b) + K(128);
    hn::StoreU(hn::DemoteTo(d4, vcb), d4, cb);
    hn::StoreU(hn::DemoteTo(d4, vcr), d4, cr);
}

void RgbPairRows8(int32_t format, const uint8_t* row0, const uint8_t* row1, uint8_t* y0, uint8_t* y1, uint8_t* cb,
                  uint8_t* cr) {
    switch (format) {
        case HLQ_JIO_SIMD_READ_BGRA8888:
            return PairRows8<HLQ_JIO_SIMD_READ_BGRA8888>(row0, row1, y0, y1, cb, cr);
        case HLQ_JIO_SIMD_READ_RGB565:
            return PairRows8<HLQ_JIO_SIMD_READ_RGB565>(row0, row1, y0, y1, cb, cr);
        case HLQ_JIO_SIMD_READ_YUV444:
            return PairRows8<HLQ_JIO_SIMD_READ_YUV444>(row0, row1, y0, y1, cb, cr);
        default:
            return PairRows8<HLQ_JIO_SIMD_READ_RGB888>(row0, row1, y0, y1, cb, cr);
    }
}

// p0 + p1, p2 + p3, ... of lo (lanes 0..7) then hi (lanes 8..15).
HWY_INLINE V16 PairSums(V16 lo, V16 hi) {
    const D16 d16;
    return hn::ConcatEven(d16, hi, lo) + hn::ConcatOdd(d16, hi, lo);
}

// Sixteen pixels of a row: the luma of each (eight into each of two blocks),
// and each channel's sums of horizontal pairs in eight lanes.
template <int kFormat>
HWY_INLINE void Luma16(const uint8_t* row, uint8_t* yLeft, uint8_t* yRight, V16* pairR, V16* pairG, V16* pairB) {
    const D16 d16;
    V8 r[2], g[2], b[2];
    if constexpr (kFormat == HLQ_JIO_SIMD_READ_RGB565) {
        for (int h = 0; h < 2; ++h) LoadPixels8<kFormat>(row + 16 * h, r[h], g[h], b[h]);
    } else {
        // Sixteen pixels in one interleaved load: fewer shuffles than two of eight.
        const hn::Full128<uint8_t> d16x8;
        hn::Vec<hn::Full128<uint8_t> > c0, c1, c2, alpha;
        if constexpr (kFormat == HLQ_JIO_SIMD_READ_BGRA8888) {
            hn::LoadInterleaved4(d16x8, row, c2, c1, c0, alpha);
        } else {
            hn::LoadInterleaved3(d16x8, row, c0, c1, c2);
        }
        r[0] = hn::LowerHalf(c0);
        g[0] = hn::LowerHalf(c1);
        b[0] = hn::LowerHalf(c2);
        r[1] = hn::UpperHalf(D8(), c0);
        g[1] = hn::UpperHalf(D8(), c1);
        b[1] = hn::UpperHalf(D8(), c2);
    }
    if constexpr (kFormat == HLQ_JIO_SIMD_READ_YUV444) {
        hn::StoreU(r[0], D8(), yLeft);
        hn::StoreU(r[1], D8(), yRight);
    } else {
        hn::StoreU(Luma8(r[0], g[0], b[0]), D8(), yLeft);
        hn::StoreU(Luma8(r[1], g[1], b[1]), D8(), yRight);
    }
    *pairR = PairSums(hn::PromoteTo(d16, r[0]), hn::PromoteTo(d16, r[1]));
    *pairG = PairSums(hn::PromoteTo(d16, g[0]), hn::PromoteTo(d16, g[1]));
    *pairB = PairSums(hn::PromoteTo(d16, b[0]), hn::PromoteTo(d16, b[1]));
}

// Cb (or Cr with the other weights) + 128 of eight averaged pixels.
HWY_INLINE V8 Chroma8(V16 r, V16 g, V16 b, int16_t wr, int16_t wg, int16_t wb) {
    const hn::Full64<int16_t> dh;
    V32 lo, hi;
    Weighted8(r, g, b, wr, wg, wb, lo, hi);
    return hn::DemoteTo(D8(), hn::Combine(D16(), hn::DemoteTo(dh, hi + K(128)), hn::DemoteTo(dh, lo + K(128))));
}

template <int kFormat>
void Mcu420(const uint8_t* px, ptrdiff_t stride, uint8_t* yBlocks, uint8_t* cb, uint8_t* cr) {
    const D16 d16;
    const V16 two = hn::Set(d16, kFormat == HLQ_JIO_SIMD_READ_YUV444 ? 0 : 2);
    for (int32_t pair = 0; pair < 8; ++pair) {
        const int32_t line = 2 * pair;
        uint8_t* y0 = yBlocks + 128 * (line >> 3) + 8 * (line & 7);
        V16 r0, g0, b0, r1, g1, b1;
        Luma16<kFormat>(px + stride * line, y0, y0 + 64, &r0, &g0, &b0);
        Luma16<kFormat>(px + stride * (line + 1), y0 + 8, y0 + 72, &r1, &g1, &b1);
        const V16 r = hn::ShiftRight<2>(r0 + r1 + two);
        const V16 g = hn::ShiftRight<2>(g0 + g1 + two);
        const V16 b = hn::ShiftRight<2>(b0 + b1 + two);
        if constexpr (kFormat == HLQ_JIO_SIMD_READ_YUV444) {
            hn::StoreU(hn::DemoteTo(D8(), g), D8(), cb + 8 * pair);
            hn::StoreU(hn::DemoteTo(D8(), b), D8(), cr + 8 * pair);
        } else {
            hn::StoreU(Chroma8(r, g, b, -5538, -10846, 16384), D8(), cb + 8 * pair);
            hn::StoreU(Chroma8(r, g, b, 16384, -13730, -2654), D8(), cr + 8 * pair);
        }
    }
}

void RgbMcu420(int32_t format, const uint8_t* px, ptrdiff_t stride, uint8_t* yBlocks, uint8_t* cb, uint8_t* cr) {
    switch (format) {
        case HLQ_JIO_SIMD_READ_BGRA8888:
            return Mcu420<HLQ_JIO_SIMD_READ_BGRA8888>(px, stride, yBlocks, cb, cr);
        case HLQ_JIO_SIMD_READ_RGB565:
            return Mcu420<HLQ_JIO_SIMD_READ_RGB565>(px, stride, yBlocks, cb, cr);
        case HLQ_JIO_SIMD_READ_YUV444:
            return Mcu420<HLQ_JIO_SIMD_READ_YUV444>(px, stride, yBlocks, cb, cr);
        default:
            return Mcu420<HLQ_JIO_SIMD_READ_RGB888>(px, stride, yBlocks, cb, cr);
    }
}

// The forward DCT runs in 16-bit lanes, eight rows or columns at once: no
// intermediate value of either pass exceeds 13000 in magnitude for 8-bit
// samples (an interval bound over the butterfly), and every product that is
// shifted is formed in 32 bits first, so the results are those of the
// 32-bit scalar code.

// Eight 32-bit results per half (lo: lanes 0..3 of each 128-bit block, hi:
// lanes 4..7) back into 16-bit lanes in order.
template <class D>
HWY_INLINE hn::Vec<D> Narrow(D d16, hn::Vec<hn::Repartition<int32_t, D> > lo,
                             hn::Vec<hn::Repartition<int32_t, D> > hi) {
    if constexpr (hn::MaxLanes(D()) == 8) {
        const hn::Full64<int16_t> dh;
        return hn::Combine(d16, hn::DemoteTo(dh, hi), hn::DemoteTo(dh, lo));
    } else {
        return hn::ReorderDemote2To(d16, lo, hi);  // packs within each 128-bit block: lo, hi
    }
}

// (x a + y b) >> 8 per lane, the products and their sum in 32 bits.
template <class V>
HWY_INLINE V MulAdd2Shift8(V x, V y, int16_t a, int16_t b) {
    const hn::DFromV<V> d16;
    const hn::Repartition<int32_t, decltype(d16)> d32;
    const V w = hn::InterleaveLower(d16, hn::Set(d16, a), hn::Set(d16, b));
    auto odd = hn::Zero(d32);
    auto lo = hn::ReorderWidenMulAccumulate(d32, hn::InterleaveLower(d16, x, y), w, hn::Zero(d32), odd);
    lo = hn::ShiftRight<8>(hn::RearrangeToOddPlusEven(lo, odd));
    odd = hn::Zero(d32);
    auto hi = hn::ReorderWidenMulAccumulate(d32, hn::InterleaveUpper(d16, x, y), w, hn::Zero(d32), odd);
    hi = hn::ShiftRight<8>(hn::RearrangeToOddPlusEven(hi, odd));
    return Narrow(d16, lo, hi);
}

// (x c) >> 8 per lane from the high and low halves of the 32-bit product
// (the result fits 16 bits).
template <class V>
HWY_INLINE V MulShift8(V x, int16_t c) {
    const hn::DFromV<V> d16;
    const hn::RebindToUnsigned<decltype(d16)> du;
    const V k = hn::Set(d16, c);
    const V high = hn::MulHigh(x, k);
    const V low = x * k;
    return hn::Or(hn::ShiftLeft<8>(high), hn::BitCast(d16, hn::ShiftRight<8>(hn::BitCast(du, low))));
}

// The encoder's row pass (with the level shift) or column pass (with its
// final >> 3 and its one rounded product), lane by lane, in place: x[8] in,
// coefficients in order out. With m = (o10 - o12) x 98, m + o10 x 139 =
// 237 o10 - 98 o12 and m + o12 x 334 = 98 o10 + 236 o12.
template <bool kColumns, class V>
HWY_INLINE void FdctStep(V* x) {
    const hn::DFromV<V> d16;
    const V bias = hn::Set(d16, kColumns ? 0 : 256);
    const V t0 = x[0] + x[7] - bias, t7 = x[0] - x[7];
    const V t1 = x[1] + x[6] - bias, t6 = x[1] - x[6];
    const V t2 = x[2] + x[5] - bias, t5 = x[2] - x[5];
    const V t3 = x[3] + x[4] - bias, t4 = x[3] - x[4];
    const V e10 = t0 + t3, e13 = t0 - t3, e11 = t1 + t2, e12 = t1 - t2;
    const V z1 = kColumns ? MulAdd2Shift8(e12 + e13, hn::Set(d16, 1), 181, 128) : MulShift8(e12 + e13, 181);
    const V o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
    const V z2 = MulAdd2Shift8(o10, o12, 237, -98);
    const V z4 = MulAdd2Shift8(o10, o12, 98, 236);
    const V z3 = MulShift8(o11, 181);
    const V z11 = t7 + z3, z13 = t7 - z3;
    x[0] = e10 + e11;
    x[4] = e10 - e11;
    x[2] = e13 + z1;
    x[6] = e13 - z1;
    x[5] = z13 + z2;
    x[3] = z13 - z2;
    x[1] = z11 + z4;
    x[7] = z11 - z4;
    if (kColumns) {
        for (int k = 0; k < 8; ++k) x[k] = hn::ShiftRight<3>(x[k]);
    }
}

// m[k]: row k of an 8 x 8 matrix of 16-bit values in each 128-bit block;
// afterwards its column k.
template <class V>
HWY_INLINE void Transpose8x16(V m[8]) {
    const hn::DFromV<V> d16;
    const hn::Repartition<int32_t, decltype(d16)> d32;
    const hn::Repartition<int64_t, decltype(d16)> d64;
    V a[8];
    for (int i = 0; i < 4; ++i) {
        a[2 * i] = hn::InterleaveLower(d16, m[2 * i], m[2 * i + 1]);
        a[2 * i + 1] = hn::InterleaveUpper(d16, m[2 * i], m[2 * i + 1]);
    }
    hn::Vec<decltype(d32)> b[8];
    for (int i = 0; i < 2; ++i) {
        for (int h = 0; h < 2; ++h) {
            const auto x = hn::BitCast(d32, a[4 * i + h]), y = hn::BitCast(d32, a[4 * i + 2 + h]);
            b[4 * i + 2 * h] = hn::InterleaveLower(d32, x, y);
            b[4 * i + 2 * h + 1] = hn::InterleaveUpper(d32, x, y);
        }
    }
    for (int k = 0; k < 4; ++k) {
        const auto x = hn::BitCast(d64, b[k]), y = hn::BitCast(d64, b[4 + k]);
        m[2 * k] = hn::BitCast(d16, hn::InterleaveLower(d64, x, y));
        m[2 * k + 1] = hn::BitCast(d16, hn::InterleaveUpper(d64, x, y));
    }
}

// The forward DCT of rows already in registers: m[k] holds row k of the
// samples (widened), afterwards row k (vertical frequency) of the coefficients.
template <class V>
HWY_INLINE void ForwardDctInPlace(V m[8]) {
    Transpose8x16(m);  // lanes are rows
    FdctStep<false>(m);
    Transpose8x16(m);  // lanes are columns
    FdctStep<true>(m);
}

// The forward DCT of 64 samples into registers: m[k] holds row k (vertical
// frequency) of the coefficients.
HWY_INLINE void ForwardDctRegisters(const uint8_t* samples, V16 m[8]) {
    for (int r = 0; r < 8; ++r) m[r] = hn::PromoteTo(D16(), hn::LoadU(hn::Full64<uint8_t>(), samples + 8 * r));
    ForwardDctInPlace(m);
}

HWY_INLINE V32 LowerTo32(V16 v) { return hn::PromoteTo(D32(), hn::LowerHalf(v)); }
HWY_INLINE V32 UpperTo32(V16 v) { return hn::PromoteTo(D32(), hn::UpperHalf(hn::Full64<int16_t>(), v)); }

int32_t ForwardDct(int32_t* out, const uint8_t* samples) {
    const D32 d;
    V16 m[8];
    ForwardDctRegisters(samples, m);
    for (int k = 0; k < 8; ++k) {
        hn::StoreU(LowerTo32(m[k]), d, out + 8 * k);
        hn::StoreU(UpperTo32(m[k]), d, out + 8 * k + 4);
    }
    return 0;
}

#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
// Units with 512-bit vectors quantise sixteen coefficients at once and put
// the 64 values into zigzag order with two 16-bit permutes, so that neither
// the natural-order values nor their mask have to be reordered afterwards.

// c: the coefficients in natural order, sixteen per vector.
HWY_INLINE uint64_t QuantiseToZigzag(const __m512i* c, const int32_t* divisors, int16_t* zz, int32_t* count) {
    const __m512i round = _mm512_set1_epi32(16384), low = _mm512_set1_epi32(-1023), high = _mm512_set1_epi32(1023);
    __m256i q[4];
    for (int j = 0; j < 4; ++j) {
        __m512i v = _mm512_mullo_epi32(c[j], _mm512_loadu_si512(divisors + 16 * j));
        v = _mm512_srai_epi32(_mm512_add_epi32(v, round), 15);
        v = _mm512_min_epi32(_mm512_max_epi32(v, low), high);
        // The coded form: size from the exponent of |v| as a float (exact
        // below 2^24; 0 gives 0), then the low size bits of v, or of v - 1
        // when negative.
        const __m512i exponent = _mm512_srli_epi32(_mm512_castps_si512(_mm512_cvtepi32_ps(_mm512_abs_epi32(v))), 23);
        const __m512i size =
            _mm512_max_epi32(_mm512_sub_epi32(exponent, _mm512_set1_epi32(126)), _mm512_setzero_si512());
        const __m512i ones = _mm512_sub_epi32(_mm512_sllv_epi32(_mm512_set1_epi32(1), size), _mm512_set1_epi32(1));
        const __m512i bits = _mm512_and_si512(_mm512_add_epi32(v, _mm512_srai_epi32(v, 31)), ones);
        q[j] = _mm512_cvtepi32_epi16(_mm512_or_si512(bits, _mm512_slli_epi32(size, 10)));
    }
    const __m512i first = _mm512_inserti64x4(_mm512_castsi256_si512(q[0]), q[1], 1);
    const __m512i second = _mm512_inserti64x4(_mm512_castsi256_si512(q[2]), q[3], 1);
    // Index k of the permutes: natural position of zigzag k (bit 5 picks second).
    const __m512i order0 = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(hlq_jio_kZigzag)));
    const __m512i order1 =
        _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(hlq_jio_kZigzag + 32)));
    const __m512i z0 = _mm512_permutex2var_epi16(first, order0, second);
    const __m512i z1 = _mm512_permutex2var_epi16(first, order1, second);
    _mm512_storeu_si512(zz, z0);
    _mm512_storeu_si512(zz + 32, z1);
    const uint64_t mask = static_cast<uint64_t>(_mm512_test_epi16_mask(z0, z0)) |
                          (static_cast<uint64_t>(_mm512_test_epi16_mask(z1, z1)) << 32);
    *count = static_cast<int32_t>(hwy::PopCount(mask));
    return mask;
}

uint64_t QuantiseBlock(const int32_t* c, const int32_t* divisors, int16_t* zz, int32_t* count) {
    __m512i v[4];
    for (int j = 0; j < 4; ++j) v[j] = _mm512_loadu_si512(c + 16 * j);
    return QuantiseToZigzag(v, divisors, zz, count);
}

uint64_t ForwardDctQuantise(const uint8_t* samples, const int32_t* divisors, int16_t* zz, int32_t* dc, int32_t* count) {
    V16 m[8];
    ForwardDctRegisters(samples, m);
    *dc = hn::GetLane(m[0]);
    __m512i v[4];
    for (int j = 0; j < 4; ++j) {
        v[j] =
            _mm512_cvtepi16_epi32(_mm256_inserti128_si256(_mm256_castsi128_si256(m[2 * j].raw), m[2 * j + 1].raw, 1));
    }
    return QuantiseToZigzag(v, divisors, zz, count);
}

// Two blocks at once in 256-bit vectors, a in the lower 128 bits of each, b
// in the upper: the lane arithmetic of one block per 128-bit block.
void ForwardDctQuantisePair(const uint8_t* a, const uint8_t* b, const int32_t* divisors, int16_t* zz, int32_t* dc,
                            int32_t* count, uint64_t* mask) {
    const hn::Full256<int16_t> d16;
    const hn::Full64<uint8_t> d8;
    hn::Vec<decltype(d16)> m[8];
    for (int r = 0; r < 8; ++r) {
        const auto rows = hn::Combine(hn::Full128<uint8_t>(), hn::LoadU(d8, b + 8 * r), hn::LoadU(d8, a + 8 * r));
        m[r] = hn::PromoteTo(d16, rows);
    }
    ForwardDctInPlace(m);
    dc[0] = static_cast<int16_t>(_mm256_extract_epi16(m[0].raw, 0));
    dc[1] = static_cast<int16_t>(_mm256_extract_epi16(m[0].raw, 8));
    __m512i va[4], vb[4];
    for (int j = 0; j < 4; ++j) {
        va[j] = _mm512_cvtepi16_epi32(_mm256_permute2x128_si256(m[2 * j].raw, m[2 * j + 1].raw, 0x20));
        vb[j] = _mm512_cvtepi16_epi32(_mm256_permute2x128_si256(m[2 * j].raw, m[2 * j + 1].raw, 0x31));
    }
    mask[0] = QuantiseToZigzag(va, divisors, zz, count);
    mask[1] = QuantiseToZigzag(vb, divisors, zz + 64, count + 1);
}
#else
// Eight coefficients (a: the first four) quantised and limited to +-1023
// into q[0..7]; bit j of the result is set when q[j] is not zero.
HWY_INLINE uint64_t QuantiseEight(V32 a, V32 b, const int32_t* divisors, int16_t* q) {
    const D32 d;
    const D16 d16;
    const hn::Full64<int16_t> dh;
    a = hn::ShiftRight<15>(a * hn::LoadU(d, divisors) + K(16384));
    b = hn::ShiftRight<15>(b * hn::LoadU(d, divisors + 4) + K(16384));
    const V16 v = hn::Combine(d16, hn::DemoteTo(dh, hn::Min(hn::Max(b, K(-1023)), K(1023))),
                              hn::DemoteTo(dh, hn::Min(hn::Max(a, K(-1023)), K(1023))));
    hn::StoreU(v, d16, q);
    uint8_t bits[8];
    hn::StoreMaskBits(d16, hn::Ne(v, hn::Zero(d16)), bits);
    return bits[0];
}

uint64_t QuantiseBlock(const int32_t* c, const int32_t* divisors, int16_t* zz, int32_t* count) {
    const D32 d;
    int16_t natural[64];
    uint64_t mask = 0;
    for (int i = 0; i < 64; i += 8) {
        mask |= QuantiseEight(hn::LoadU(d, c + i), hn::LoadU(d, c + i + 4), divisors + i, natural + i) << i;
    }
    return kZigzagMasks.reorder(natural, mask, zz, count);
}

uint64_t ForwardDctQuantise(const uint8_t* samples, const int32_t* divisors, int16_t* zz, int32_t* dc, int32_t* count) {
    V16 m[8];
    ForwardDctRegisters(samples, m);
    *dc = hn::GetLane(m[0]);
    int16_t natural[64];
    uint64_t mask = 0;
    for (int k = 0; k < 8; ++k) {
        mask |= QuantiseEight(LowerTo32(m[k]), UpperTo32(m[k]), divisors + 8 * k, natural + 8 * k) << (8 * k);
    }
    return kZigzagMasks.reorder(natural, mask, zz, count);
}

void ForwardDctQuantisePair(const uint8_t* a, const uint8_t* b, const int32_t* divisors, int16_t* zz, int32_t* dc,
                            int32_t* count, uint64_t* mask) {
    mask[0] = ForwardDctQuantise(a, divisors, zz, dc, count);
    mask[1] = ForwardDctQuantise(b, divisors, zz + 64, dc + 1, count + 1);
}
#endif

#endif

#if HWY_TARGET == HWY_SCALAR
int32_t Idct8x8Wide(uint8_t*, const int32_t*) { return 0; }
void RgbMcu420Wide(int32_t, const uint8_t*, ptrdiff_t, uint8_t*, uint8_t*, uint8_t*) {}
#elif HWY_MAX_BYTES >= 32
// The 8 x 8 inverse DCT with a whole row of eight int32 lanes per vector
// (AVX2, AVX-512): the lane arithmetic of Idct8x8 in half the operations.
using D32x8 = hn::CappedTag<int32_t, 8>;
using V32x8 = hn::Vec<D32x8>;

// r[0..7]: the rows of an 8 x 8 matrix; afterwards its columns.
HWY_INLINE void Transpose8x8(V32x8* r) {
    const D32x8 d;
    const hn::Repartition<int64_t, D32x8> d64;
    V32x8 t[8];
    for (int i = 0; i < 4; ++i) {
        t[2 * i] = hn::InterleaveLower(d, r[2 * i], r[2 * i + 1]);      // columns 0, 1 | 4, 5 of rows 2i, 2i + 1
        t[2 * i + 1] = hn::InterleaveUpper(d, r[2 * i], r[2 * i + 1]);  // columns 2, 3 | 6, 7
    }
    V32x8 u[8];
    for (int h = 0; h < 2; ++h) {  // rows 0 to 3, then 4 to 7
        for (int j = 0; j < 2; ++j) {
            const auto a = hn::BitCast(d64, t[4 * h + j]), b = hn::BitCast(d64, t[4 * h + 2 + j]);
            u[4 * h + 2 * j] = hn::BitCast(d, hn::InterleaveLower(d64, a, b));      // column 2j | 2j + 4
            u[4 * h + 2 * j + 1] = hn::BitCast(d, hn::InterleaveUpper(d64, a, b));  // column 2j + 1 | 2j + 5
        }
    }
    for (int c = 0; c < 4; ++c) {
        r[c] = hn::ConcatLowerLower(d, u[4 + c], u[c]);
        r[4 + c] = hn::ConcatUpperUpper(d, u[4 + c], u[c]);
    }
}

int32_t Idct8x8Wide(uint8_t* out, const int32_t* in) {
    const D32x8 d;
    V32x8 m[8], y[8];
    for (int k = 0; k < 8; ++k) m[k] = hn::LoadU(d, in + 8 * k);
    IdctStep<WideProducts>(m, y);  // columns: lanes are columns
    Transpose8x8(y);
    IdctStep<WideProducts>(y, m);  // rows: lanes are rows
    Transpose8x8(m);
    // range[(v >> 8) + 640 & 1023] with range[k] = clamp(k - 512, 0, 255).
    const hn::Rebind<uint8_t, D32x8> d8;
    const V32x8 bias = hn::Set(d, 640), mask = hn::Set(d, 1023), base = hn::Set(d, 512);
    for (int r = 0; r < 8; ++r) {
        const V32x8 i = hn::And(hn::ShiftRight<8>(m[r]) + bias, mask) - base;
        hn::StoreU(hn::DemoteTo(d8, i), d8, out + 8 * r);
    }
    return 0;
}

#if HWY_ARCH_X86
// The 4:2:0 MCU reader with sixteen pixels of a row per vector (AVX2,
// AVX-512), for the packed RGB layouts. The weighted sums go through the
// unit's pairwise 16 x 16 -> 32 multiply-add, whose lanes stay in pixel
// order on these units: a pixel's (r, g) pair times (wr, wg) plus its (b, 0)
// pair times (wb, 0) is the exact 32-bit sum the scalar reader forms.
using D16x16 = hn::CappedTag<int16_t, 16>;
using V16x16 = hn::Vec<D16x16>;

// a[2i] w[2i] + a[2i + 1] w[2i + 1] in lane i.
HWY_INLINE V32x8 PairMulAdd(V16x16 a, V16x16 w) {
    const D32x8 d32;
    V32x8 unused = hn::Zero(d32);
    return hn::ReorderWidenMulAccumulate(d32, a, w, hn::Zero(d32), unused);
}

// The weight pair (first, second) in every pair of 16-bit lanes.
HWY_INLINE V16x16 WeightPair(int16_t first, int16_t second) {
    const uint32_t pair = static_cast<uint16_t>(first) | static_cast<uint32_t>(static_cast<uint16_t>(second)) << 16;
    return hn::BitCast(D16x16(), hn::Set(hn::Repartition<uint32_t, D16x16>(), pair));
}

// Sixteen pixels of a row: their luma, eight into each of two blocks, and
// each channel's sums of horizontal pairs in eight 32-bit lanes.
template <int kFormat>
HWY_INLINE void WideRow(const uint8_t* row, uint8_t* yLeft, uint8_t* yRight, V32x8& pairR, V32x8& pairG, V32x8& pairB) {
    const hn::Full128<uint8_t> d8;
    const D16x16 d16;
    const hn::Rebind<uint8_t, D32x8> d8x8;
    hn::Vec<hn::Full128<uint8_t> > r, g, b, alpha;
    if constexpr (kFormat == HLQ_JIO_SIMD_READ_BGRA8888) {
        hn::LoadInterleaved4(d8, row, b, g, r, alpha);
    } else {
        hn::LoadInterleaved3(d8, row, r, g, b);
    }
    const auto zero = hn::Zero(d8);
    const V16x16 wrg = WeightPair(9798, 19235), wb = WeightPair(3735, 0);
    const V32x8 lumaLeft = hn::ShiftRight<15>(PairMulAdd(hn::PromoteTo(d16, hn::InterleaveLower(d8, r, g)), wrg) +
                                              PairMulAdd(hn::PromoteTo(d16, hn::InterleaveLower(d8, b, zero)), wb));
    const V32x8 lumaRight = hn::ShiftRight<15>(PairMulAdd(hn::PromoteTo(d16, hn::InterleaveUpper(d8, r, g)), wrg) +
                                               PairMulAdd(hn::PromoteTo(d16, hn::InterleaveUpper(d8, b, zero)), wb));
    hn::StoreU(hn::DemoteTo(d8x8, lumaLeft), d8x8, yLeft);
    hn::StoreU(hn::DemoteTo(d8x8, lumaRight), d8x8, yRight);
    const V16x16 ones = hn::Set(d16, 1);
    pairR = PairMulAdd(hn::PromoteTo(d16, r), ones);
    pairG = PairMulAdd(hn::PromoteTo(d16, g), ones);
    pairB = PairMulAdd(hn::PromoteTo(d16, b), ones);
}

// Cb or Cr + 128 of eight averaged pixels (r, g, b at most 255 in 32-bit lanes).
HWY_INLINE void WideChroma(V32x8 r, V32x8 g, V32x8 b, int16_t wr, int16_t wg, int16_t wb, uint8_t* out) {
    const D16x16 d16;
    const hn::Rebind<uint8_t, D32x8> d8x8;
    const V16x16 rg = hn::BitCast(d16, hn::Or(r, hn::ShiftLeft<16>(g)));  // pairs (r, g)
    const V32x8 sum = PairMulAdd(rg, WeightPair(wr, wg)) + PairMulAdd(hn::BitCast(d16, b), WeightPair(wb, 0));
    hn::StoreU(hn::DemoteTo(d8x8, hn::ShiftRight<15>(sum) + hn::Set(D32x8(), 128)), d8x8, out);
}

template <int kFormat>
void Mcu420Wide(const uint8_t* px, ptrdiff_t stride, uint8_t* yBlocks, uint8_t* cb, uint8_t* cr) {
    const V32x8 two = hn::Set(D32x8(), 2);
    for (int32_t pair = 0; pair < 8; ++pair) {
        const int32_t line = 2 * pair;
        uint8_t* y0 = yBlocks + 128 * (line >> 3) + 8 * (line & 7);
        V32x8 r0, g0, b0, r1, g1, b1;
        WideRow<kFormat>(px + stride * line, y0, y0 + 64, r0, g0, b0);
        WideRow<kFormat>(px + stride * (line + 1), y0 + 8, y0 + 72, r1, g1, b1);
        const V32x8 r = hn::ShiftRight<2>(r0 + r1 + two);
        const V32x8 g = hn::ShiftRight<2>(g0 + g1 + two);
        const V32x8 b = hn::ShiftRight<2>(b0 + b1 + two);
        WideChroma(r, g, b, -5538, -10846, 16384, cb + 8 * pair);
        WideChroma(r, g, b, 16384, -13730, -2654, cr + 8 * pair);
    }
}

void RgbMcu420Wide(int32_t format, const uint8_t* px, ptrdiff_t stride, uint8_t* yBlocks, uint8_t* cb, uint8_t* cr) {
    switch (format) {
        case HLQ_JIO_SIMD_READ_RGB888:
            return Mcu420Wide<HLQ_JIO_SIMD_READ_RGB888>(px, stride, yBlocks, cb, cr);
        case HLQ_JIO_SIMD_READ_BGRA8888:
            return Mcu420Wide<HLQ_JIO_SIMD_READ_BGRA8888>(px, stride, yBlocks, cb, cr);
        default:
            return RgbMcu420(format, px, stride, yBlocks, cb, cr);
    }
}
#else
void RgbMcu420Wide(int32_t format, const uint8_t* px, ptrdiff_t stride, uint8_t* yBlocks, uint8_t* cb, uint8_t* cr) {
    RgbMcu420(format, px, stride, yBlocks, cb, cr);
}
#endif
#else
int32_t Idct8x8Wide(uint8_t* out, const int32_t* in) { return Idct8x8(out, in); }
void RgbMcu420Wide(int32_t format, const uint8_t* px, ptrdiff_t stride, uint8_t* yBlocks, uint8_t* cb, uint8_t* cr) {
    RgbMcu420(format, px, stride, yBlocks, cb, cr);
}
#endif

bool IsVector() { return HWY_TARGET != HWY_EMU128 && HWY_TARGET != HWY_SCALAR; }
const char* TargetName() { return hwy::TargetName(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace hlq_jio_simd
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace hlq_jio_simd {
HWY_EXPORT(Idct8x8);
HWY_EXPORT(Idct4x4);
HWY_EXPORT(Idct2x2);
HWY_EXPORT(Idct8x8Short);
HWY_EXPORT(AddWeightedBytes);
HWY_EXPORT(BilinearMix);
HWY_EXPORT(YccRow8);
HWY_EXPORT(YccMcu);
HWY_EXPORT(YuvMcu);
HWY_EXPORT(RgbPairRows8);
HWY_EXPORT(ForwardDct);
HWY_EXPORT(QuantiseBlock);
HWY_EXPORT(ForwardDctQuantise);
HWY_EXPORT(ForwardDctQuantisePair);
HWY_EXPORT(IsVector);
HWY_EXPORT(TargetName);
HWY_EXPORT(Idct8x8Wide);
HWY_EXPORT(RgbMcu420Wide);

// The chosen target's version of each kernel (a static call where only one
// target is built).
inline auto ChosenForwardDct() { return HWY_DYNAMIC_DISPATCH(ForwardDct); }
inline auto ChosenIdct8x8() { return HWY_DYNAMIC_DISPATCH(Idct8x8); }
inline auto ChosenIdct4x4() { return HWY_DYNAMIC_DISPATCH(Idct4x4); }
inline auto ChosenIdct2x2() { return HWY_DYNAMIC_DISPATCH(Idct2x2); }
inline auto ChosenIdct8x8Short() { return HWY_DYNAMIC_DISPATCH(Idct8x8Short); }
inline auto ChosenAddWeightedBytes() { return HWY_DYNAMIC_DISPATCH(AddWeightedBytes); }
inline auto ChosenBilinearMix() { return HWY_DYNAMIC_DISPATCH(BilinearMix); }
inline auto ChosenIsVector() { return HWY_DYNAMIC_DISPATCH(IsVector); }
inline auto ChosenQuantiseBlock() { return HWY_DYNAMIC_DISPATCH(QuantiseBlock); }
inline auto ChosenForwardDctQuantise() { return HWY_DYNAMIC_DISPATCH(ForwardDctQuantise); }
inline auto ChosenForwardDctQuantisePair() { return HWY_DYNAMIC_DISPATCH(ForwardDctQuantisePair); }
inline auto ChosenRgbPairRows8() { return HWY_DYNAMIC_DISPATCH(RgbPairRows8); }
inline auto ChosenTargetName() { return HWY_DYNAMIC_DISPATCH(TargetName); }
inline auto ChosenYccMcu() { return HWY_DYNAMIC_DISPATCH(YccMcu); }
inline auto ChosenYccRow8() { return HWY_DYNAMIC_DISPATCH(YccRow8); }
inline auto ChosenYuvMcu() { return HWY_DYNAMIC_DISPATCH(YuvMcu); }
inline auto ChosenIdct8x8Wide() { return HWY_DYNAMIC_DISPATCH(Idct8x8Wide); }
inline auto ChosenRgbMcu420Wide() { return HWY_DYNAMIC_DISPATCH(RgbMcu420Wide); }
}  // namespace hlq_jio_simd

bool hlq_jio_JpegSimd_enabled() {
    const char* scalar = getenv("HALCYX_JPEG_SCALAR");
    if (scalar && scalar[0] && strcmp(scalar, "0") != 0) return false;
    return hlq_jio_simd::ChosenIsVector()();
}

const char* hlq_jio_JpegSimd_targetName() { return hlq_jio_simd::ChosenTargetName()(); }

int32_t hlq_jio_JpegDecIDCTFunc8x8_idctVector(uint8_t* samples, int32_t*, const int32_t* coefficients, const uint8_t*) {
    hlq_jio_simd::ChosenIdct8x8Short()(samples, coefficients);
    return 0;
}

int32_t hlq_jio_JpegDecIDCTFunc4x4_idctVector(uint8_t* samples, int32_t*, const int32_t* coefficients, const uint8_t*) {
    return hlq_jio_simd::ChosenIdct4x4()(samples, coefficients);
}

int32_t hlq_jio_JpegDecIDCTFunc2x2_idctVector(uint8_t* samples, int32_t*, const int32_t* coefficients, const uint8_t*) {
    return hlq_jio_simd::ChosenIdct2x2()(samples, coefficients);
}

int32_t hlq_jio_JpegSimd_idct8x8Short(uint8_t* samples, const int32_t* coefficients) {
    return hlq_jio_simd::ChosenIdct8x8Short()(samples, coefficients);
}

const int16_t hlq_jio_kIdctShortWeights[64] = {
    0,  60,  46,  60,  32, 60,  78,  161, 60, 60,  60,  60,  60,  60,  78,  161, 46,  60,  46,  60,  46, 60,
    78, 161, 60,  70,  60, 70,  60,  70,  92, 190, 32,  60,  46,  60,  32,  60,  78,  161, 60,  105, 80, 105,
    60, 105, 137, 285, 78, 143, 110, 143, 78, 143, 187, 389, 161, 298, 228, 298, 161, 298, 389, 809,
};
const int32_t hlq_jio_kIdctShortLimit = 1037973;

void hlq_jio_JpegSimd_addWeightedBytes(uint32_t* sums, const uint8_t* bytes, uint32_t weight, int32_t count) {
    hlq_jio_simd::ChosenAddWeightedBytes()(sums, bytes, weight, count);
}

void hlq_jio_JpegSimd_bilinearMix(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d,
                                  const int32_t* wx, uint32_t wy, uint32_t round, int32_t count) {
    hlq_jio_simd::ChosenBilinearMix()(out, a, b, c, d, wx, wy, round, count);
}

void hlq_jio_JpegSimd_yccRow8(uint8_t* out, int32_t layout, const uint8_t* luma, const uint8_t* cb, const uint8_t* cr,
                              int32_t sh) {
    hlq_jio_simd::ChosenYccRow8()(out, layout, luma, cb, cr, sh);
}

void hlq_jio_JpegSimd_yccMcu(uint8_t* out, ptrdiff_t stride, int32_t layout, const uint8_t* luma, int32_t h0,
                             int32_t v0, const uint8_t* cb, const uint8_t* cr) {
    hlq_jio_simd::ChosenYccMcu()(out, stride, layout, luma, h0, v0, cb, cr);
}

void hlq_jio_JpegSimd_yuvMcu(const hlq_jio_JpegSimdYuvOut* out, const uint8_t* luma, int32_t h0, int32_t v0,
                             const uint8_t* cb, const uint8_t* cr) {
    hlq_jio_simd::ChosenYuvMcu()(out, luma, h0, v0, cb, cr);
}

void hlq_jio_JpegSimd_pairRows8(int32_t format, const uint8_t* row0, const uint8_t* row1, uint8_t* y0, uint8_t* y1,
                                uint8_t* cb, uint8_t* cr) {
    hlq_jio_simd::ChosenRgbPairRows8()(format, row0, row1, y0, y1, cb, cr);
}

void hlq_jio_JpegSimd_mcu420(int32_t format, const uint8_t* pixels, ptrdiff_t stride, uint8_t* yBlocks, uint8_t* cb,
                             uint8_t* cr) {
    hlq_jio_simd::ChosenRgbMcu420Wide()(format, pixels, stride, yBlocks, cb, cr);
}

int32_t hlq_jio_JpegEncFunc_forwardDCTVector(int32_t* coefficients, int32_t*, const uint8_t* samples) {
    return hlq_jio_simd::ChosenForwardDct()(coefficients, samples);
}

uint64_t hlq_jio_JpegSimd_quantiseBlock(const int32_t* coefficients, const int32_t* divisors, int16_t* zigzagOrder,
                                        int32_t* count) {
    return hlq_jio_simd::ChosenQuantiseBlock()(coefficients, divisors, zigzagOrder, count);
}

uint64_t hlq_jio_JpegSimd_forwardDctQuantise(const uint8_t* samples, const int32_t* divisors, int16_t* zigzagOrder,
                                             int32_t* dc, int32_t* count) {
    return hlq_jio_simd::ChosenForwardDctQuantise()(samples, divisors, zigzagOrder, dc, count);
}

void hlq_jio_JpegSimd_forwardDctQuantisePair(const uint8_t* samplesA, const uint8_t* samplesB, const int32_t* divisors,
                                             int16_t* zigzagOrder, int32_t* dc, int32_t* count, uint64_t* mask) {
    hlq_jio_simd::ChosenForwardDctQuantisePair()(samplesA, samplesB, divisors, zigzagOrder, dc, count, mask);
}
#endif
