// The vector kernels against the scalar code they stand in for: each kernel on
// random and edge inputs, then whole pictures decoded and encoded through
// both paths (HALCYX_JPEG_SCALAR switches the engine to its scalar code) with
// identical bytes out.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "EngineHarness.h"
#include "ImageSizeExpander.h"
#include "ImageSizeReducer.h"
#include "JpegDecIDCT.h"
#include "JpegDecImageFunc.h"
#include "JpegDecodeHelper.h"
#include "JpegEnc.h"
#include "JpegEncImageFunc.h"
#include "JpegFixture.h"
#include "JpegHuffmanEnc.h"
#include "JpegSimd.h"
#include "JpegTables.h"

#include <hwy/targets.h>

namespace {

// Sets or clears HALCYX_JPEG_SCALAR for its lifetime.
class ScalarPath {
public:
    explicit ScalarPath(bool on) {
        if (on) {
            setenv("HALCYX_JPEG_SCALAR", "1", 1);
        } else {
            unsetenv("HALCYX_JPEG_SCALAR");
        }
    }
    ~ScalarPath() { unsetenv("HALCYX_JPEG_SCALAR"); }
    ScalarPath(const ScalarPath&) = delete;
    ScalarPath& operator=(const ScalarPath&) = delete;
};

// Kernel tests need a vector unit; without one the engine never calls them.
#define REQUIRE_VECTORS()                                                                  \
    do {                                                                                   \
        ScalarPath vectors(false);                                                         \
        if (!hlq_jio_JpegSimd_enabled()) GTEST_SKIP() << "no vector unit on this machine"; \
    } while (0)

struct Range {
    uint8_t t[1024];
    Range() {
        for (int k = 0; k < 1024; ++k) t[k] = static_cast<uint8_t>(std::clamp(k - 512, 0, 255));
    }
};

TEST(JpegSimd, SwitchAndTargetName) {
    {
        ScalarPath scalar(true);
        EXPECT_FALSE(hlq_jio_JpegSimd_enabled());
    }
    setenv("HALCYX_JPEG_SCALAR", "0", 1);
    const bool withZero = hlq_jio_JpegSimd_enabled();
    unsetenv("HALCYX_JPEG_SCALAR");
    EXPECT_EQ(hlq_jio_JpegSimd_enabled(), withZero);
    EXPECT_GT(std::strlen(hlq_jio_JpegSimd_targetName()), 0u);
    std::printf("vector unit: %s (%s)\n", hlq_jio_JpegSimd_targetName(), withZero ? "used" : "not used");
}

// Coefficient blocks: dequantised-looking values, the whole 32-bit range
// (where the arithmetic wraps), DC only, and one coefficient at every position.
std::vector<std::vector<int32_t>> idctInputs(unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::vector<int32_t>> blocks;
    for (int n = 0; n < 400; ++n) {
        std::vector<int32_t> b(64, 0);
        const int kind = n % 5;
        for (int i = 0; i < 64; ++i) {
            switch (kind) {
                case 0:
                    b[i] = static_cast<int32_t>(rng() % 4096) - 2048;
                    break;
                case 1:
                    b[i] = static_cast<int32_t>(rng());
                    break;
                case 2:
                    b[i] = (rng() % 4 == 0) ? static_cast<int32_t>(rng() % 65536) - 32768 : 0;
                    break;
                case 3:
                    b[i] = i == 0 ? static_cast<int32_t>(rng() % 262144) - 131072 : 0;
                    break;
                default:
                    b[i] = (rng() % 2 ? 1 : -1) * static_cast<int32_t>(rng() % (1u << (rng() % 31)));
            }
        }
        blocks.push_back(b);
    }
    for (int pos = 0; pos < 64; ++pos) {
        for (int32_t v : {1, -1, 255, -256, 32767, -32768, 1 << 24, INT32_MAX, INT32_MIN}) {
            std::vector<int32_t> b(64, 0);
            b[pos] = v;
            blocks.push_back(b);
        }
    }
    return blocks;
}

TEST(JpegSimd, InverseDctsMatchTheScalarTransforms) {
    REQUIRE_VECTORS();
    struct Transform {
        const char* name;
        hlq_jio_JpegDecIDCTFunc scalar, vector;
    };
    const Transform transforms[] = {
        {"8x8", hlq_jio_JpegDecIDCTFunc8x8_idct, hlq_jio_JpegDecIDCTFunc8x8_idctVector},
        {"4x4", hlq_jio_JpegDecIDCTFunc4x4_idct, hlq_jio_JpegDecIDCTFunc4x4_idctVector},
        {"2x2", hlq_jio_JpegDecIDCTFunc2x2_idct, hlq_jio_JpegDecIDCTFunc2x2_idctVector},
    };
    const Range range;
    for (const Transform& t : transforms) {
        for (const auto& block : idctInputs(7)) {
            int32_t ws[64];
            uint8_t want[80], got[80];
            std::memset(want, 0xEE, sizeof(want));
            std::memset(got, 0xEE, sizeof(got));
            t.scalar(want, ws, block.data(), range.t);
            t.vector(got, ws, block.data(), range.t);
            ASSERT_EQ(0, std::memcmp(want, got, sizeof(want))) << t.name;  // the guard bytes too
        }
    }
}

// A value of the 8 x 8 butterflies as a linear form of the 64 inputs, plus a
// bound on what the floors of its >> 8 steps take away.
struct Form {
    double w[64] = {};
    double err = 0;
};

Form operator+(const Form& a, const Form& b) {
    Form r;
    for (int j = 0; j < 64; ++j) r.w[j] = a.w[j] + b.w[j];
    r.err = a.err + b.err;
    return r;
}
Form operator-(const Form& a, const Form& b) {
    Form r;
    for (int j = 0; j < 64; ++j) r.w[j] = a.w[j] - b.w[j];
    r.err = a.err + b.err;
    return r;
}
// (ka a + kb b) >> 8.
Form shifted(double ka, const Form& a, double kb, const Form& b) {
    Form r;
    for (int j = 0; j < 64; ++j) r.w[j] = (ka * a.w[j] + kb * b.w[j]) / 256;
    r.err = (std::fabs(ka) * a.err + std::fabs(kb) * b.err) / 256 + 1;
    return r;
}

// Every value the decoder's 8 x 8 butterflies form (written out from the
// scalar transform: sums, the inputs of its products and their shifted
// results), in both passes.
std::vector<Form> idctValues() {
    std::vector<Form> all;
    const auto step = [&all](const Form* x, Form* y) {
        const Form none;
        const Form t10 = x[0] + x[4], t11 = x[0] - x[4], t13 = x[2] + x[6], d26 = x[2] - x[6];
        const Form p12 = shifted(362, d26, 0, none), t12 = p12 - t13;
        const Form e0 = t10 + t13, e3 = t10 - t13, e1 = t11 + t12, e2 = t11 - t12;
        const Form z13 = x[5] + x[3], z10 = x[5] - x[3], z11 = x[1] + x[7], z12 = x[1] - x[7];
        const Form o7 = z11 + z13, p6 = shifted(473, z12, -196, z10), o6 = p6 - o7;
        const Form d5 = z11 - z13, p5 = shifted(362, d5, 0, none), o5 = p5 - o6;
        const Form p4 = shifted(-196, z12, -473, z10), o4 = o5 + p4;
        const Form out[8] = {e0 + o7, e1 + o6, e2 + o5, e3 - o4, e3 + o4, e2 - o5, e1 - o6, e0 - o7};
        for (const Form& f :
             {t10, t11, t13, d26, p12, t12, e0, e3, e1, e2, z13, z10, z11, z12, o7, p6, o6, d5, p5, o5, p4, o4}) {
            all.push_back(f);
        }
        for (int k = 0; k < 8; ++k) {
            y[k] = out[k];
            all.push_back(out[k]);
        }
    };
    Form w[8][8];  // the first pass's output, [row][column]
    for (int col = 0; col < 8; ++col) {
        Form x[8], y[8];
        for (int u = 0; u < 8; ++u) x[u].w[8 * u + col] = 1;
        step(x, y);
        for (int k = 0; k < 8; ++k) w[k][col] = y[k];
    }
    for (int row = 0; row < 8; ++row) {
        Form y[8];
        step(w[row], y);
    }
    return all;
}

int64_t shortWeightSum(const int32_t* block) {
    int64_t sum = 0;
    for (int j = 1; j < 64; ++j) sum += hlq_jio_kIdctShortWeights[j] * std::abs(static_cast<int64_t>(block[j]));
    return sum;
}

// The 16-bit transform's admission rule, derived anew: with G[j] the largest
// weight of input j over every value of the butterflies and E the largest
// floor loss, any block within the limit keeps every value within
// sum G[j] |c[j]| + E, with the DC term standing in as its low byte (at most
// 255); that must fit in int16. The weights must also make an input that
// saturated to 16 bits fail, and keep the sum within 31 bits.
TEST(JpegSimd, ShortInverseDctLimitKeepsEveryValueWithinInt16) {
    const std::vector<Form> values = idctValues();
    double gain[64] = {}, err = 0;
    for (const Form& f : values) {
        for (int j = 0; j < 64; ++j) gain[j] = std::max(gain[j], std::fabs(f.w[j]));
        err = std::max(err, f.err);
    }
    EXPECT_EQ(0, hlq_jio_kIdctShortWeights[0]);
    EXPECT_LE(gain[0], 1.0);
    int64_t widest = 0;
    for (int j = 1; j < 64; ++j) {
        EXPECT_GE(hlq_jio_kIdctShortWeights[j], 32 * gain[j]) << "input " << j;
        EXPECT_GE(hlq_jio_kIdctShortWeights[j], 32) << "input " << j;
        widest = std::max<int64_t>(widest, hlq_jio_kIdctShortWeights[j]);
    }
    EXPECT_LE(hlq_jio_kIdctShortLimit, 32 * (32767 - err - 255 * gain[0]));
    EXPECT_LT(63 * 32767 * widest, int64_t{1} << 31);
    EXPECT_GT(hlq_jio_kIdctShortLimit, 32 * 30000);  // not so tight that ordinary blocks miss it
}

void forEachVectorUnit(const std::function<void()>& check);

// Blocks around the 16-bit transform's limit: random ones on both sides,
// each value of the butterflies driven to its extreme with the weight sum at
// the limit, single inputs at the limit and one past it at every position,
// and DC values anywhere in 32 bits beside them.
std::vector<std::vector<int32_t>> shortIdctInputs(unsigned seed) {
    std::mt19937 rng(seed);
    const int64_t limit = hlq_jio_kIdctShortLimit;
    const int32_t dcs[] = {0, 255, -1, 32767, -32768, 65535, -65536, 1 << 20, INT32_MAX, INT32_MIN};
    std::vector<std::vector<int32_t>> blocks;
    for (int n = 0; n < 600; ++n) {
        std::vector<int32_t> b(64, 0);
        const int32_t amplitude = 1 << (rng() % 14);
        for (int j = 1; j < 64; ++j) {
            if (rng() % 3 == 0) b[j] = static_cast<int32_t>(rng() % (2 * amplitude + 1)) - amplitude;
        }
        b[0] = n % 2 ? dcs[rng() % 10] : static_cast<int32_t>(rng());
        blocks.push_back(b);
    }
    // Exactly at the limit: random inputs, then weights 60 and 161 (positions
    // 1 and 7) make up the rest; one step more of position 1 is past it.
    for (int n = 0; n < 200; ++n) {
        std::vector<int32_t> b(64, 0);
        for (int j = 8; j < 64; ++j) {
            if (rng() % 4 == 0) b[j] = static_cast<int32_t>(rng() % 201) - 100;
        }
        const int64_t rest = limit - shortWeightSum(b.data());
        int64_t seven = 0;
        while ((rest - 161 * seven) % 60 != 0) ++seven;
        b[7] = static_cast<int32_t>(rng() % 2 ? seven : -seven);
        b[1] = static_cast<int32_t>((rest - 161 * seven) / 60) * (rng() % 2 ? 1 : -1);
        b[0] = dcs[n % 10];
        blocks.push_back(b);
        b[1] += b[1] < 0 ? -1 : 1;
        blocks.push_back(b);
    }
    // Each value of the butterflies at its largest: every input with the sign
    // of its weight, the magnitudes sharing the limit.
    for (const Form& f : idctValues()) {
        int64_t weights = 0;
        for (int j = 1; j < 64; ++j) weights += f.w[j] != 0 ? hlq_jio_kIdctShortWeights[j] : 0;
        if (weights == 0) continue;
        for (const int sign : {1, -1}) {
            std::vector<int32_t> b(64, 0);
            for (int j = 1; j < 64; ++j) {
                if (f.w[j] != 0) b[j] = static_cast<int32_t>(sign * (f.w[j] > 0 ? 1 : -1) * (limit / weights));
            }
            b[0] = sign > 0 ? 255 : 0;
            blocks.push_back(b);
        }
    }
    for (int j = 1; j < 64; ++j) {
        const int32_t most = static_cast<int32_t>(limit / hlq_jio_kIdctShortWeights[j]);
        for (const int32_t v : {most, -most, most + 1, -most - 1, 32767, -32768, INT32_MAX, INT32_MIN}) {
            std::vector<int32_t> b(64, 0);
            b[j] = v;
            b[0] = dcs[j % 10];
            blocks.push_back(b);
        }
    }
    return blocks;
}

// The 16-bit transform against the scalar one on every vector unit: every
// block within the limit takes it, every other one the 32-bit form, and the
// samples (and nothing past them) are the scalar's.
TEST(JpegSimd, ShortInverseDctTakesTheBlocksWithinItsLimitOnEveryVectorUnit) {
    REQUIRE_VECTORS();
    const std::vector<std::vector<int32_t>> blocks = shortIdctInputs(11);
    forEachVectorUnit([&blocks] {
        const Range range;
        int taken = 0;
        for (const auto& block : blocks) {
            int32_t ws[64];
            uint8_t want[80], got[80];
            std::memset(want, 0xEE, sizeof(want));
            std::memset(got, 0xEE, sizeof(got));
            hlq_jio_JpegDecIDCTFunc8x8_idct(want, ws, block.data(), range.t);
            const int32_t path = hlq_jio_JpegSimd_idct8x8Short(got, block.data());
            ASSERT_EQ(shortWeightSum(block.data()) <= hlq_jio_kIdctShortLimit ? 1 : 0, path);
            if (std::memcmp(want, got, sizeof(want)) != 0) {
                std::string text;
                for (int32_t c : block) text += std::to_string(c) + " ";
                for (int i = 0; i < 80; ++i) text += std::to_string(want[i]) + "/" + std::to_string(got[i]) + " ";
                FAIL() << hlq_jio_JpegSimd_targetName() << " path " << path << ": " << text;
            }
            taken += path;
        }
        EXPECT_GT(taken, 0);
        EXPECT_LT(taken, static_cast<int>(blocks.size()));
    });
}

// Sample blocks for the forward DCT: random, flat extremes, stripes and single pixels.
std::vector<std::vector<uint8_t>> fdctInputs(unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::vector<uint8_t>> blocks;
    for (int n = 0; n < 300; ++n) {
        std::vector<uint8_t> b(64);
        for (auto& s : b) s = static_cast<uint8_t>(rng());
        blocks.push_back(b);
    }
    for (uint8_t v : {0, 128, 255}) blocks.emplace_back(64, v);
    for (int i = 0; i < 64; ++i) {
        std::vector<uint8_t> stripes(64), dot(64, 0), hole(64, 255);
        for (int k = 0; k < 64; ++k) stripes[k] = ((k >> (i % 6)) & 1) ? 255 : 0;
        dot[i] = 255;
        hole[i] = 0;
        blocks.push_back(stripes);
        blocks.push_back(dot);
        blocks.push_back(hole);
    }
    // The largest magnitude of each coefficient (and so of the transform's
    // sums on the way): 255 where its cosine product is positive, else 0,
    // and the inverse pattern.
    for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) {
            std::vector<uint8_t> plus(64), minus(64);
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    const double c = std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
                    plus[8 * y + x] = c > 0 ? 255 : 0;
                    minus[8 * y + x] = c > 0 ? 0 : 255;
                }
            }
            blocks.push_back(plus);
            blocks.push_back(minus);
        }
    }
    return blocks;
}

TEST(JpegSimd, ForwardDctMatchesTheScalarTransform) {
    REQUIRE_VECTORS();
    for (const auto& block : fdctInputs(11)) {
        int32_t ws[64], want[64], got[64];
        hlq_jio_JpegEncFunc_forwardDCT(want, ws, block.data());
        hlq_jio_JpegEncFunc_forwardDCTVector(got, ws, block.data());
        ASSERT_EQ(0, std::memcmp(want, got, sizeof(want)));
    }
}

// The bits of a run of blocks through one block coder.
struct CoderRun {
    jpegfix::Work work;
    std::vector<uint8_t> out = std::vector<uint8_t>(1u << 20);
    hlq_jio_OStreamMemory stream{&work.env};
    hlq_jio_JpegBitOStream bits;
    hlq_jio_JpegHuffmanEnc dc, ac;
    int16_t predictor = 0;
    // The luminance tables, or the chrominance ones (longer DC codes).
    explicit CoderRun(bool chroma = false) {
        hlq_jio_OStreamMemory_setMemory(&stream, out.data(), out.data() + out.size());
        hlq_jio_OStreamMemory_open(&stream, "dummy.tmp");
        hlq_jio_construct_JpegBitOStream(&bits, &work.env);
        hlq_jio_JpegBitOStream_open(&bits, &stream);
        hlq_jio_construct_JpegHuffmanEnc(&dc, &work.env);
        hlq_jio_construct_JpegHuffmanEnc(&ac, &work.env);
        EXPECT_EQ(0, hlq_jio_JpegHuffmanEnc_init(&dc));
        EXPECT_EQ(0, hlq_jio_JpegHuffmanEnc_init(&ac));
        if (chroma) {
            hlq_jio_JpegHuffmanEnc_startChrominanceDC(&dc);
            hlq_jio_JpegHuffmanEnc_startChrominanceAC(&ac);
        } else {
            hlq_jio_JpegHuffmanEnc_startLuminanceDC(&dc);
            hlq_jio_JpegHuffmanEnc_startLuminanceAC(&ac);
        }
    }
    ~CoderRun() {
        hlq_jio_destruct_JpegHuffmanEnc(&dc);
        hlq_jio_destruct_JpegHuffmanEnc(&ac);
        hlq_jio_destruct_JpegBitOStream(&bits);
        hlq_jio_destruct_OStreamMemory(&stream);
    }
    void code(hlq_jio_JpegEncHuffmanFunc coder, const int32_t* c, const int32_t* divisors) {
        coder(&bits, &predictor, &dc, &ac, c, hlq_jio_kZigzag, divisors);
    }
    // The encoder's byte count (getWriteSize while the stream is set).
    int32_t written() { return hlq_jio_OStreamMemory_tell(&stream) + hlq_jio_JpegBitOStream_buffered(&bits); }
    std::vector<uint8_t> close() {
        hlq_jio_JpegBitOStream_close(&bits);
        return std::vector<uint8_t>(out.begin(), out.begin() + hlq_jio_OStreamMemory_tell(&stream));
    }
};

void checkBlockCoder() {
    std::mt19937 rng(3);
    // Coefficients as the forward DCT gives them, random ones over a wide
    // range, huge ones whose products wrap, and single ones at every position
    // (runs of every length, a last coefficient at 63).
    std::vector<std::vector<int32_t>> blocks;
    for (const auto& samples : fdctInputs(5)) {
        std::vector<int32_t> c(64);
        int32_t ws[64];
        hlq_jio_JpegEncFunc_forwardDCT(c.data(), ws, samples.data());
        blocks.push_back(c);
    }
    for (int n = 0; n < 300; ++n) {
        std::vector<int32_t> c(64);
        const int shift = n % 3 == 0 ? 0 : (n % 3 == 1 ? 12 : 20);
        for (auto& v : c) v = static_cast<int32_t>(rng()) >> (shift + static_cast<int>(rng() % 8));
        blocks.push_back(c);
    }
    for (int pos = 0; pos < 64; ++pos) {
        for (int32_t v : {40000, -40000, 7, INT32_MAX, INT32_MIN}) {
            std::vector<int32_t> c(64, 0);
            c[pos] = v;
            blocks.push_back(c);
        }
    }
    blocks.emplace_back(64, 0);
    // The vector coder moves bytes out of its accumulator at other times than
    // the scalar one; the byte count the target-size control reads between
    // MCUs and the bit position a map stores must not show it. Bits already
    // held when the vector coder takes over (step > 1) move over with it.
    // Both table pairs: the chrominance ones have the longest DC codes.
    struct Case {
        int32_t step;
        bool chroma;
    };
    for (const Case& cs : {Case{1, false}, Case{2, false}, Case{16, false}, Case{99, false}, Case{255, false},
                           Case{1, true}, Case{5, true}}) {
        const int32_t step = cs.step;
        SCOPED_TRACE(cs.chroma ? "chrominance tables" : "luminance tables");
        int32_t divisors[64];
        for (int i = 0; i < 64; ++i) divisors[i] = 536870912 / (hlq_jio_kAanScale[i] * step);
        CoderRun scalar(cs.chroma), vector(cs.chroma);
        for (CoderRun* run : {&scalar, &vector}) hlq_jio_JpegBitOStream_put(&run->bits, 0x5A, step % 8);
        size_t n = 0;
        for (const auto& c : blocks) {
            scalar.code(hlq_jio_JpegEncFunc_huffmanEncBaseline, c.data(), divisors);
            vector.code(hlq_jio_JpegEncFunc_huffmanEncBaselineVector, c.data(), divisors);
            ASSERT_EQ(scalar.predictor, vector.predictor);
            ASSERT_EQ(scalar.written(), vector.written()) << "step " << step << " block " << n;
            if (++n % 7 == 0) {
                ASSERT_EQ(hlq_jio_JpegBitOStream_pos(&scalar.bits), hlq_jio_JpegBitOStream_pos(&vector.bits))
                    << "step " << step << " block " << n;
            }
        }
        EXPECT_EQ(scalar.close(), vector.close()) << "step " << step;
    }
}

TEST(JpegSimd, BlockCoderWritesTheScalarBits) {
    REQUIRE_VECTORS();
    checkBlockCoder();
}

// The transform and the coder in one (the vector encoder's block step) give
// the bits of the scalar transform followed by the scalar coder.
void checkSampleCoder() {
    for (int32_t step : {1, 3, 16, 255}) {
        int32_t divisors[64];
        for (int i = 0; i < 64; ++i) divisors[i] = 536870912 / (hlq_jio_kAanScale[i] * step);
        CoderRun scalar, vector;
        for (const auto& samples : fdctInputs(7)) {
            int32_t c[64], ws[64];
            hlq_jio_JpegEncFunc_forwardDCT(c, ws, samples.data());
            scalar.code(hlq_jio_JpegEncFunc_huffmanEncBaseline, c, divisors);
            hlq_jio_JpegEncFunc_huffmanEncSamplesVector(&vector.bits, &vector.predictor, &vector.dc, &vector.ac,
                                                        samples.data(), divisors);
            ASSERT_EQ(scalar.predictor, vector.predictor);
            ASSERT_EQ(scalar.written(), vector.written()) << "step " << step;
        }
        EXPECT_EQ(scalar.close(), vector.close()) << "step " << step;
    }
    // Two blocks at a time (a row of luma blocks, or Cb and Cr with their
    // own predictors): the bits of the two blocks coded one after the other.
    const std::vector<std::vector<uint8_t>> blocks = fdctInputs(9);
    for (int32_t step : {1, 16}) {
        int32_t divisors[64];
        for (int i = 0; i < 64; ++i) divisors[i] = 536870912 / (hlq_jio_kAanScale[i] * step);
        for (bool ownPredictors : {false, true}) {
            // Cb and Cr code with the chrominance tables.
            CoderRun scalar(ownPredictors), vector(ownPredictors);
            int16_t scalarOther = 0, vectorOther = 0;
            for (size_t j = 0; j + 1 < blocks.size(); j += 2) {
                for (size_t h = 0; h < 2; ++h) {
                    int32_t c[64], ws[64];
                    hlq_jio_JpegEncFunc_forwardDCT(c, ws, blocks[j + h].data());
                    int16_t* predictor = h && ownPredictors ? &scalarOther : &scalar.predictor;
                    hlq_jio_JpegEncFunc_huffmanEncBaseline(&scalar.bits, predictor, &scalar.dc, &scalar.ac, c,
                                                           hlq_jio_kZigzag, divisors);
                }
                hlq_jio_JpegEncFunc_huffmanEncSamplePairVector(
                    &vector.bits, &vector.predictor, ownPredictors ? &vectorOther : &vector.predictor, &vector.dc,
                    &vector.ac, blocks[j].data(), blocks[j + 1].data(), divisors);
                ASSERT_EQ(scalar.predictor, vector.predictor);
                ASSERT_EQ(scalarOther, vectorOther);
                ASSERT_EQ(scalar.written(), vector.written()) << "step " << step << " pair " << j / 2;
            }
            EXPECT_EQ(scalar.close(), vector.close()) << "step " << step;
        }
    }
}

TEST(JpegSimd, SampleCoderWritesTheScalarBits) {
    REQUIRE_VECTORS();
    checkSampleCoder();
}

// The coders' block preparation differs between vector units (units with
// 512-bit vectors put the values into zigzag order by permutes, narrower ones
// through a mask table): both coders on every unit this machine has, each
// chosen in turn as the dispatch would choose it on a machine of its own.
// Runs check once on each vector unit of the machine that the engine is built
// for (units with wider vectors have kernels of their own).
void forEachVectorUnit(const std::function<void()>& check) {
    const uint64_t all = static_cast<uint64_t>(hwy::SupportedTargets());
    for (uint64_t bit = 1; bit != 0 && bit <= all; bit <<= 1) {
        const int64_t target = static_cast<int64_t>(bit);
        if (!(all & bit) || target == HWY_SCALAR || target == HWY_EMU128) continue;
        if (target == HWY_SSSE3) continue;  // not built into the engine
        hwy::SetSupportedTargetsForTest(target);
        hwy::GetChosenTarget().Update(hwy::SupportedTargets());
        SCOPED_TRACE(hwy::TargetName(target));
        check();
    }
    hwy::SetSupportedTargetsForTest(0);
    hwy::GetChosenTarget().Update(hwy::SupportedTargets());
}

TEST(JpegSimd, CodersWriteTheScalarBitsOnEveryVectorUnit) {
    REQUIRE_VECTORS();
    forEachVectorUnit([] {
        checkBlockCoder();
        checkSampleCoder();
    });
}

// An image of the format over one block of all its planes.
int32_t initOver(hlq_jio_Image* image, uint8_t* block, int32_t width, int32_t height, int32_t format) {
    uint8_t* plane1 = block + hlq_jio_Image_getSize(width, height, format, 1);
    void* planes[3] = {block, plane1, plane1 + hlq_jio_Image_getSize(width, height, format, 2)};
    const bool split = hlq_jio_Image_isYuvPlanar(format) || hlq_jio_Image_isYuvSemiplanar(format) ||
                       hlq_jio_Image_isYvuSemiplanar(format);
    return hlq_jio_Image_init(image, width, height, split ? static_cast<void*>(planes) : block, format);
}

// The decoder's fast writers in every format for every MCU shape, scale and
// clipping.
TEST(JpegSimd, WritersMatchTheScalarWriters) {
    REQUIRE_VECTORS();
    struct Writer {
        int32_t format;
        hlq_jio_JpegDecImageFunc scalar, vector;
    };
    const Writer writers[] = {
        {HLQ_JIO_FMT_RGB888, hlq_jio_JpegDecImageFuncRgb888_toImageFast,
         hlq_jio_JpegDecImageFuncRgb888_toImageFastVector},
        {HLQ_JIO_FMT_BGRA8888, hlq_jio_JpegDecImageFuncBgra8888_toImageFast,
         hlq_jio_JpegDecImageFuncBgra8888_toImageFastVector},
        {HLQ_JIO_FMT_RGB565, hlq_jio_JpegDecImageFuncRgb565_toImageFast,
         hlq_jio_JpegDecImageFuncRgb565_toImageFastVector},
        {18, hlq_jio_JpegDecImageFuncYuv444Yuv_toImageFast, hlq_jio_JpegDecImageFuncYuv444Yuv_toImageFastVector},
        {4, hlq_jio_JpegDecImageFuncYuv422Interleaved_toImageFast,
         hlq_jio_JpegDecImageFuncYuv422Interleaved_toImageFastVector},
        {9, hlq_jio_JpegDecImageFuncYuv422Interleaved_toImageFast,
         hlq_jio_JpegDecImageFuncYuv422Interleaved_toImageFastVector},
        {11, hlq_jio_JpegDecImageFuncYuv422Interleaved_toImageFast,
         hlq_jio_JpegDecImageFuncYuv422Interleaved_toImageFastVector},
        {12, hlq_jio_JpegDecImageFuncYuv422Planar_toImageFast, hlq_jio_JpegDecImageFuncYuv422Planar_toImageFastVector},
        {13, hlq_jio_JpegDecImageFuncYuv422Semiplanar_toImageFast,
         hlq_jio_JpegDecImageFuncYuv422Semiplanar_toImageFastVector},
        {16, hlq_jio_JpegDecImageFuncYuv422Semiplanar_toImageFast,
         hlq_jio_JpegDecImageFuncYuv422Semiplanar_toImageFastVector},
        {14, hlq_jio_JpegDecImageFuncYuv420Planar_toImageFast, hlq_jio_JpegDecImageFuncYuv420Planar_toImageFastVector},
        {HLQ_JIO_FMT_YUV420_SEMIPLANAR, hlq_jio_JpegDecImageFuncYuv420Semiplanar_toImageFast,
         hlq_jio_JpegDecImageFuncYuv420Semiplanar_toImageFastVector},
        {HLQ_JIO_FMT_YVU420_SEMIPLANAR, hlq_jio_JpegDecImageFuncYuv420Semiplanar_toImageFast,
         hlq_jio_JpegDecImageFuncYuv420Semiplanar_toImageFastVector},
    };
    const Range range;
    std::mt19937 rng(9);
    uint8_t luma[256], cb[256], cr[256];
    const int32_t width = 37, height = 23;
    for (const Writer& w : writers) {
        for (int32_t h0 = 1; h0 <= 2; ++h0) {
            for (int32_t v0 = 1; v0 <= 2; ++v0) {
                for (int32_t scale = 0; scale <= 3; ++scale) {
                    const int32_t mw = (8 * h0) >> scale, mh = (8 * v0) >> scale;
                    for (int32_t trial = 0; trial < 60; ++trial) {
                        for (auto* b : {luma, cb, cr}) {
                            for (int i = 0; i < 256; ++i) b[i] = static_cast<uint8_t>(rng());
                        }
                        // MCU cells on, across and beyond every edge.
                        const int32_t left = static_cast<int32_t>(rng() % (width + mw)) - mw;
                        const int32_t top = static_cast<int32_t>(rng() % (height + mh)) - mh;
                        const int32_t right = left + mw - static_cast<int32_t>(trial % 3 == 0 ? rng() % mw : 0);
                        const int32_t rect[4] = {left, top, (right + 1) & ~1, top + mh};
                        // One block holding every plane, with guard bytes after it.
                        const int64_t size = hlq_jio_Image_getSize(width, height, w.format, 0);
                        std::vector<uint8_t> want(static_cast<size_t>(size) + 64, 0xCD), got = want;
                        hlq_jio_Image a, b;
                        hlq_jio_construct_Image(&a, nullptr);
                        hlq_jio_construct_Image(&b, nullptr);
                        ASSERT_EQ(0, initOver(&a, want.data(), width, height, w.format));
                        ASSERT_EQ(0, initOver(&b, got.data(), width, height, w.format));
                        w.scalar(&a, luma, cb, cr, rect, h0, v0, 1, 1, 1, 1, scale, range.t + 512);
                        w.vector(&b, luma, cb, cr, rect, h0, v0, 1, 1, 1, 1, scale, range.t + 512);
                        ASSERT_EQ(want, got) << "format " << w.format << " h0 " << h0 << " v0 " << v0 << " scale "
                                             << scale << " at " << left << "," << top;
                    }
                }
            }
        }
    }
}

// A picture of one format filled with random bytes, every plane in one block
// with guard bytes after it.
// Random bytes, or with extremes set only 0 and 255 (the largest sums and
// differences the weighted sums meet).
struct RandomPicture {
    RandomPicture(std::mt19937& rng, int32_t width, int32_t height, int32_t format, bool extremes = false)
        : bytes(static_cast<size_t>(hlq_jio_Image_getSize(width, height, format, 0)) + 64) {
        for (auto& b : bytes) b = extremes ? static_cast<uint8_t>(rng() & 1 ? 255 : 0) : static_cast<uint8_t>(rng());
        hlq_jio_construct_Image(&image, nullptr);
        EXPECT_EQ(0, initOver(&image, bytes.data(), width, height, format));
    }
    std::vector<uint8_t> bytes;
    hlq_jio_Image image;
};

// The packed readers' vector forms against their scalar forms on the unit chosen.
void checkPackedReaders(bool extremes) {
    struct Reader {
        int32_t format;
        hlq_jio_JpegEncImageFunc scalar, vector;
    };
    const Reader readers[] = {
        {0, hlq_jio_JpegEncFunc_fromImageRgb565, hlq_jio_JpegEncFunc_fromImageRgb565Vector},
        {1, hlq_jio_JpegEncFunc_fromImageRgb888, hlq_jio_JpegEncFunc_fromImageRgb888Vector},
        {3, hlq_jio_JpegEncFunc_fromImageBgra8888, hlq_jio_JpegEncFunc_fromImageBgra8888Vector},
        {18, hlq_jio_JpegEncFunc_fromImageYuv444Yuv, hlq_jio_JpegEncFunc_fromImageYuv444YuvVector},
    };
    std::mt19937 rng(13);
    for (const Reader& reader : readers) {
        for (const auto& size : {std::pair<int, int>{37, 29}, {16, 16}, {8, 9}, {3, 2}}) {
            const int32_t width = size.first, height = size.second;
            RandomPicture picture(rng, width, height, reader.format, extremes);
            for (int32_t hb = 1; hb <= 2; ++hb) {
                for (int32_t vb = 1; vb <= 2; ++vb) {
                    for (int32_t y = -8; y < height; y += 5) {
                        for (int32_t x = -8; x < width; x += 3) {
                            const int32_t rightLimit = std::min(width, x + 8 * hb - static_cast<int32_t>(rng() % 3));
                            const int32_t bottomLimit = std::min(height, y + 8 * vb - static_cast<int32_t>(rng() % 3));
                            uint8_t want[6][64], got[6][64];
                            for (auto& b : want) {
                                for (auto& s : b) s = static_cast<uint8_t>(rng());
                            }
                            std::memcpy(got, want, sizeof(want));
                            reader.scalar(want[0], want[4], want[5], &picture.image, rightLimit, bottomLimit, x, y, hb,
                                          vb);
                            reader.vector(got[0], got[4], got[5], &picture.image, rightLimit, bottomLimit, x, y, hb,
                                          vb);
                            ASSERT_EQ(0, std::memcmp(want, got, sizeof(want)))
                                << "format " << reader.format << " " << width << "x" << height << " mcu " << hb << "x"
                                << vb << " at " << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

// The encoder's packed readers at every MCU position of odd-sized pictures,
// on every vector unit, with random and extreme samples.
TEST(JpegSimd, PackedReadersMatchTheScalarReaders) {
    REQUIRE_VECTORS();
    forEachVectorUnit([] {
        for (const bool extremes : {false, true}) checkPackedReaders(extremes);
    });
}

// The cases both scalers run through both paths: every layout and rotation,
// with the factors, offsets, valid source sizes and a band given.
struct ScalerCases {
    std::vector<std::array<int32_t, 2>> factors;
    std::vector<std::array<int64_t, 2>> offsets;
    std::vector<std::array<int32_t, 2>> valid;  // validWidth, validHeight
    int32_t srcWidth, srcHeight, dstWidth, dstHeight;
    std::array<int32_t, 4> band;  // besides the whole destination
};

// (vector path?, destination, source, rect, factors, offsets, rotation, valid
// size) -> the scaler's result.
using ScalerRun =
    std::function<int32_t(bool, hlq_jio_Image*, const hlq_jio_Image*, const int32_t*, const std::array<int32_t, 2>&,
                          const std::array<int64_t, 2>&, int32_t, const std::array<int32_t, 2>&)>;

void compareScalerPaths(unsigned seed, const ScalerCases& cases, const ScalerRun& run) {
    std::mt19937 rng(seed);
    const int32_t formats[] = {0, 1, 3, 18, 4, 9, 12, 13, 16, 14, 15, 17};
    const std::array<int32_t, 4> whole = {0, 0, cases.dstWidth, cases.dstWidth};
    for (int32_t format : formats) {
        RandomPicture source(rng, cases.srcWidth, cases.srcHeight, format);
        for (int32_t rotation = 0; rotation < 4; ++rotation) {
            const bool turned = rotation == 1 || rotation == 3;
            const int32_t w = turned ? cases.dstHeight : cases.dstWidth;
            const int32_t h = turned ? cases.dstWidth : cases.dstHeight;
            for (const auto& f : cases.factors) {
                for (const auto& o : cases.offsets) {
                    for (const auto& v : cases.valid) {
                        for (const auto& rect : {whole, cases.band}) {
                            RandomPicture want(rng, w, h, format);
                            RandomPicture got(rng, w, h, format);
                            got.bytes = want.bytes;
                            const int32_t a = run(false, &want.image, &source.image, rect.data(), f, o, rotation, v);
                            const int32_t b = run(true, &got.image, &source.image, rect.data(), f, o, rotation, v);
                            ASSERT_EQ(a, b);
                            ASSERT_EQ(want.bytes, got.bytes)
                                << "format " << format << " rotation " << rotation << " factors " << f[0] << "," << f[1]
                                << " offsets " << o[0] << "," << o[1] << " valid " << v[0] << " rect " << rect[2];
                        }
                    }
                }
            }
        }
    }
}

// The reducer's vector kernels against its scalar ones: factors from 1.0 down
// to ones where a destination pixel covers hundreds of source columns
// (several chunks of column sums), offsets, partial bands and a source whose
// picture data ends early.
TEST(JpegSimd, ReducerMatchesTheScalarReducer) {
    REQUIRE_VECTORS();
    jpegfix::Work work;
    const ScalerCases cases = {{{32768, 32768}, {26214, 26214}, {16384, 21000}, {9000, 30000}, {300, 4000}, {90, 90}},
                               {{0, 0}, {5000, 70000}},
                               {{0, 0}, {101, 30}},
                               283,
                               37,
                               61,
                               45,
                               {3, 5, 40, 20}};
    compareScalerPaths(17, cases,
                       [&work](bool vector, hlq_jio_Image* dst, const hlq_jio_Image* src, const int32_t* rect,
                               const std::array<int32_t, 2>& f, const std::array<int64_t, 2>& o, int32_t rotation,
                               const std::array<int32_t, 2>& v) {
                           hlq_jio_ImageSizeReducer r;
                           hlq_jio_construct_ImageSizeReducer(&r, &work.env.heap);
                           EXPECT_EQ(0, hlq_jio_ImageSizeReducer_init(&r, dst->format, 61));
                           r.rotation = rotation;
                           r.validWidth = v[0];
                           r.validHeight = v[1];
                           const bool packed = dst->format <= 3 || dst->format == 18;
                           if (vector) {
                               r.kernel = packed ? hlq_jio_ImageSizeReducer_reducePackedVector
                                                 : hlq_jio_ImageSizeReducer_reduceYuvVector;
                           } else {
                               r.kernel =
                                   packed ? hlq_jio_ImageSizeReducer_reducePacked : hlq_jio_ImageSizeReducer_reduceYuv;
                           }
                           const int32_t result = hlq_jio_ImageSizeReducer_reduce2(
                               &r, dst, src, rect, f[0], f[1], static_cast<int32_t>(o[0]), static_cast<int32_t>(o[1]));
                           hlq_jio_destruct_ImageSizeReducer(&r);
                           return result;
                       });
}

// The expander's vector bilinear kernel against its scalar one: enlargements
// and one axis below 1.0, offsets that cut the first column and row, partial
// bands, rows longer than one chunk of outputs and a source whose picture
// data ends early.
TEST(JpegSimd, ExpanderMatchesTheScalarExpander) {
    REQUIRE_VECTORS();
    jpegfix::Work work;
    const ScalerCases cases = {{{32768, 32768}, {65536, 65536}, {40000, 90000}, {300000, 20000}},
                               {{0, 0}, {-70000, 12345}},
                               {{0, 0}, {13, 9}},
                               45,
                               21,
                               157,
                               61,
                               {3, 5, 100, 20}};
    compareScalerPaths(19, cases,
                       [&work](bool vector, hlq_jio_Image* dst, const hlq_jio_Image* src, const int32_t* rect,
                               const std::array<int32_t, 2>& f, const std::array<int64_t, 2>& o, int32_t rotation,
                               const std::array<int32_t, 2>& v) {
                           hlq_jio_ImageSizeExpander e;
                           hlq_jio_construct_ImageSizeExpander(&e, &work.env.heap);
                           EXPECT_EQ(0, hlq_jio_ImageSizeExpander_init(&e, dst->format, 1));
                           e.rotation = rotation;
                           e.validWidth = v[0];
                           e.validHeight = v[1];
                           e.kernel = vector ? hlq_jio_ImageSizeExpander_expandBilinearVector
                                             : hlq_jio_ImageSizeExpander_expandBilinear;
                           return hlq_jio_ImageSizeExpander_expand2(&e, dst, src, rect, f[0], f[1], o[0], o[1]);
                       });
}

// Every output format and scale of baseline and progressive files of every
// sampling, odd sizes included, through both paths.
TEST(JpegSimd, WholeDecodesAreIdenticalOnBothPaths) {
    struct Case {
        int width, height, components, h0, v0, h1, v1;
        bool progressive;
    };
    const Case cases[] = {
        {64, 48, 3, 2, 2, 1, 1, false}, {45, 37, 3, 2, 2, 1, 1, false}, {45, 37, 3, 2, 2, 1, 1, true},
        {33, 17, 3, 2, 1, 1, 1, false}, {31, 19, 3, 1, 1, 1, 1, true},  {29, 23, 3, 1, 2, 1, 1, false},
        {27, 21, 1, 1, 1, 1, 1, false}, {41, 13, 3, 2, 2, 2, 1, false}, {1, 1, 3, 2, 2, 1, 1, false},
        {203, 7, 3, 2, 2, 1, 1, true},
    };
    const int32_t formats[] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    for (const Case& c : cases) {
        jpegfix::Spec spec;
        spec.width = c.width;
        spec.height = c.height;
        spec.components = c.components;
        spec.h[0] = c.h0, spec.v[0] = c.v0, spec.h[1] = c.h1, spec.v[1] = c.v1;
        spec.progressive = c.progressive;
        const std::vector<uint8_t> jpeg = jpegfix::makeJpeg(spec);
        for (int32_t format : formats) {
            for (int32_t scale = 0; scale <= 3; ++scale) {
                jpegfix::Decoded scalar, vector;
                {
                    ScalarPath on(true);
                    scalar = jpegfix::decode(jpeg, format, scale, 512u << 10);
                }
                {
                    ScalarPath off(false);
                    vector = jpegfix::decode(jpeg, format, scale, 512u << 10);
                }
                ASSERT_EQ(0, scalar.result);
                ASSERT_EQ(0, vector.result);
                ASSERT_EQ(scalar.bytes, vector.bytes) << c.width << "x" << c.height << " format " << format << " scale "
                                                      << scale << (c.progressive ? " progressive" : "");
            }
        }
    }
}

// Every readable format at every MCU size through both paths.
TEST(JpegSimd, WholeEncodesAreIdenticalOnBothPaths) {
    const int formats[] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    const int mcus[][2] = {{8, 8}, {16, 8}, {16, 16}, {8, 16}};
    for (const auto& size : {std::pair<int, int>{67, 45}, {16, 16}, {9, 3}}) {
        const enginetest::Rgb source = enginetest::photo(size.first, size.second, 5);
        for (int f : formats) {
            const enginetest::FormatImage image = enginetest::toFormat(source, f);
            for (const auto& m : mcus) {
                for (int components : {1, 3}) {
                    std::vector<uint8_t> scalar, vector;
                    {
                        ScalarPath on(true);
                        scalar = enginetest::encodeImage(image, m[0], m[1], components, 230);
                    }
                    {
                        ScalarPath off(false);
                        vector = enginetest::encodeImage(image, m[0], m[1], components, 230);
                    }
                    ASSERT_FALSE(scalar.empty());
                    ASSERT_EQ(scalar, vector) << size.first << "x" << size.second << " format " << f << " mcu " << m[0]
                                              << "x" << m[1] << " components " << components;
                }
            }
        }
    }
}

}  // namespace
