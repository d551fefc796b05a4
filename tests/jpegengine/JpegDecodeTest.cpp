// The jpeg decoder against libjpeg on fixtures that libjpeg makes: every
// sampling, progressive and multi-scan files, restart intervals, odd sizes,
// every output format and scale, damaged data and malformed headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "JioImageConvert.h"
#include "JpegDecodeHelper.h"
#include "JpegFixture.h"

namespace {

using jpegfix::Spec;

// Worst absolute error and signed mean error over all compared samples. The mean keeps its sign,
// so a systematic downward truncation shows up as a negative value.
struct Diff {
    int maxAbs = 0;
    double mean = 0;
};

// The decoder's YUV444_YUV output against libjpeg's component planes, chroma
// taken by nearest neighbour as the decoder's writers do.
Diff compare444(const jpegfix::Decoded& d, const jpegfix::Planes& p) {
    Diff diff;
    long sum = 0, n = 0;
    for (int y = 0; y < d.height; ++y) {
        for (int x = 0; x < d.width; ++x) {
            // A one-component fixture compares only Y; otherwise Y, Cb and Cr are all compared.
            for (int c = 0; c < (p.components == 1 ? 1 : 3); ++c) {
                // Maps the output pixel to its component-plane sample by integer scaling. For
                // 4:2:0 chroma (h 1, hmax 2), pixel x = 5 reads chroma column 5 * 1 / 2 = 2.
                const int ref = p.at(c, x * p.h[c] / p.hmax, y * p.v[c] / p.vmax);
                // The output is interleaved at 3 bytes per pixel with a row stride of width * 3
                // and no padding. The error is decoder minus reference, so a negative mean means
                // the decoder runs low.
                const int e = d.bytes[(static_cast<size_t>(y) * d.width + x) * 3 + c] - ref;
                diff.maxAbs = std::max(diff.maxAbs, std::abs(e));
                sum += e;
                ++n;
            }
        }
    }
    // n is zero only when no pixel was visited; this guard avoids dividing by zero.
    diff.mean = n ? static_cast<double>(sum) / n : 0;
    return diff;
}

// One fixture layout. h0 and v0 are the luma sampling factors with chroma fixed at 1 x 1, so 2, 2
// gives 4:2:0. restart is the restart interval in MCUs, and 0 means none.
struct Case {
    const char* name;
    int components;
    int h0, v0;  // luma sampling; chroma 1 x 1
    bool progressive;
    bool separateScans;
    int restart;
};

// The order matters: later tests pick kCases[0] (444), [2] (420), [5] (grey) and [6]
// (progressive420) by index.
const Case kCases[] = {
    {"444", 3, 1, 1, false, false, 0},
    {"422", 3, 2, 1, false, false, 0},
    {"420", 3, 2, 2, false, false, 0},
    {"411", 3, 4, 1, false, false, 0},
    {"440", 3, 1, 2, false, false, 0},
    {"grey", 1, 1, 1, false, false, 0},
    {"progressive420", 3, 2, 2, true, false, 0},
    {"progressive444", 3, 1, 1, true, false, 0},
    {"progressiveGrey", 1, 1, 1, true, false, 0},
    {"restart420every1", 3, 2, 2, false, false, 1},
    {"restart422every3", 3, 2, 1, false, false, 3},
    {"separateScans420", 3, 2, 2, false, true, 0},
    {"separateScans440", 3, 1, 2, false, true, 0},
    {"separateScans422", 3, 2, 1, false, true, 0},
    {"separateScans444", 3, 1, 1, false, true, 0},
};

// Copies the case's layout and the size into a Spec; every other Spec field, such as quality,
// keeps its default.
Spec specOf(const Case& c, int w, int h) {
    Spec s;
    s.width = w;
    s.height = h;
    s.components = c.components;
    s.h[0] = c.h0;
    s.v[0] = c.v0;
    s.progressive = c.progressive;
    s.separateScans = c.separateScans;
    s.restartInterval = c.restart;
    return s;
}

// Measured over these fixtures: every sample within 1 of libjpeg's accurate
// transform, the mean about -0.5 (the engine's shifts truncate).
TEST(JpegDecode, MatchesLibjpegPlanesForEverySamplingAndScanLayout) {
    // Includes 1 x 1 and sizes that are not multiples of the MCU, so partial MCUs on the right and
    // bottom edges are decoded. For 17 x 13 at 4:2:0, one 16 x 16 MCU row holds two MCUs.
    const int sizes[][2] = {{17, 13}, {1, 1}, {64, 48}, {33, 70}};
    for (const Case& c : kCases) {
        for (const auto& size : sizes) {
            const Spec s = specOf(c, size[0], size[1]);
            const auto jpeg = jpegfix::makeJpeg(s);
            const auto d = jpegfix::decode(jpeg, HLQ_JIO_FMT_YUV444_YUV);
            ASSERT_EQ(d.result, 0) << c.name;
            ASSERT_EQ(d.width, s.width);
            ASSERT_EQ(d.height, s.height);
            // decodeRaw supplies libjpeg's component planes at their native sampling, which
            // compare444 upsamples by nearest neighbour.
            const Diff diff = compare444(d, jpegfix::decodeRaw(jpeg));
            // The tolerance is one above the measured worst deviation, so any real regression
            // exceeds it.
            EXPECT_LE(diff.maxAbs, 2) << c.name << " " << s.width << "x" << s.height;
            // The window from -1 to 0.1 admits the truncation bias of about -0.5 but rejects a
            // shift of a whole level either way.
            EXPECT_GE(diff.mean, -1.0) << c.name;
            EXPECT_LE(diff.mean, 0.1) << c.name;
        }
    }
}

// A model of the engine's own arithmetic: AAN-scaled quantisers with 5
// fraction bits, the 8-bit fixed-point butterfly, truncating shifts.
void modelIdct(const jpegfix::Block& b, int out[64]) {
    // Per-coefficient multipliers indexed in natural row-major order, like b.coef and b.quant.
    // Each is combined with its quantiser before the transform.
    static const int kA[64] = {
        16384, 22725, 21407, 19266, 16384, 12873, 8867,  4520, 22725, 31521, 29692, 26722, 22725, 17855, 12299, 6270,
        21407, 29692, 27969, 25172, 21407, 16819, 11585, 5906, 19266, 26722, 25172, 22654, 19266, 15137, 10426, 5315,
        16384, 22725, 21407, 19266, 16384, 12873, 8867,  4520, 12873, 17855, 16819, 15137, 12873, 10114, 6967,  3552,
        8867,  12299, 11585, 10426, 8867,  6967,  4799,  2446, 4520,  6270,  5906,  5315,  4520,  3552,  2446,  1247};
    // Floor division by 2^n, matching an arithmetic right shift on negatives rather than C++
    // division, which truncates toward zero: fl(-3, 1) is -2 where -3 / 2 is -1.
    auto fl = [](long v, int n) { return static_cast<long>(std::floor(static_cast<double>(v) / (1L << n))); };
    // One 8-point inverse pass. The even part comes from x0, x2, x4, x6 and the odd part from x1,
    // x3, x5, x7, then butterflies form the eight outputs. Every constant product keeps 8 fraction
    // bits and is floored, so rounding matches the engine bit for bit.
    auto step = [&](const long* x, long* y) {
        long t10 = x[0] + x[4], t11 = x[0] - x[4], t13 = x[2] + x[6];
        long t12 = fl((x[2] - x[6]) * 362, 8) - t13;
        long e0 = t10 + t13, e3 = t10 - t13, e1 = t11 + t12, e2 = t11 - t12;
        long z13 = x[5] + x[3], z10 = x[5] - x[3], z11 = x[1] + x[7], z12 = x[1] - x[7];
        long o7 = z11 + z13;
        long o6 = fl(473 * z12 - 196 * z10, 8) - o7;
        long o5 = fl((z11 - z13) * 362, 8) - o6;
        long o4 = o5 + fl(-196 * z12 - 473 * z10, 8);
        y[0] = e0 + o7, y[1] = e1 + o6, y[2] = e2 + o5, y[3] = e3 - o4;
        y[4] = e3 + o4, y[5] = e2 - o5, y[6] = e1 - o6, y[7] = e0 - o7;
    };
    // in holds the dequantised coefficients, and ws holds the column pass results that feed the
    // row pass.
    long in[64], ws[64];
    for (int n = 0; n < 64; ++n)
        in[n] = static_cast<long>(b.coef[n]) * ((kA[n] * static_cast<long>(b.quant[n]) + 256) >> 9);
    // Columns run first and rows second. Each pass floors, so swapping the order would change the
    // low bits and break the bit-exact comparison.
    for (int c = 0; c < 8; ++c) {
        long x[8], y[8];
        for (int r = 0; r < 8; ++r) x[r] = in[8 * r + c];
        step(x, y);
        for (int r = 0; r < 8; ++r) ws[8 * r + c] = y[r];
    }
    for (int r = 0; r < 8; ++r) {
        long y[8];
        step(ws + 8 * r, y);
        // Flooring by 2^8 drops the fraction bits, +128 undoes the level shift, and the clamp
        // keeps 0..255. out is row-major, like the picture.
        for (int c = 0; c < 8; ++c) out[8 * r + c] = static_cast<int>(std::clamp(fl(y[c], 8) + 128, 0L, 255L));
    }
}

TEST(JpegDecode, BlocksAreBitExactAgainstAModelOfTheEngineArithmetic) {
    // The 4:4:4 layout gives every component full-resolution blocks, so block (bx, by) covers
    // pixels bx * 8 .. bx * 8 + 7 directly. quality 75 gives non-trivial quantisers.
    Spec s = specOf(kCases[0], 40, 24);
    s.quality = 75;
    const auto jpeg = jpegfix::makeJpeg(s);
    const auto d = jpegfix::decode(jpeg, HLQ_JIO_FMT_YUV444_YUV);
    ASSERT_EQ(d.result, 0);
    // Each triple is component, block column, block row. A 40 x 24 picture has 5 x 3 blocks, so
    // every entry lies inside it.
    const int blocks[][3] = {{0, 0, 0}, {0, 3, 1}, {1, 2, 2}, {2, 4, 0}};
    for (const auto& blk : blocks) {
        const int comp = blk[0], bx = blk[1], by = blk[2];
        int model[64];
        modelIdct(jpegfix::readBlock(jpeg, comp, bx, by), model);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const int px = bx * 8 + x, py = by * 8 + y;
                // Exact equality: any difference from the model's arithmetic fails.
                ASSERT_EQ(d.bytes[(static_cast<size_t>(py) * d.width + px) * 3 + comp], model[8 * y + x])
                    << "component " << comp << " block " << bx << "," << by << " at " << x << "," << y;
            }
        }
    }
}

// Y, Cb, Cr of a pixel in the YUV444_YUV reference output.
struct Yuv {
    int y, cb, cr;
};
// Reads one pixel of a YUV444_YUV decode with no bounds check; x and y must lie inside the decoded
// width and height.
Yuv at444(const jpegfix::Decoded& d, int x, int y) {
    const uint8_t* p = d.bytes.data() + (static_cast<size_t>(y) * d.width + x) * 3;
    return {p[0], p[1], p[2]};
}

// YCbCr to RGB with 15 fraction bits, each channel clamped to 0..255. G subtracts both chroma
// terms. The format test requires the decoder's RGB outputs to equal this exactly.
void toRgb(const Yuv& s, int* r, int* g, int* b) {
    auto c = [](int v) { return std::clamp(v, 0, 255); };
    *r = c(s.y + (((s.cr - 128) * 45941) >> 15));
    *g = c(s.y + ((-(s.cr - 128) * 23396 - (s.cb - 128) * 11272) >> 15));
    *b = c(s.y + (((s.cb - 128) * 58065) >> 15));
}

TEST(JpegDecode, EveryOutputFormatCarriesTheSameSamples) {
    // 4:2:0 with an odd size: chroma is one sample per 2 x 2, so every layout
    // holds exactly what the 4:4:4 output shows.
    Spec s;
    // An odd width and height leave a half pair and a half 2 x 2 cell at the right and bottom
    // edges.
    s.width = 23;
    s.height = 15;
    const auto jpeg = jpegfix::makeJpeg(s);
    const auto ref = jpegfix::decode(jpeg, HLQ_JIO_FMT_YUV444_YUV);
    ASSERT_EQ(ref.result, 0);
    // pw is the width rounded up to even (23 becomes 24), used as the row stride of the planar,
    // semi-planar and interleaved layouts checked below.
    const int w = s.width, h = s.height, pw = (w + 1) & ~1;

    // Each listed format code is decoded separately from the same file and checked pixel by pixel
    // against the 4:4:4 reference.
    for (int32_t format : {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}) {
        const auto d = jpegfix::decode(jpeg, format);
        ASSERT_EQ(d.result, 0) << format;
        const uint8_t* p0 = d.bytes.data();
        // planeOffset locates the second and third planes inside the single output block; packed
        // formats never read p1 or p2.
        const uint8_t* p1 = p0 + d.planeOffset[1];
        const uint8_t* p2 = p0 + d.planeOffset[2];
        int y0i = 0, y1i = 0, ui = 0, vi = 0;
        // For the interleaved 4:2:2 formats this yields the positions of Y0, Y1, U and V within
        // each 4-byte group. The other cases ignore them.
        hlq_jio_ImageYuv422Interleaved_getYuvIndex(&y0i, &y1i, &ui, &vi, format);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const Yuv v = at444(ref, x, y);
                // In a 4:2:0 picture, nearest-neighbour chroma is the same across each pixel pair
                // and each 2 x 2 cell. The even-coordinate pixel therefore holds the chroma that
                // the subsampled layouts store.
                const Yuv pair = at444(ref, x & ~1, y);
                const Yuv quad = at444(ref, x & ~1, y & ~1);
                int r, g, b;
                toRgb(v, &r, &g, &b);
                const size_t i = static_cast<size_t>(y) * w + x;
                switch (format) {
                    case 0: {
                        // A 16-bit little-endian word holding 5 bits of red, 6 of green and 5 of
                        // blue. For example, r 255, g 0, b 255 gives 0xF81F.
                        const int word = p0[2 * i] | (p0[2 * i + 1] << 8);
                        ASSERT_EQ(word, ((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
                        break;
                    }
                    case 1:
                        // Three bytes per pixel in R, G, B order, with no row padding.
                        ASSERT_EQ(p0[3 * i], r);
                        ASSERT_EQ(p0[3 * i + 1], g);
                        ASSERT_EQ(p0[3 * i + 2], b);
                        break;
                    case 3:
                        // Four bytes per pixel in B, G, R order, with 255 in the fourth byte.
                        ASSERT_EQ(p0[4 * i], b);
                        ASSERT_EQ(p0[4 * i + 1], g);
                        ASSERT_EQ(p0[4 * i + 2], r);
                        ASSERT_EQ(p0[4 * i + 3], 255);
                        break;
                    case 12:
                    case 13:
                    case 16: {
                        // In every planar and semi-planar format, the Y plane uses stride pw.
                        ASSERT_EQ(p0[static_cast<size_t>(y) * pw + x], v.y);
                        if (format == 12) {
                            // Format 12 keeps separate Cb and Cr planes of stride pw / 2 with one
                            // chroma row per picture row.
                            ASSERT_EQ(p1[static_cast<size_t>(y) * (pw / 2) + x / 2], pair.cb);
                            ASSERT_EQ(p2[static_cast<size_t>(y) * (pw / 2) + x / 2], pair.cr);
                        } else {
                            // Formats 13 and 16 share one chroma plane of stride pw with a Cb/Cr
                            // pair at the even column. 13 stores Cb first and 16 stores Cr first.
                            const uint8_t* c = p1 + static_cast<size_t>(y) * pw + (x & ~1);
                            ASSERT_EQ(c[format == 13 ? 0 : 1], pair.cb);
                            ASSERT_EQ(c[format == 13 ? 1 : 0], pair.cr);
                        }
                        break;
                    }
                    case 14:
                    case 15:
                    case 17: {
                        ASSERT_EQ(p0[static_cast<size_t>(y) * pw + x], v.y);
                        if (format == 14) {
                            // Format 14 has one chroma row per two picture rows: y = 14 reads row
                            // 7, the last of the 8 rows that 15 lines need.
                            ASSERT_EQ(p1[static_cast<size_t>(y / 2) * (pw / 2) + x / 2], quad.cb);
                            ASSERT_EQ(p2[static_cast<size_t>(y / 2) * (pw / 2) + x / 2], quad.cr);
                        } else {
                            // Formats 15 and 17 are the semi-planar form of the same halving, with
                            // Cb first in 15 and Cr first in 17.
                            const uint8_t* c = p1 + static_cast<size_t>(y / 2) * pw + (x & ~1);
                            ASSERT_EQ(c[format == 15 ? 0 : 1], quad.cb);
                            ASSERT_EQ(c[format == 15 ? 1 : 0], quad.cr);
                        }
                        break;
                    }
                    default: {  // interleaved 4:2:2
                        // Each 4-byte group holds a pixel pair. (y * pw + x) >> 1 counts pairs
                        // with the even row stride, so x = 22, y = 1 falls in pair 23, at byte 92,
                        // alongside a padding pixel.
                        const uint8_t* grp = p0 + ((static_cast<size_t>(y) * pw + x) >> 1) * 4;
                        ASSERT_EQ(grp[(x & 1) ? y1i : y0i], v.y) << format;
                        ASSERT_EQ(grp[ui], pair.cb) << format;
                        ASSERT_EQ(grp[vi], pair.cr) << format;
                        break;
                    }
                }
            }
        }
    }
}

TEST(JpegDecode, GreyDecodesWithNeutralChroma) {
    Spec s;
    s.components = 1;
    s.width = 20;
    s.height = 9;
    const auto jpeg = jpegfix::makeJpeg(s);
    const auto yuv = jpegfix::decode(jpeg, HLQ_JIO_FMT_YUV444_YUV);
    const auto rgb = jpegfix::decode(jpeg, HLQ_JIO_FMT_RGB888);
    ASSERT_EQ(rgb.result, 0);
    for (int i = 0; i < s.width * s.height; ++i) {
        // A grey file decodes with both chroma bytes at 128. With zero chroma offsets, toRgb
        // leaves R = G = B = Y, which the RGB888 decode must show.
        ASSERT_EQ(yuv.bytes[3 * i + 1], 128);
        ASSERT_EQ(yuv.bytes[3 * i + 2], 128);
        ASSERT_EQ(rgb.bytes[3 * i], yuv.bytes[3 * i]);
        ASSERT_EQ(rgb.bytes[3 * i + 1], yuv.bytes[3 * i]);
        ASSERT_EQ(rgb.bytes[3 * i + 2], yuv.bytes[3 * i]);
    }
}

TEST(JpegDecode, ScaledDecodingGivesRoundedSizesAndBlockMeans) {
    const int sizes[][2] = {{17, 13}, {64, 48}, {4, 4}, {37, 21}};
    // The cases are 420, 444, progressive420 and grey, each at sizes that do and do not divide by
    // 8.
    for (const Case& c : {kCases[2], kCases[0], kCases[6], kCases[5]}) {
        for (const auto& size : sizes) {
            const Spec s = specOf(c, size[0], size[1]);
            const auto jpeg = jpegfix::makeJpeg(s);
            const auto full = jpegfix::decode(jpeg, HLQ_JIO_FMT_YUV444_YUV);
            for (int scale = 1; scale <= 3; ++scale) {
                // half is 2^(scale - 1), so (size + half) >> scale rounds to nearest with halves
                // up. For example, 17 at scale 1 gives 9, 37 at scale 3 gives 5, and 4 at scale 3
                // gives 1.
                const int half = (1 << scale) >> 1;
                const auto d = jpegfix::decode(jpeg, HLQ_JIO_FMT_YUV444_YUV, scale);
                ASSERT_EQ(d.result, 0);
                ASSERT_EQ(d.width, (s.width + half) >> scale) << c.name << " scale " << scale;
                ASSERT_EQ(d.height, (s.height + half) >> scale);
                // Each output sample stands for a (1 << scale) square of the
                // full picture; away from the partial edge cells it is close to
                // that square's mean.
                const int n = 1 << scale;
                double worst = 0;
                // Integer division keeps only whole cells, which leaves the partial edge cells out
                // of the comparison.
                for (int y = 0; y < s.height / n; ++y) {
                    for (int x = 0; x < s.width / n; ++x) {
                        double mean = 0;
                        for (int yy = 0; yy < n; ++yy) {
                            for (int xx = 0; xx < n; ++xx) mean += at444(full, x * n + xx, y * n + yy).y;
                        }
                        mean /= n * n;
                        worst = std::max(worst, std::fabs(at444(d, x, y).y - mean));
                    }
                }
                // Scale 3 is held to a much tighter bound than scales 1 and 2.
                EXPECT_LT(worst, scale == 3 ? 4 : 24)
                    << c.name << " " << s.width << "x" << s.height << " scale " << scale;
            }
        }
    }
}

TEST(JpegDecode, BeginRefusesUnknownScalesAndFormats) {
    jpegfix::Work work;
    hlq_jio_JpegDec dec;
    hlq_jio_construct_JpegDec(&dec, &work.env);
    ASSERT_EQ(hlq_jio_JpegDec_init(&dec, 16, 16), 0);
    const auto jpeg = jpegfix::makeJpeg(Spec());
    hlq_jio_IStreamMemory in(&work.env);
    hlq_jio_IStreamMemory_setMemory(&in, jpeg.data(), jpeg.data() + jpeg.size());
    hlq_jio_Image image;
    hlq_jio_construct_Image(&image, &work.env);
    // Reading before header, scan positioning and begin answers BAD_STATE.
    EXPECT_EQ(hlq_jio_JpegDec_readMCUScanline(&dec, &image, 0, 0), HALCYX_RESULT_BAD_STATE);
    ASSERT_EQ(hlq_jio_JpegDec_header(&dec, &in), 0);
    ASSERT_EQ(hlq_jio_JpegDec_moveToScanHead(&dec), 0);
    // BGR888, scale 4 and format code 24 are each refused. The decoder stays usable after a
    // refusal, because the NONE begin that follows succeeds.
    EXPECT_EQ(hlq_jio_JpegDec_begin(&dec, HLQ_JIO_FMT_BGR888, 0, 0), HALCYX_RESULT_UNSUPPORTED);
    EXPECT_EQ(hlq_jio_JpegDec_begin(&dec, HLQ_JIO_FMT_RGB888, 4, 0), HALCYX_RESULT_UNSUPPORTED);
    EXPECT_EQ(hlq_jio_JpegDec_begin(&dec, 24, 0, 0), HALCYX_RESULT_UNSUPPORTED);
    // Without output format the MCUs are decoded and nothing is written.
    ASSERT_EQ(hlq_jio_JpegDec_begin(&dec, HLQ_JIO_FMT_NONE, 0, 0), 0);
    ASSERT_EQ(hlq_jio_Image_init(&image, 32, 32, nullptr, HLQ_JIO_FMT_RGB888), 0);
    // The buffer is filled with 7 so that any write by the decoder would show.
    hlq_jio_custom_memset(image.plane0, 7, 32 * 32 * 3);
    EXPECT_EQ(hlq_jio_JpegDec_read(&dec, &image, 0, 0), 0);
    // Byte 500 still holds 7, so the NONE format wrote nothing.
    EXPECT_EQ(image.plane0[500], 7);
    // After read has run, single MCU-row and single-MCU reads answer BAD_STATE.
    EXPECT_EQ(hlq_jio_JpegDec_readMCUScanline(&dec, &image, 0, 0), HALCYX_RESULT_BAD_STATE);
    EXPECT_EQ(hlq_jio_JpegDec_readMCU(&dec, &image, 0, 0, 0, 0), HALCYX_RESULT_BAD_STATE);
    hlq_jio_JpegDec_end(&dec);
    hlq_jio_destruct_JpegDec(&dec);
    // Checks the work heap's consistency after end and destruct.
    EXPECT_EQ(hlq_jio_Heap_checks(&work.env.heap), 1);
}

// Offsets of every marker with the code at the top level of a JPEG, walking
// segments and skipping entropy-coded data.
std::vector<size_t> markers(const std::vector<uint8_t>& j, uint8_t code) {
    std::vector<size_t> out;
    // The walk starts just past SOI and stops at the first byte that is not 0xFF, so fill bytes or
    // junk between segments end it.
    size_t i = 2;
    // The i + 3 bound keeps both length bytes readable.
    while (i + 3 < j.size() && j[i] == 0xFF) {
        if (j[i + 1] == code) out.push_back(i);
        if (j[i + 1] == 0xD9) break;
        // The big-endian segment length counts its own two bytes: DQT at 20 with length 67 puts
        // the next marker at 89.
        size_t next = i + 2 + ((j[i + 2] << 8) | j[i + 3]);
        // After SOS, the walk skips the entropy-coded data up to the first 0xFF followed by a byte
        // that is neither stuffing (00) nor RST0..RST7, since those lie inside the scan.
        if (j[i + 1] == 0xDA) {
            while (next + 1 < j.size() &&
                   !(j[next] == 0xFF && j[next + 1] != 0 && (j[next + 1] < 0xD0 || j[next + 1] > 0xD7))) {
                ++next;
            }
        }
        i = next;
    }
    return out;
}

// Returns std::string::npos as the size_t sentinel when fewer than occurrence + 1 such markers
// exist.
size_t findMarker(const std::vector<uint8_t>& j, uint8_t code, size_t occurrence = 0) {
    const auto all = markers(j, code);
    return occurrence < all.size() ? all[occurrence] : std::string::npos;
}

// Works on its own copy of the file; at may equal the size, which appends.
std::vector<uint8_t> insertAt(std::vector<uint8_t> j, size_t at, std::initializer_list<uint8_t> bytes) {
    j.insert(j.begin() + static_cast<long>(at), bytes);
    return j;
}

// Runs only header parsing and scan positioning, with no begin or read, and returns the first
// non-zero code. end and destruct run whatever header returned.
int32_t headerAndScans(const std::vector<uint8_t>& jpeg) {
    jpegfix::Work work;
    hlq_jio_JpegDec dec;
    hlq_jio_construct_JpegDec(&dec, &work.env);
    hlq_jio_JpegDec_init(&dec, 16, 16);
    hlq_jio_IStreamMemory in(&work.env);
    hlq_jio_IStreamMemory_setMemory(&in, jpeg.data(), jpeg.data() + jpeg.size());
    int32_t r = hlq_jio_JpegDec_header(&dec, &in);
    if (r == 0) r = hlq_jio_JpegDec_moveToScanHead(&dec);
    hlq_jio_JpegDec_end(&dec);
    hlq_jio_destruct_JpegDec(&dec);
    return r;
}

TEST(JpegDecode, MalformedHeadersAreFileErrors) {
    Spec s;
    const auto base = jpegfix::makeJpeg(s);
    Spec grey = s;
    grey.components = 1;
    const auto greyJpeg = jpegfix::makeJpeg(grey);
    Spec prog = s;
    prog.progressive = true;
    const auto progJpeg = jpegfix::makeJpeg(prog);
    // Both unmodified files pass, so each case below fails through its own patch alone.
    ASSERT_EQ(headerAndScans(base), 0);
    ASSERT_EQ(headerAndScans(progJpeg), 0);

    const size_t sof = findMarker(base, 0xC0);
    const size_t dqt = findMarker(base, 0xDB);
    const size_t dht = findMarker(base, 0xC4);
    const size_t sos = findMarker(base, 0xDA);
    ASSERT_NE(sof, std::string::npos);
    ASSERT_NE(sos, std::string::npos);
    // Patches one byte of a copy, leaving the source file intact.
    auto patched = [](std::vector<uint8_t> j, size_t at, uint8_t value) {
        j[at] = value;
        return j;
    };
    std::vector<uint8_t> seventeen = base;
    {
        // The length is the marker plus the segment, so seg is the first DHT segment whole; 13
        // copies of it go in front of it.
        const size_t len = 2 + ((base[dht + 2] << 8) | base[dht + 3]);
        std::vector<uint8_t> seg(base.begin() + static_cast<long>(dht), base.begin() + static_cast<long>(dht + len));
        for (int i = 0; i < 13; ++i)
            seventeen.insert(seventeen.begin() + static_cast<long>(dht), seg.begin(), seg.end());
    }
    std::vector<uint8_t> tooManySymbols = base;
    // The sixteen code-length counts start at dht + 5. Setting each to 17 declares 272 symbols,
    // more than a table can hold.
    for (int k = 0; k < 16; ++k) tooManySymbols[dht + 5 + k] = 17;
    const size_t progSof = findMarker(progJpeg, 0xC2);
    const size_t greySos = findMarker(greyJpeg, 0xDA);
    const size_t progSecondSos = findMarker(progJpeg, 0xDA, 1);

    // SOF offsets from the marker are: 4 precision, 5..6 height, 7..8 width, 9 component count,
    // then the first component's identifier at 10, its sampling byte at 11 and its table at 12.
    // DQT's table byte is at 4. SOS's component count is at 4, followed by the first component's
    // identifier and table byte.
    struct {
        const char* what;
        std::vector<uint8_t> jpeg;
    } cases[] = {
        {"no start of image", std::vector<uint8_t>(base.begin() + 2, base.end())},
        {"12-bit samples", patched(base, sof + 4, 12)},
        {"zero width", patched(patched(base, sof + 7, 0), sof + 8, 0)},
        {"zero height", patched(patched(base, sof + 5, 0), sof + 6, 0)},
        {"two components", patched(base, sof + 9, 2)},
        {"sampling factor 3", patched(base, sof + 11, 0x31)},
        {"quantisation table 4", patched(base, sof + 12, 4)},
        {"4 x 2 luma sampling", patched(base, sof + 11, 0x42)},
        {"component identifier 5", patched(base, sof + 10, 5)},
        {"progressive V = 4", patched(progJpeg, progSof + 11, 0x14)},
        {"lossless frame", patched(base, sof + 1, 0xC3)},
        {"arithmetic frame", patched(base, sof + 1, 0xC9)},
        {"DQT table 4", patched(base, dqt + 4, 0x04)},
        {"over-subscribed DHT", patched(base, dht + 5, 3)},
        {"DHT of 272 symbols", tooManySymbols},
        {"17 Huffman tables", seventeen},
        {"DRI length 5", insertAt(base, sof, {0xFF, 0xDD, 0x00, 0x05, 0x00, 0x01, 0x00})},
        {"APP1 length 1", insertAt(base, sof, {0xFF, 0xE1, 0x00, 0x01})},
        {"scan of a component the frame lacks", patched(greyJpeg, greySos + 5, 2)},
        {"scan naming an undefined table", patched(base, sos + 6, 0x33)},
        {"scan length", patched(base, sos + 3, 9)},
        {"Se below Ss", patched(progJpeg, progSecondSos + 8, 0)},
        {"empty stream", std::vector<uint8_t>()},
        {"only the start of image", std::vector<uint8_t>{0xFF, 0xD8}},
    };
    // Every case, including an empty stream and a bare SOI, must answer FILE_ERROR rather than any
    // other code.
    for (const auto& c : cases) EXPECT_EQ(headerAndScans(c.jpeg), HALCYX_RESULT_FILE_ERROR) << c.what;
}

TEST(JpegDecode, AcceptsLeadingBytesAndExtendedSequentialFrames) {
    const auto base = jpegfix::makeJpeg(Spec());
    const auto ref = jpegfix::decode(base, HLQ_JIO_FMT_YUV444_YUV);
    // A hundred bytes before SOI must be skipped and yield the same picture.
    std::vector<uint8_t> lead(100, 0x11);
    lead.insert(lead.end(), base.begin(), base.end());
    EXPECT_EQ(jpegfix::decode(lead, HLQ_JIO_FMT_YUV444_YUV).bytes, ref.bytes);
    std::vector<uint8_t> c1 = base;
    // An extended sequential frame (SOF1) must decode exactly like the baseline one.
    c1[findMarker(base, 0xC0) + 1] = 0xC1;
    EXPECT_EQ(jpegfix::decode(c1, HLQ_JIO_FMT_YUV444_YUV).bytes, ref.bytes);
    // 0xFF 0xFF 0xD8: the attempt that reads the first 0xFF consumes the second.
    std::vector<uint8_t> ffff = {0xFF};
    ffff.insert(ffff.end(), base.begin(), base.end());
    EXPECT_NE(headerAndScans(ffff), 0);
}

// Replaces a stretch in the middle of the first scan's data with bytes that
// form no code (a long run of 1 bits).
std::vector<uint8_t> damageScan(std::vector<uint8_t> j, size_t sos, double where) {
    // Entropy data begins after the SOS marker and its length-counted header.
    const size_t start = sos + 2 + ((j[sos + 2] << 8) | j[sos + 3]);
    size_t end = start;
    while (end + 1 < j.size() && !(j[end] == 0xFF && j[end + 1] != 0)) ++end;
    size_t at = start + static_cast<size_t>((end - start) * where);
    // Up to 40 stuffed 0xFF pairs are written, staying before end so that no marker is overwritten
    // or formed.
    for (int i = 0; i < 40 && at + 1 < end; ++i, at += 2) {
        j[at] = 0xFF;
        j[at + 1] = 0x00;
    }
    return j;
}

TEST(JpegDecode, DamageInTheFirstScanLeavesLaterMcusFlatGrey) {
    Spec s;
    s.width = 64;
    s.height = 64;
    const auto base = jpegfix::makeJpeg(s);
    const auto damaged = damageScan(base, findMarker(base, 0xDA), 0.3);
    const auto ref = jpegfix::decode(base, HLQ_JIO_FMT_YUV444_YUV);
    const auto d = jpegfix::decode(damaged, HLQ_JIO_FMT_YUV444_YUV);
    ASSERT_EQ(d.result, 0);
    // The first MCU row comes before the damage; the last two rows after it.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 64; ++x) ASSERT_EQ(at444(d, x, y).y, at444(ref, x, y).y);
    }
    // From row 32 onward (byte 32 * 64 * 3 = 6144), every Y, Cb and Cr byte must be 128.
    for (size_t i = static_cast<size_t>(32) * 64 * 3; i < d.bytes.size(); ++i) ASSERT_EQ(d.bytes[i], 128) << i;
}

TEST(JpegDecode, FlatPicturesDecodeUpToTheirLastMcu) {
    // A flat picture codes each MCU in a few bits: the readers run past the
    // data's end long before the last MCU is decoded, which must not fail it.
    for (const int components : {1, 3}) {
        Spec s;
        s.components = components;
        s.width = 256;
        s.height = 16;
        // Every sample is 77, with no variation for the encoder to spend bits on.
        const std::vector<uint8_t> flat(static_cast<size_t>(s.width) * s.height * components, 77);
        const auto jpeg = jpegfix::makeJpegFromPixels(s, flat);
        const auto d = jpegfix::decode(jpeg, HLQ_JIO_FMT_YUV444_YUV);
        ASSERT_EQ(d.result, 0);
        const Diff diff = compare444(d, jpegfix::decodeRaw(jpeg));
        // Even the last MCUs must stay within 1 of libjpeg.
        EXPECT_LE(diff.maxAbs, 1) << components;
    }
}

TEST(JpegDecode, FileCutMidScanAnswersZeroAndGreysTheRest) {
    Spec s;
    s.width = 48;
    s.height = 48;
    auto jpeg = jpegfix::makeJpeg(s);
    // Halving leaves the file without EOI, ending partway through the entropy data.
    jpeg.resize(jpeg.size() / 2);
    const auto d = jpegfix::decode(jpeg, HLQ_JIO_FMT_YUV444_YUV);
    // A truncated file still answers 0, and the bottom-right pixel, past the cut, is neutral grey
    // in all three components.
    ASSERT_EQ(d.result, 0);
    const Yuv last = at444(d, 47, 47);
    EXPECT_EQ(last.y, 128);
    EXPECT_EQ(last.cb, 128);
    EXPECT_EQ(last.cr, 128);
}

TEST(JpegDecode, DamageInALaterScanKeepsTheEarlierScansPrecision) {
    Spec s;
    s.width = 64;
    s.height = 64;
    s.progressive = true;
    const auto base = jpegfix::makeJpeg(s);
    const auto scans = markers(base, 0xDA);
    // The progressive fixture must have enough scans that the last one is a refinement and not the
    // whole picture.
    ASSERT_GE(scans.size(), 6u);
    const size_t victim = scans[scans.size() - 1];
    // The same file without the damaged scan and everything after it.
    std::vector<uint8_t> earlier(base.begin(), base.begin() + static_cast<long>(victim));
    earlier.push_back(0xFF);
    earlier.push_back(0xD9);
    const auto reference = jpegfix::decode(earlier, HLQ_JIO_FMT_YUV444_YUV);
    ASSERT_EQ(reference.result, 0);
    const auto full = jpegfix::decode(base, HLQ_JIO_FMT_YUV444_YUV);

    for (const bool cut : {false, true}) {
        // The cut variant keeps 60 bytes past the last SOS marker: its header and a little data.
        std::vector<uint8_t> j = cut ? std::vector<uint8_t>(base.begin(), base.begin() + static_cast<long>(victim + 60))
                                     : damageScan(base, victim, 0.2);
        const auto d = jpegfix::decode(j, HLQ_JIO_FMT_YUV444_YUV);
        ASSERT_EQ(d.result, 0);
        // The last MCU row comes after the damage: exactly the earlier scans' picture.
        const size_t rowStart = static_cast<size_t>(48) * 64 * 3;
        EXPECT_TRUE(std::equal(d.bytes.begin() + static_cast<long>(rowStart), d.bytes.end(),
                               reference.bytes.begin() + static_cast<long>(rowStart)))
            << (cut ? "cut" : "damaged");
        // This differs from the undamaged decode, which shows the last scan really changes those
        // rows and makes the equality above meaningful.
        EXPECT_FALSE(std::equal(d.bytes.begin() + static_cast<long>(rowStart), d.bytes.end(),
                                full.bytes.begin() + static_cast<long>(rowStart)));
    }
}

TEST(JpegDecode, RestartMarkersThatDoNotMatchAreSurvived) {
    Spec s;
    s.width = 64;
    s.height = 32;
    s.restartInterval = 2;
    auto jpeg = jpegfix::makeJpeg(s);
    // Declare another interval than the one the data carries.
    const size_t dri = findMarker(jpeg, 0xDD);
    ASSERT_NE(dri, std::string::npos);
    // The interval is the big-endian pair at dri + 4 and dri + 5; the low byte changes from 2 to
    // 3, so RST markers arrive where the decoder does not expect them.
    jpeg[dri + 5] = 3;
    const auto d = jpegfix::decode(jpeg, HLQ_JIO_FMT_RGB888);
    // Mismatched markers still decode to completion.
    EXPECT_EQ(d.result, 0);
}

TEST(JpegDecode, WorkBufferPeakStaysBounded) {
    Spec s;
    s.width = 200;
    s.height = 120;
    s.progressive = true;
    const auto d = jpegfix::decode(jpegfix::makeJpeg(s), HLQ_JIO_FMT_RGB888);
    ASSERT_EQ(d.result, 0);
    // Decoder record, pools with their reader buffers, and the output picture.
    EXPECT_LT(d.peakHeap, 400u * 1024u + 200u * 120u * 3u);
    // Too small a work buffer is a clear failure, not a crash.
    const auto tiny = jpegfix::decode(jpegfix::makeJpeg(s), HLQ_JIO_FMT_RGB888, 0, 64u * 1024u);
    EXPECT_EQ(tiny.result, HALCYX_RESULT_NO_MEMORY);
}

}  // namespace
