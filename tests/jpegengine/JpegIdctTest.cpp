// The scaled inverse DCTs against a double-precision transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "JpegDec.h"
#include "JpegDecIDCT.h"
#include "JpegTables.h"

namespace {

// Each entry is lround(16384 * s(u) * s(v)) with s(0) = 1 and s(k) = sqrt(2)*cos(k*pi/16), as the
// first test checks; for example entry 1 is 16384 * 1.38704 = 22725.
const int kAan[64] = {16384, 22725, 21407, 19266, 16384, 12873, 8867,  4520,  22725, 31521, 29692, 26722, 22725,
                      17855, 12299, 6270,  21407, 29692, 27969, 25172, 21407, 16819, 11585, 5906,  19266, 26722,
                      25172, 22654, 19266, 15137, 10426, 5315,  16384, 22725, 21407, 19266, 16384, 12873, 8867,
                      4520,  12873, 17855, 16819, 15137, 12873, 10114, 6967,  3552,  8867,  12299, 11585, 10426,
                      8867,  6967,  4799,  2446,  4520,  6270,  5906,  5315,  4520,  3552,  2446,  1247};

// t[k] = clamp(k - 512, 0, 255): index 640 gives 128, 767 gives 255, anything below 512 gives 0.
struct Range {
    uint8_t t[1024];
    Range() {
        for (int k = 0; k < 1024; ++k) t[k] = static_cast<uint8_t>(std::clamp(k - 512, 0, 255));
    }
};

// Index n selects the transform whose output side is 8 >> n: 8, 4, 2 or 1.
const hlq_jio_JpegDecIDCTFunc kIdct[4] = {hlq_jio_JpegDecIDCTFunc8x8_idct, hlq_jio_JpegDecIDCTFunc4x4_idct,
                                          hlq_jio_JpegDecIDCTFunc2x2_idct, hlq_jio_JpegDecIDCTFunc1x1_idct};

TEST(JpegIdct, TheScaleTableIsTheAanFormula) {
    for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) {
            auto s = [](int k) { return k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * M_PI / 16); };
            EXPECT_EQ(kAan[8 * u + v], static_cast<int>(std::lround(16384 * s(u) * s(v))));
            // Also ties the decoder's shared table to the formula, so both must change together.
            EXPECT_EQ(kAan[8 * u + v], hlq_jio_kAanScale[8 * u + v]);  // the table decoder and encoder share
        }
    }
}

// The zigzag order walks the anti-diagonals r + c = s, downwards on odd s and
// upwards on even s.
TEST(JpegTables, ZigzagWalksTheAntiDiagonals) {
    // Traced: sum 1 is odd, giving r = 0 then 1, positions 1 then 8; sum 2 is even, giving r = 2,
    // 1, 0, positions 16, 9, 2.
    int k = 0;
    for (int sum = 0; sum <= 14; ++sum) {
        const int lo = std::max(0, sum - 7), hi = std::min(sum, 7);
        for (int i = 0; i <= hi - lo; ++i, ++k) {
            const int r = sum % 2 ? lo + i : hi - i;
            EXPECT_EQ(8 * r + (sum - r), hlq_jio_kZigzag[k]) << k;
        }
    }
    EXPECT_EQ(64, k);
}

TEST(JpegIdct, ZeroAndDcOnlyBlocksAreFlat) {
    Range range;
    int32_t ws[64];
    // A DC input of dc gives level dc >> 8: 5120 gives 20 (sample 148), -3584 gives -14 (114), 768
    // gives 3 (131), and -129*256 clamps to 0.
    for (int32_t dc : {0, 32 * 10 * 16, -32 * 7 * 16, 3 * 256, -129 * 256}) {
        int32_t in[64] = {};
        in[0] = dc;
        const uint8_t expect = range.t[((dc >> 8) + 640) & 1023];
        for (int n = 0; n < 4; ++n) {
            uint8_t out[64];
            // 0xEE marks untouched bytes so writes outside the side-by-side corner of the 8-wide
            // output are caught.
            std::fill(out, out + 64, 0xEE);
            kIdct[n](out, ws, in, range.t);
            const int side = 8 >> n;
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    if (x < side && y < side) {
                        ASSERT_EQ(out[8 * y + x], expect) << "transform " << n << " dc " << dc;
                    } else {
                        ASSERT_EQ(out[8 * y + x], 0xEE) << "wrote outside its corner";
                    }
                }
            }
        }
    }
}

TEST(JpegIdct, LevelsClampAndWrapThroughTheRangeTable) {
    Range range;
    int32_t ws[64];
    const struct {
        int level, sample;
    } cases[] = {{-129, 0}, {-128, 0}, {127, 255}, {383, 255}, {384, 0}, {0, 128}, {-640, 0}};
    for (const auto& c : cases) {
        int32_t in[64] = {};
        in[0] = c.level * 256;
        uint8_t out[64];
        hlq_jio_JpegDecIDCTFunc1x1_idct(out, ws, in, range.t);
        EXPECT_EQ(out[0], c.sample) << c.level;
    }
}

// Dequantised coefficients F and the decoder's pre-scaled input for them.
struct RandomBlock {
    // f is coefficient times quantiser; in is the coefficient times the quantiser pre-scaled by
    // kAan/512, rounded: DC with quantiser 1 gives (16384 + 256) >> 9 = 32.
    double f[64];
    int32_t in[64];
};

RandomBlock makeBlock(std::mt19937& rng, int keep) {
    RandomBlock b;
    // Only u, v < keep can be non-zero, each AC one time in four; a quantiser is drawn at every
    // position, so the random stream, and each later block, depends on keep.
    std::uniform_int_distribution<int> q(1, 12), dc(-60, 60), ac(-12, 12), pick(0, 3);
    for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) {
            const int n = 8 * u + v;
            int c = 0;
            if (u < keep && v < keep) c = n == 0 ? dc(rng) : (pick(rng) == 0 ? ac(rng) : 0);
            const int quant = q(rng);
            b.f[n] = static_cast<double>(c) * quant;
            b.in[n] = c * ((kAan[n] * quant + 256) >> 9);
        }
    }
    return b;
}

// A direct double-precision IDCT with C(0) = 1/sqrt(2), scaled by 1/4 and level-shifted by 128; u
// runs down rows, v across columns.
void doubleIdct(const double* f, double* out) {
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int u = 0; u < 8; ++u) {
                for (int v = 0; v < 8; ++v) {
                    const double cu = u ? 1 : M_SQRT1_2, cv = v ? 1 : M_SQRT1_2;
                    s += cu * cv * f[8 * u + v] * std::cos((2 * y + 1) * u * M_PI / 16) *
                         std::cos((2 * x + 1) * v * M_PI / 16);
                }
            }
            out[8 * y + x] = s / 4 + 128;
        }
    }
}

TEST(JpegIdct, FullTransformIsWithinTwoOfDoublePrecision) {
    Range range;
    std::mt19937 rng(42);
    int worst = 0;
    // Fixed seed 42 and 400 blocks make the worst error repeatable.
    for (int i = 0; i < 400; ++i) {
        const RandomBlock b = makeBlock(rng, 8);
        double ref[64];
        doubleIdct(b.f, ref);
        uint8_t out[64];
        int32_t ws[64];
        hlq_jio_JpegDecIDCTFunc8x8_idct(out, ws, b.in, range.t);
        for (int k = 0; k < 64; ++k) {
            const int expect = std::clamp(static_cast<int>(std::lround(ref[k])), 0, 255);
            worst = std::max(worst, std::abs(out[k] - expect));
        }
    }
    EXPECT_LE(worst, 2);
}

TEST(JpegIdct, ReducedTransformsAreBoxMeansOfTheLowFrequencies) {
    Range range;
    std::mt19937 rng(7);
    for (int n = 1; n < 4; ++n) {
        const int side = 8 >> n;
        int worst = 0;
        for (int i = 0; i < 400; ++i) {
            // Coefficients outside u, v < side are zero, as the transform reads only those.
            const RandomBlock b = makeBlock(rng, side);
            double ref[64];
            doubleIdct(b.f, ref);
            uint8_t out[64];
            int32_t ws[64];
            kIdct[n](out, ws, b.in, range.t);
            // Each reduced output sample covers a cell-by-cell square of the full block: side 4
            // averages 2x2 reference samples, side 1 averages all 64.
            const int cell = 8 / side;
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    double mean = 0;
                    for (int yy = 0; yy < cell; ++yy) {
                        for (int xx = 0; xx < cell; ++xx) mean += ref[8 * (y * cell + yy) + x * cell + xx];
                    }
                    mean /= cell * cell;
                    const int expect = std::clamp(static_cast<int>(std::lround(mean)), 0, 255);
                    worst = std::max(worst, std::abs(out[8 * y + x] - expect));
                }
            }
        }
        EXPECT_LE(worst, 1) << side << "x" << side;
    }
}

TEST(JpegIdct, HalfSizeRampIsThePairMeansOfTheFullTransform) {
    Range range;
    int32_t in[64] = {};
    // in[0] matches f[0] = 128 at 32 per unit, level 16; a positive in[1] adds a horizontal
    // half-cosine that falls from left to right.
    in[0] = 32 * 16 * 8;
    in[1] = 22725 * 6 * 8 / 512 * 4;
    int32_t ws[64];
    uint8_t full[64], half[64];
    hlq_jio_JpegDecIDCTFunc8x8_idct(full, ws, in, range.t);
    hlq_jio_JpegDecIDCTFunc4x4_idct(half, ws, in, range.t);
    for (int k = 0; k < 3; ++k) EXPECT_GT(half[k], half[k + 1]);  // a falling left-to-right ramp
    // Each half-size sample must be within 1 of the mean of the two full-size samples it covers.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(half[k], (full[2 * k] + full[2 * k + 1]) / 2.0, 1.0);
}

}  // namespace
