// Target-size encoding (the quality model by hand, passes and retries) and the
// re-encoding run (letterbox, stretch, bands, maps, target sizes), all within
// the work buffer the interface asks for.
#include <gtest/gtest.h>

#include <vector>

#include "EngineHarness.h"

namespace {

using enginetest::Engine;

constexpr int32_t kOk = HALCYX_RESULT_OK;
constexpr int32_t kFileError = HALCYX_RESULT_FILE_ERROR;

TEST(JpegQualityModel, FiguresComputedByHand) {
    // S40 1000, S170 2300, S220 3000, S252 4000: the line is 10 q + 600, the
    // hyperbola (384000 + (348 - q) / 2) / (348 - q) with k 96 and pole 348;
    // it falls below the line first at q = 200.
    int32_t e[257] = {};
    EXPECT_EQ(88, hlq_jio_Engine_chooseQuality(e, 1000, 2300, 3000, 4000, 1500));
    EXPECT_EQ(1600, e[100]);  // the line
    EXPECT_EQ(2500, e[190]);  // first control point of the blend
    EXPECT_EQ(2887, e[215]);  // last control point: the hyperbola at 215
    EXPECT_EQ(3254, e[230]);  // the hyperbola
    EXPECT_EQ(e[254], e[256]);
    EXPECT_EQ(4085, e[254]);
    for (int q = 1; q < 256; ++q) EXPECT_LE(e[q], e[q + 1]) << q;
    EXPECT_EQ(256, hlq_jio_Engine_chooseQuality(e, 1000, 2300, 3000, 4000, 5000));
    // The retry goal is target x 252 / 256 = 1772: 23 steps of 10 down from 150.
    hlq_jio_Engine_chooseQuality(e, 1000, 2300, 3000, 4000, 1500);
    EXPECT_EQ(127, hlq_jio_Engine_retryQuality(e, 2000, 150, 1800, 252));
    // Within the goal the quality stays.
    EXPECT_EQ(150, hlq_jio_Engine_retryQuality(e, 1700, 150, 1800, 252));
    // S220 = S252: the hyperbola is 0 below 252 and the table follows the line.
    EXPECT_EQ(88, hlq_jio_Engine_chooseQuality(e, 1000, 2300, 3000, 3000, 1500));
    EXPECT_EQ(1600, e[100]);
    EXPECT_EQ(2400, e[180]);
}

struct EncodeRun {
    int32_t result = -1;
    int32_t calls = 0;
    std::vector<uint8_t> jpeg;
    uint32_t peak = 0;
    size_t buffer = 0;
    int32_t firstCall = -1;
};

EncodeRun encodeWithTarget(const enginetest::FormatImage& source, int32_t quality, int32_t target) {
    EncodeRun run;
    Engine e("RGB888", source.width, source.height, source.width, source.height, HALCYX_JPEG_ENCODE);
    halcyx_Handle h = e.handle();
    enginetest::FormatImage copy = source;
    halcyx_ImageDesc desc{source.width, source.height, copy.bytes.data(), nullptr, nullptr};
    std::vector<uint8_t> out(static_cast<size_t>(source.width) * source.height * 4);
    halcyx_JpegEncodeSettings settings{16, 16, 3, quality, target};
    halcyx_JpegEngine_setEncodeParam(h, &settings);
    halcyx_JpegEngine_setFunction(h, HALCYX_JPEG_ENCODE);
    halcyx_JpegEngine_setInputImage(h, &desc);
    halcyx_JpegEngine_setOutputData(h, out.data(), static_cast<int32_t>(out.size()));
    EXPECT_EQ(kOk, halcyx_JpegEngine_start(h));
    int32_t p;
    run.firstCall = halcyx_JpegEngine_process(h, &p);
    run.result = run.firstCall == 1 ? e.runToEnd(nullptr, &run.calls) : run.firstCall;
    run.calls += 1;
    int32_t size = 0;
    halcyx_JpegEngine_getOutputSize(h, &size);
    halcyx_JpegEngine_stop(h);
    run.jpeg.assign(out.begin(), out.begin() + size);
    run.peak = e.peak();
    run.buffer = e.bufferSize();
    return run;
}

TEST(JpegTargetSize, HalfTheNaturalSizeIsMet) {
    const enginetest::FormatImage source = enginetest::toFormat(enginetest::photo(320, 240, 6), 1);
    const EncodeRun natural = encodeWithTarget(source, 256, 0);
    ASSERT_EQ(kOk, natural.result);
    const int32_t target = static_cast<int32_t>(natural.jpeg.size() / 2);
    const EncodeRun half = encodeWithTarget(source, 256, target);
    EXPECT_EQ(kOk, half.result);
    EXPECT_LE(half.jpeg.size(), static_cast<size_t>(target));
    EXPECT_GT(half.jpeg.size(), static_cast<size_t>(target) / 2);
    EXPECT_GT(enginetest::psnr(enginetest::fromFormat(source), enginetest::decodeWithLibjpeg(half.jpeg)), 28.0);
    EXPECT_LE(half.peak, half.buffer);
    // A target above the natural size: one pass, done in one call.
    const EncodeRun roomy = encodeWithTarget(source, 256, static_cast<int32_t>(natural.jpeg.size()) * 2);
    EXPECT_EQ(kOk, roomy.firstCall);
    // A target that no quality reaches ends at quality 1 with a file error and a readable JPEG.
    const EncodeRun tiny = encodeWithTarget(source, 256, 700);
    EXPECT_EQ(kFileError, tiny.result);
    EXPECT_GT(tiny.jpeg.size(), 700u);
    EXPECT_NO_THROW(enginetest::decodeWithLibjpeg(tiny.jpeg));
}

TEST(JpegTargetSize, TooLargePassRestartsTheOutput) {
    const enginetest::FormatImage source = enginetest::toFormat(enginetest::photo(320, 240, 7), 1);
    const EncodeRun natural = encodeWithTarget(source, 256, 0);
    // Over a sweep of targets some first passes overshoot the model and are
    // repeated at a lower quality; every run ends within its target.
    int retried = 0;
    for (int percent = 95; percent >= 15; percent -= 4) {
        const int32_t target = static_cast<int32_t>(natural.jpeg.size() * percent / 100);
        const EncodeRun run = encodeWithTarget(source, 256, target);
        ASSERT_EQ(kOk, run.result) << percent;
        EXPECT_LE(run.jpeg.size(), static_cast<size_t>(target)) << percent;
        EXPECT_NO_THROW(enginetest::decodeWithLibjpeg(run.jpeg));
        if (run.firstCall == 1) ++retried;
    }
    EXPECT_GT(retried, 0);
}

struct Reencoded {
    int32_t result = -1;
    std::vector<uint8_t> jpeg;
    std::vector<uint8_t> map;
    std::vector<int32_t> progress;
    std::string format;
    uint32_t peak = 0;
    size_t buffer = 0;
};

Reencoded reencode(const std::vector<uint8_t>& jpeg, int32_t w, int32_t h, int32_t outW, int32_t outH,
                   halcyx_JpegDecodeSettings ds, int32_t target = 0, const std::vector<uint8_t>* mapIn = nullptr,
                   bool wantMap = false, const int32_t* rect = nullptr) {
    Reencoded r;
    const bool withMap = mapIn || wantMap;
    const int32_t fn = withMap ? HALCYX_JPEG_REENCODE_WITH_MAP : HALCYX_JPEG_REENCODE;
    // Sized with a three-byte format name: the band is YUV444 whatever the name.
    Engine e("RGB888", w, h, outW > 0 ? outW : w, outH > 0 ? outH : h, fn);
    halcyx_Handle hd = e.handle();
    std::vector<uint8_t> out(4u << 20), mapOut(1u << 20);
    halcyx_JpegEncodeSettings es{16, 16, 3, 240, target};
    halcyx_JpegEngine_setEncodeParam(hd, &es);
    halcyx_JpegEngine_setDecodeParam(hd, &ds);
    halcyx_JpegEngine_setFunction(hd, fn);
    halcyx_JpegEngine_setInputData(hd, jpeg.data(), static_cast<int32_t>(jpeg.size()));
    if (mapIn) halcyx_JpegEngine_setInputMapData(hd, mapIn->data(), static_cast<int32_t>(mapIn->size()));
    halcyx_JpegEngine_setOutputData(hd, out.data(), static_cast<int32_t>(out.size()));
    if (wantMap) halcyx_JpegEngine_setOutputMapData(hd, mapOut.data(), static_cast<int32_t>(mapOut.size()));
    if (rect) halcyx_JpegEngine_setTargetRect(hd, rect);
    if (outW > 0) halcyx_JpegEngine_setReencodeOutputSize(hd, outW, outH);
    r.result = halcyx_JpegEngine_start(hd);
    if (r.result == kOk) r.result = e.runToEnd(&r.progress);
    const int32_t size = e.ctx()->jpegOutput ? e.ctx()->jpegOutput->tell() : 0;
    const int32_t mapSize = e.ctx()->mapOutput ? e.ctx()->mapOutput->tell() : 0;
    halcyx_JpegEngine_stop(hd);
    char name[32] = {};
    halcyx_JpegEngine_getImageFormat(hd, name, 32);
    r.format = name;
    r.jpeg.assign(out.begin(), out.begin() + size);
    r.map.assign(mapOut.begin(), mapOut.begin() + mapSize);
    r.peak = e.peak();
    r.buffer = e.bufferSize();
    return r;
}

// A bright picture, so that the black letterbox stands out.
enginetest::Rgb bright(int w, int h) {
    enginetest::Rgb p = enginetest::photo(w, h, 8);
    for (uint8_t& v : p.px) v = static_cast<uint8_t>(120 + v / 2);
    return p;
}

TEST(JpegReencode, FitLetterboxesAndFillStretches) {
    const std::vector<uint8_t> jpeg = enginetest::encodeWithLibjpeg(bright(400, 300), 92);
    const Reencoded fit = reencode(jpeg, 400, 300, 80, 80, {1, 0, 0});
    ASSERT_EQ(kOk, fit.result);
    EXPECT_EQ("YUV444_YUV", fit.format);
    EXPECT_LE(fit.peak, fit.buffer);
    // Five bands of 16 rows: every call but the last answers 1.
    EXPECT_EQ(5u, fit.progress.size());
    const enginetest::Rgb out = enginetest::decodeWithLibjpeg(fit.jpeg);
    ASSERT_EQ(80, out.width);
    ASSERT_EQ(80, out.height);
    auto rowMean = [&](int y) {
        double s = 0;
        for (int x = 0; x < 80; ++x) s += out.at(x, y, 0) + out.at(x, y, 1) + out.at(x, y, 2);
        return s / 240;
    };
    // Letterbox rows are black (blocks straddle rows 10 and 70: those are left out).
    for (int y : {0, 3, 7, 72, 76, 79}) EXPECT_LT(rowMean(y), 12.0) << y;
    for (int y : {12, 30, 50, 67}) EXPECT_GT(rowMean(y), 100.0) << y;
    // Fill: the picture covers every row.
    const Reencoded fill = reencode(jpeg, 400, 300, 80, 80, {2, 0, 0});
    ASSERT_EQ(kOk, fill.result);
    const enginetest::Rgb stretched = enginetest::decodeWithLibjpeg(fill.jpeg);
    double s = 0;
    for (int x = 0; x < 80; ++x) s += stretched.at(x, 0, 0) + stretched.at(x, 79, 1);
    EXPECT_GT(s / 160, 100.0);
    // Without an output size the output has the source's size.
    const Reencoded same = reencode(jpeg, 400, 300, 0, 0, {0, 0, 0});
    ASSERT_EQ(kOk, same.result);
    const enginetest::Rgb copy = enginetest::decodeWithLibjpeg(same.jpeg);
    EXPECT_EQ(400, copy.width);
    EXPECT_EQ(300, copy.height);
    EXPECT_GT(enginetest::psnr(enginetest::decodeWithLibjpeg(jpeg), copy), 35.0);
}

TEST(JpegReencode, TurnedAndCutOutPictures) {
    const enginetest::Rgb source = bright(200, 120);
    const std::vector<uint8_t> jpeg = enginetest::encodeWithLibjpeg(source, 92);
    // A quarter turn clockwise of a fill into 60 x 100: the source's top-left
    // corner lands at the top-right.
    const Reencoded turned = reencode(jpeg, 200, 120, 60, 100, {2, 3, 0});
    ASSERT_EQ(kOk, turned.result);
    const enginetest::Rgb t = enginetest::decodeWithLibjpeg(turned.jpeg);
    ASSERT_EQ(60, t.width);
    ASSERT_EQ(100, t.height);
    const enginetest::Rgb ref = enginetest::decodeWithLibjpeg(jpeg);
    double err = 0;
    int n = 0;
    for (int y = 5; y < 95; y += 7) {
        for (int x = 5; x < 55; x += 7) {
            // Output (x, y) of a clockwise turn shows unrotated (y, 59 - x), scaled by 2.
            const int sx = y * 2, sy = (59 - x) * 2;
            for (int c = 0; c < 3; ++c) err += std::abs(t.at(x, y, c) - ref.at(sx, sy, c));
            n += 3;
        }
    }
    EXPECT_LT(err / n, 12.0);
    // A target rectangle re-encoded at its own size.
    const int32_t rect[4] = {40, 20, 140, 100};
    const Reencoded cut = reencode(jpeg, 200, 120, 100, 80, {0, 0, 0}, 0, nullptr, false, rect);
    ASSERT_EQ(kOk, cut.result);
    const enginetest::Rgb c = enginetest::decodeWithLibjpeg(cut.jpeg);
    double cutErr = 0;
    for (int y = 0; y < 80; y += 5) {
        for (int x = 0; x < 100; x += 5) cutErr += std::abs(c.at(x, y, 1) - ref.at(x + 40, y + 20, 1));
    }
    EXPECT_LT(cutErr / (16 * 20), 6.0);
}

TEST(JpegReencode, MapsGiveTheSameOutputAndTargetsAreMet) {
    const enginetest::Rgb source = enginetest::photo(480, 352, 10);
    const std::vector<uint8_t> jpeg = enginetest::encodeWithLibjpeg(source, 90);
    // A re-encode at full size writes a map of its output...
    const Reencoded first = reencode(jpeg, 480, 352, 0, 0, {0, 0, 0}, 0, nullptr, true);
    ASSERT_EQ(kOk, first.result);
    ASSERT_GT(first.map.size(), 23u);
    // ...with which the next re-encode of that output reads only the rows each band needs.
    const Reencoded plain = reencode(first.jpeg, 480, 352, 160, 120, {1, 0, 1});
    const Reencoded viaMap = reencode(first.jpeg, 480, 352, 160, 120, {1, 0, 1}, 0, &first.map);
    ASSERT_EQ(kOk, plain.result);
    ASSERT_EQ(kOk, viaMap.result);
    EXPECT_EQ(plain.jpeg, viaMap.jpeg);
    EXPECT_LE(viaMap.peak, viaMap.buffer);
    // A target size: the re-encoded file is no larger.
    const int32_t target = static_cast<int32_t>(plain.jpeg.size() / 2);
    const Reencoded small = reencode(first.jpeg, 480, 352, 160, 120, {1, 0, 1}, target);
    EXPECT_EQ(kOk, small.result);
    EXPECT_LE(small.jpeg.size(), static_cast<size_t>(target));
    EXPECT_LE(small.peak, small.buffer);
    EXPECT_NO_THROW(enginetest::decodeWithLibjpeg(small.jpeg));
}

}  // namespace
