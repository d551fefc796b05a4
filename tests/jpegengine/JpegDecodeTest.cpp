// The jpeg decoder against libjpeg on fixtures that libjpeg makes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "JpegDecodeHelper.h"
#include "JpegFixture.h"

namespace {

using jpegfix::Spec;

// Compares the decoder's YUV444_YUV output with libjpeg's component planes
// (nearest-neighbour chroma). The engine's transform truncates where libjpeg
// rounds, so the difference leans negative.
struct Diff {
    int maxAbs = 0;
    double mean = 0;
};

Diff compare444(const jpegfix::Decoded& d, const jpegfix::Planes& p) {
    Diff diff;
    long sum = 0, n = 0;
    for (int y = 0; y < d.height; ++y) {
        for (int x = 0; x < d.width; ++x) {
            for (int c = 0; c < (p.components == 1 ? 1 : 3); ++c) {
                const int sx = x * p.h[c] / p.hmax, sy = y * p.v[c] / p.vmax;
                const int ref = p.at(c, sx, sy);
                const int got = d.bytes[(static_cast<size_t>(y) * d.width + x) * 3 + c];
                const int e = got - ref;
                diff.maxAbs = std::max(diff.maxAbs, std::abs(e));
                sum += e;
                ++n;
            }
        }
    }
    diff.mean = n ? static_cast<double>(sum) / n : 0;
    return diff;
}

TEST(JpegDecode, Smoke) {
    Spec s;
    s.width = 17;
    s.height = 13;
    const auto jpeg = jpegfix::makeJpeg(s);
    const auto planes = jpegfix::decodeRaw(jpeg);
    const auto d = jpegfix::decode(jpeg, HLQ_JIO_FMT_YUV444_YUV);
    ASSERT_EQ(d.result, 0);
    const Diff diff = compare444(d, planes);
    printf("max %d mean %f\n", diff.maxAbs, diff.mean);
}

}  // namespace
