// The global motion detector: its parameters per frame size, its life cycle,
// and the accuracy of registration on generated frames (a textured scene
// seen shifted, rotated and scaled), fed as the eraser core feeds it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "MotionFixtures.h"
#include "ObjerImageShrink.h"
#include "ObjerMvecDetect.h"
#include "halcyx_Common.h"

namespace {

using motiontest::Scene;
using motiontest::WorkBuffer;

const double kPi = 3.14159265358979323846;

// A full-size 8-bit frame, pixel (x, y) = f(x + 0.5, y + 0.5).
struct Frame {
    int32_t w, h;
    // Row-major, w bytes per row with no padding; feed passes this buffer to an image of the same
    // size.
    std::vector<uint8_t> pixels;
};

template <typename F>
Frame render(int32_t w, int32_t h, F f) {
    Frame frame{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h)};
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = &frame.pixels[static_cast<size_t>(y) * w];
        // Adding 0.5 before the truncating cast rounds each value to the nearest level, e.g. 127.6
        // becomes 128; f is sampled at pixel centres.
        for (int32_t x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(f(x + 0.5, y + 0.5) + 0.5);
    }
    return frame;
}

// The detector as the eraser core configures it.
struct Detector {
    Detector(int32_t frameWidth, int32_t frameHeight, int32_t model = 4, uint32_t bufferSize = 16u << 20)
        : buffer(bufferSize) {
        hlq_objer_construct_MvecDetect(&d, &buffer.env);
        // setInputImageParam has to come before setResoParam, which returns -1 on a detector
        // without an input size; the returned factor is the frame-to-level-0 shrink, 2 for 640 x
        // 480 and 3 for 4000 x 3000.
        factor = hlq_objer_MvecDetect_setInputImageParam(&d, 1024, frameWidth, frameHeight);
        hlq_objer_MvecDetect_setResoParam(&d, 48, 128, 32, 2, 10);
        d.blockSize = 5;
        // The model defaults to 4; EveryModelRegistersAShift runs the other models through the
        // same setup.
        d.model = model;
        d.normalize = 0;
        d.splitCells = 1;
    }
    // end is accepted on a detector that has already ended, so tests may call it before the
    // destructor does.
    ~Detector() { hlq_objer_MvecDetect_end(&d); }

    // Puts the frame's luminance into level 0 of the input pyramid.
    int32_t feed(const Frame& frame) {
        // Without begin there is no input pyramid to fill, so feeding is refused.
        if (d.inputPyramid == nullptr) return HALCYX_RESULT_BAD_STATE;
        hlq_objer_Image image;
        hlq_objer_construct_Image(&image, &buffer.env);
        hlq_objer_Image_init(&image, frame.w, frame.h, const_cast<uint8_t*>(frame.pixels.data()), HLQ_OBJER_FMT_UINT8);
        // The crop rectangle set by setInputImageParam selects the part of the frame that shrinks
        // by factor into level 0.
        const int32_t crop[4] = {d.cropLeft, d.cropTop, d.cropRight, d.cropBottom};
        int32_t r = hlq_objer_Image_toYUint8Shrink(&d.inputPyramid[0], &image, crop, factor);
        // Resets the wrapper to an empty image, so it no longer points into frame.pixels once this
        // returns.
        hlq_objer_Image_init(&image, 0, 0, nullptr, HLQ_OBJER_FMT_NONE);
        return r;
    }

    int32_t detect(const Frame& frame, const void* initial = nullptr, const void* reference = nullptr) {
        int32_t r = feed(frame);
        if (r != HALCYX_RESULT_OK) return r;
        // initial and reference are passed on unchanged; null means no initial guess and no
        // reference frame.
        return hlq_objer_MvecDetect_detectMvec(&d, initial, reference);
    }

    // Initialised in the member list, before the constructor body builds the detector on
    // buffer.env.
    WorkBuffer buffer;
    hlq_objer_MvecDetect d;
    int32_t factor;
};

// Where the detected motion puts a frame point, in real pixels.
void mapped(const hlq_objer_Mvec6F32& m, double x, double y, double* xo, double* yo) {
    *xo = (m.m0 * x + m.m1 * y + m.m2) / 32768.0;
    *yo = (m.m3 * x + m.m4 * y + m.m5) / 32768.0;
}

// Scales with the shrink factor, giving Scene 4 at factor 2 and 6 at factor 3.
double period(int32_t factor) { return 2.0 * factor; }

TEST(ObjerMvecDetectTest, ParametersFollowTheFrameSize) {
    struct Case {
        // The crop is the 1024 x 768 window times the factor, centred: for 3264 x 2448 at factor 3
        // that is 3072 x 2304, with left (3264 - 3072) / 2 = 96 and top (2448 - 2304) / 2 = 72;
        // the factor-2 frames here are not cropped.
        int32_t fw, fh, factor, w, h, crop[4], levels;
        // In every case the last level has feature count 0 and a search range above 2, while finer
        // levels want 128, 64, then 32 points with range 2.
        std::vector<int32_t> featCount, searchRange;
    } cases[] = {
        {4000, 3000, 3, 1024, 768, {464, 348, 3536, 2652}, 5, {128, 64, 32, 32, 0}, {2, 2, 2, 2, 5}},
        {3264, 2448, 3, 1024, 768, {96, 72, 3168, 2376}, 5, {128, 64, 32, 32, 0}, {2, 2, 2, 2, 5}},
        {2048, 1536, 2, 1024, 768, {0, 0, 2048, 1536}, 5, {128, 64, 32, 32, 0}, {2, 2, 2, 2, 5}},
        {1920, 1080, 2, 960, 540, {0, 0, 1920, 1080}, 5, {128, 64, 32, 32, 0}, {2, 2, 2, 2, 4}},
        {640, 480, 2, 320, 240, {0, 0, 640, 480}, 4, {128, 64, 32, 0}, {2, 2, 2, 3}},
        {100, 80, 2, 50, 40, {0, 0, 100, 80}, 1, {0}, {4}},
    };
    for (const Case& c : cases) {
        WorkBuffer buffer(1024);
        hlq_objer_MvecDetect d;
        ASSERT_EQ(hlq_objer_construct_MvecDetect(&d, &buffer.env), HALCYX_RESULT_OK);
        // Before the input size is set, setResoParam reports -1.
        EXPECT_EQ(hlq_objer_MvecDetect_setResoParam(&d, 48, 128, 32, 2, 10), -1);
        EXPECT_EQ(hlq_objer_MvecDetect_setInputImageParam(&d, 1024, c.fw, c.fh), c.factor) << c.fw;
        EXPECT_EQ(d.width, c.w) << c.fw;
        EXPECT_EQ(d.height, c.h) << c.fw;
        EXPECT_EQ(d.cropLeft, c.crop[0]) << c.fw;
        EXPECT_EQ(d.cropTop, c.crop[1]) << c.fw;
        EXPECT_EQ(d.cropRight, c.crop[2]) << c.fw;
        EXPECT_EQ(d.cropBottom, c.crop[3]) << c.fw;
        // Once the input size is set, the same call succeeds and fills the per-level tables.
        ASSERT_EQ(hlq_objer_MvecDetect_setResoParam(&d, 48, 128, 32, 2, 10), 0);
        ASSERT_EQ(d.levels, c.levels) << c.fw;
        for (int32_t l = 0; l < c.levels; ++l) {
            EXPECT_EQ(d.featCount[l], c.featCount[l]) << c.fw << " level " << l;
            EXPECT_EQ(d.searchRange[l], c.searchRange[l]) << c.fw << " level " << l;
        }
    }
    // A side that never falls to the minimum within 15 halvings stops at 16 levels.
    WorkBuffer buffer(1024);
    hlq_objer_MvecDetect d;
    hlq_objer_construct_MvecDetect(&d, &buffer.env);
    d.minShrink = 1;
    hlq_objer_MvecDetect_setInputImageParam(&d, 1 << 20, 1 << 20, 1 << 20);
    ASSERT_EQ(hlq_objer_MvecDetect_setResoParam(&d, 1, 128, 32, 2, 10), 0);
    EXPECT_EQ(d.levels, 16);
    EXPECT_EQ(d.featCount[15], 0);
    // Counts halve from 128 but stop at 32, and only the coarsest level gets 0.
    EXPECT_EQ(d.featCount[14], 32);
}

TEST(ObjerMvecDetectTest, LifeCycle) {
    Scene scene(period(2));
    Frame base = render(640, 480, [&](double x, double y) { return scene.at(x, y); });
    Frame moved = render(640, 480, [&](double x, double y) { return scene.at(x - 8, y + 6); });
    Detector det(640, 480);
    hlq_objer_MvecDetect& d = det.d;

    // Before begin, detectMvec is refused; a null detector is a parameter error instead.
    EXPECT_EQ(hlq_objer_MvecDetect_detectMvec(&d, nullptr, nullptr), HALCYX_RESULT_BAD_STATE);
    EXPECT_EQ(hlq_objer_MvecDetect_detectMvec(nullptr, nullptr, nullptr), HALCYX_RESULT_BAD_PARAMETER);
    ASSERT_EQ(hlq_objer_MvecDetect_begin(&d), HALCYX_RESULT_OK);
    // Calling begin twice without end is refused.
    EXPECT_EQ(hlq_objer_MvecDetect_begin(&d), HALCYX_RESULT_BAD_STATE);

    // No frame in the input pyramid yet: refused, output untouched.
    const hlq_objer_Mvec6F32 sentinel = {1, 2, 3, 4, 5, 6};
    d.output = sentinel;
    EXPECT_EQ(hlq_objer_MvecDetect_detectMvec(&d, nullptr, nullptr), HALCYX_RESULT_BAD_STATE);
    // memcmp checks the output bit for bit.
    EXPECT_EQ(0, std::memcmp(&d.output, &sentinel, sizeof(sentinel)));

    // The first frame is the base, whatever it holds.
    ASSERT_EQ(det.detect(moved), HALCYX_RESULT_OK);
    const hlq_objer_Mvec6F32 identity = {0x8000, 0, 0, 0, 0x8000, 0};
    EXPECT_EQ(0, std::memcmp(&d.output, &identity, sizeof(identity)));
    ASSERT_EQ(det.detect(base), HALCYX_RESULT_OK);
    // moved shows scene point (x - 8, y + 6) at (x, y), so content moves by (8, -6) from base to
    // moved; with moved as the base the motion is the inverse, (-8, 6).
    EXPECT_NEAR(d.output.m2 / 32768.0, -8, 1.0);
    EXPECT_NEAR(d.output.m5 / 32768.0, 6, 1.0);

    // end, then begin: the next frame is a new base.
    EXPECT_EQ(hlq_objer_MvecDetect_end(&d), HALCYX_RESULT_OK);
    // end releases the pyramid and sets its pointer to null; a second end still returns OK.
    EXPECT_EQ(d.inputPyramid, nullptr);
    EXPECT_EQ(hlq_objer_MvecDetect_end(&d), HALCYX_RESULT_OK);
    ASSERT_EQ(hlq_objer_MvecDetect_begin(&d), HALCYX_RESULT_OK);
    ASSERT_EQ(det.detect(base), HALCYX_RESULT_OK);
    EXPECT_EQ(0, std::memcmp(&d.output, &identity, sizeof(identity)));
    ASSERT_EQ(det.detect(moved), HALCYX_RESULT_OK);
    EXPECT_NEAR(d.output.m2 / 32768.0, 8, 1.0);
    EXPECT_NEAR(d.output.m5 / 32768.0, -6, 1.0);
    // Everything begin took goes back to the heap.
    hlq_objer_MvecDetect_end(&d);
    EXPECT_EQ(det.buffer.env.heap.freeHead, det.buffer.env.heap.base);

    // Unsupported models and unconfigured detectors are refused.
    d.model = 5;
    // An unsupported model makes begin report NO_MEMORY and leaves no pyramid.
    EXPECT_EQ(hlq_objer_MvecDetect_begin(&d), HALCYX_RESULT_NO_MEMORY);
    EXPECT_EQ(d.inputPyramid, nullptr);
    hlq_objer_MvecDetect bare;
    hlq_objer_construct_MvecDetect(&bare, &det.buffer.env);
    // bare has no input size, so begin, pyramid creation, feature-list creation and setBaseImage
    // are all refused.
    EXPECT_EQ(hlq_objer_MvecDetect_begin(&bare), HALCYX_RESULT_BAD_STATE);
    EXPECT_EQ(hlq_objer_MvecDetect_createMultiResoImages(&bare, 3), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(hlq_objer_MvecDetect_createFeatPntList(&bare, 0), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(hlq_objer_MvecDetect_setBaseImage(&bare), HALCYX_RESULT_BAD_STATE);
}

TEST(ObjerMvecDetectTest, AFrameAgainstItselfGivesTheIdentity) {
    Scene scene(period(2));
    Frame frame = render(1920, 1080, [&](double x, double y) { return scene.at(x, y); });
    Detector det(1920, 1080);
    ASSERT_EQ(hlq_objer_MvecDetect_begin(&det.d), HALCYX_RESULT_OK);
    ASSERT_EQ(det.detect(frame), HALCYX_RESULT_OK);
    // The base frame alone already sets a positive spread.
    EXPECT_GT(det.d.spread, 0);
    ASSERT_EQ(det.detect(frame), HALCYX_RESULT_OK);
    const hlq_objer_Mvec6F32& m = det.d.output;
    // A tolerance of 1 in units of 1/32768 means the linear part must be the unit matrix to within
    // one step.
    EXPECT_NEAR(m.m0, 0x8000, 1);
    EXPECT_NEAR(m.m1, 0, 1);
    EXPECT_NEAR(m.m3, 0, 1);
    EXPECT_NEAR(m.m4, 0x8000, 1);
    EXPECT_LT(std::fabs(m.m2 / 32768.0), 1.0);
    EXPECT_LT(std::fabs(m.m5 / 32768.0), 1.0);
}

TEST(ObjerMvecDetectTest, ShiftsAreFoundAtEverySize) {
    struct Case {
        int32_t w, h;
        double tolerance;  // whole frame pixels
    } cases[] = {{640, 480, 1.0}, {1920, 1080, 1.0}, {2048, 1536, 1.0}, {4000, 3000, 3.0}};
    for (const Case& c : cases) {
        // The 4000 x 3000 case gets 3 pixels against 1 elsewhere, because its factor is 3 against
        // 2 for the others.
        Detector det(c.w, c.h);
        Scene scene(period(det.factor), 3);
        Frame base = render(c.w, c.h, [&](double x, double y) { return scene.at(x, y); });
        Frame moved = render(c.w, c.h, [&](double x, double y) { return scene.at(x - 8, y + 6); });
        ASSERT_EQ(hlq_objer_MvecDetect_begin(&det.d), HALCYX_RESULT_OK);
        ASSERT_EQ(det.detect(base), HALCYX_RESULT_OK);
        ASSERT_EQ(det.detect(moved), HALCYX_RESULT_OK);
        const hlq_objer_Mvec6F32& m = det.d.output;
        // Translation anywhere in the frame, not only at its origin.
        for (double x : {0.0, c.w / 2.0, double(c.w)}) {
            for (double y : {0.0, c.h / 2.0, double(c.h)}) {
                double xo, yo;
                mapped(m, x, y, &xo, &yo);
                // The expected (8, -6) is the content motion from base to moved, checked at nine
                // points spread over the frame.
                EXPECT_NEAR(xo - x, 8, c.tolerance) << c.w << " at " << x << "," << y;
                EXPECT_NEAR(yo - y, -6, c.tolerance) << c.w << " at " << x << "," << y;
            }
        }
    }
}

TEST(ObjerMvecDetectTest, RotationAndScaleAboutTheCentre) {
    const int32_t w = 2048, h = 1536;
    // One degree of rotation and 1% of scale about the frame centre.
    const double angle = 1.0 * kPi / 180, scale = 1.01, cx = w / 2.0, cy = h / 2.0;
    Detector det(w, h);
    Scene scene(period(det.factor), 5);
    Frame base = render(w, h, [&](double x, double y) { return scene.at(x, y); });
    // The new frame shows base point p at c + s R (p - c).
    Frame turned = render(w, h, [&](double x, double y) {
        // Each new pixel samples base at c + R(-angle)(p - c) / scale, the inverse map, so base
        // content ends up at c + scale R(angle)(q - c).
        const double dx = (x - cx) / scale, dy = (y - cy) / scale;
        return scene.at(cx + std::cos(angle) * dx + std::sin(angle) * dy,
                        cy - std::sin(angle) * dx + std::cos(angle) * dy);
    });
    ASSERT_EQ(hlq_objer_MvecDetect_begin(&det.d), HALCYX_RESULT_OK);
    ASSERT_EQ(det.detect(base), HALCYX_RESULT_OK);
    ASSERT_EQ(det.detect(turned), HALCYX_RESULT_OK);
    const hlq_objer_Mvec6F32& m = det.d.output;
    // For a rotation with scale, m0 is scale cos and m3 is scale sin, so their length gives the
    // scale and their angle gives the rotation.
    const double a = m.m0 / 32768.0, b = m.m3 / 32768.0;
    EXPECT_NEAR(std::hypot(a, b), scale, 0.002 * scale);
    EXPECT_NEAR(std::atan2(b, a) * 180 / kPi, 1.0, 0.05);
    for (double x : {0.0, double(w)}) {
        for (double y : {0.0, double(h)}) {
            double xo, yo;
            mapped(m, x, y, &xo, &yo);
            // The expected corner is c + scale R(angle)(p - c), the map the frame was rendered
            // with.
            const double ex = cx + scale * (std::cos(angle) * (x - cx) - std::sin(angle) * (y - cy));
            const double ey = cy + scale * (std::sin(angle) * (x - cx) + std::cos(angle) * (y - cy));
            EXPECT_NEAR(xo, ex, 1.0) << "corner " << x << "," << y;
            EXPECT_NEAR(yo, ey, 1.0) << "corner " << x << "," << y;
        }
    }
}

TEST(ObjerMvecDetectTest, FlatBurstsRegisterNoShift) {
    const int32_t sizes[][2] = {{640, 480}, {100, 80}};
    for (const auto& s : sizes) {
        // A black burst and a mid-grey burst, at a pyramid size and at the single-level 100 x 80
        // size.
        for (int value : {0, 128}) {
            Frame flat = render(s[0], s[1], [&](double, double) { return value; });
            Detector det(s[0], s[1]);
            ASSERT_EQ(hlq_objer_MvecDetect_begin(&det.d), HALCYX_RESULT_OK);
            for (int i = 0; i < 3; ++i) {
                ASSERT_EQ(det.detect(flat), HALCYX_RESULT_OK);
                const hlq_objer_Mvec6F32 identity = {0x8000, 0, 0, 0, 0x8000, 0};
                // A bit-exact identity is expected for the base frame and for both repeats.
                EXPECT_EQ(0, std::memcmp(&det.d.output, &identity, sizeof(identity)))
                    << s[0] << " value " << value << " frame " << i << ": " << det.d.output.m2 << ", "
                    << det.d.output.m5;
            }
        }
    }
}

TEST(ObjerMvecDetectTest, TinyFramesAreRegisteredByTheTranslationSearchAlone) {
    Scene scene(1.5, 9);
    Frame base = render(100, 80, [&](double x, double y) { return scene.at(x, y); });
    Frame moved = render(100, 80, [&](double x, double y) { return scene.at(x + 4, y - 2); });
    Detector det(100, 80);
    // 100 x 80 gives one level, whose feature count is 0 (see ParametersFollowTheFrameSize).
    ASSERT_EQ(det.d.levels, 1);
    ASSERT_EQ(hlq_objer_MvecDetect_begin(&det.d), HALCYX_RESULT_OK);
    ASSERT_EQ(det.detect(base), HALCYX_RESULT_OK);
    ASSERT_EQ(det.detect(moved), HALCYX_RESULT_OK);
    EXPECT_EQ(det.d.output.m0, 0x8000);
    EXPECT_EQ(det.d.output.m1, 0);
    // Content moves by (-4, 2) frame pixels, which is exactly (-2, 1) level-0 pixels at factor 2,
    // so the result is checked for equality rather than within a tolerance.
    EXPECT_EQ(det.d.output.m2, -4 * 32768);
    EXPECT_EQ(det.d.output.m5, 2 * 32768);
}

TEST(ObjerMvecDetectTest, StrongCornersKeepTheSpreadPositive) {
    // Random black and white blocks: every corner is as strong as it gets,
    // and the spread's products exceed 32 bits.
    auto blocks = [](double x, double y) {
        // Each 6 x 6 block of frame pixels is 0 or 255, chosen by one bit of a hash of its block
        // indices.
        uint32_t h = static_cast<uint32_t>(static_cast<int32_t>(std::floor(x / 6))) * 0x8da6b343u ^
                     static_cast<uint32_t>(static_cast<int32_t>(std::floor(y / 6))) * 0xd8163841u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        return ((h >> 15) & 1) ? 255.0 : 0.0;
    };
    Frame base = render(640, 480, blocks);
    Frame moved = render(640, 480, [&](double x, double y) { return blocks(x - 8, y + 6); });
    Detector det(640, 480);
    ASSERT_EQ(hlq_objer_MvecDetect_begin(&det.d), HALCYX_RESULT_OK);
    ASSERT_EQ(det.detect(base), HALCYX_RESULT_OK);
    EXPECT_GT(det.d.spread, 0);
    int32_t strongest = 0;
    for (int32_t i = 0; i < det.d.baseFeatures[0].count; ++i) {
        strongest = std::max(strongest, det.d.baseFeatures[0].items[i].strength);
    }
    // Strength peaks at 255, so 200 or more marks a near-saturated corner.
    EXPECT_GE(strongest, 200);
    ASSERT_EQ(det.detect(moved), HALCYX_RESULT_OK);
    EXPECT_NEAR(det.d.output.m2 / 32768.0, 8, 1.0);
    EXPECT_NEAR(det.d.output.m5 / 32768.0, -6, 1.0);
    // 64 / 32768 is about 0.2% of scale.
    EXPECT_NEAR(det.d.output.m0, 0x8000, 64);
}

TEST(ObjerMvecDetectTest, EveryModelRegistersAShift) {
    Scene scene(period(2), 7);
    Frame base = render(640, 480, [&](double x, double y) { return scene.at(x, y); });
    Frame moved = render(640, 480, [&](double x, double y) { return scene.at(x - 8, y + 6); });
    struct Case {
        int32_t model;
        double tx, ty;
    } cases[] = {{2, 8, -6}, {3, 8, -6}, {-3, 8, -6}, {4, 8, -6}, {6, 8, -6}, {0, 0, 0}};
    for (const Case& c : cases) {
        Detector det(640, 480, c.model);
        ASSERT_EQ(hlq_objer_MvecDetect_begin(&det.d), HALCYX_RESULT_OK) << c.model;
        ASSERT_EQ(det.detect(base), HALCYX_RESULT_OK);
        ASSERT_EQ(det.detect(moved), HALCYX_RESULT_OK);
        const hlq_objer_Mvec6F32& m = det.d.output;
        // 160 / 32768 allows about 0.5% in each linear term.
        EXPECT_NEAR(m.m0, 0x8000, 160) << c.model;
        EXPECT_NEAR(m.m1, 0, 160) << c.model;
        EXPECT_NEAR(m.m4, 0x8000, 160) << c.model;
        double xo, yo;
        // Checking the translation at the frame centre keeps small linear errors from being
        // multiplied by the distance to the origin.
        mapped(m, 320, 240, &xo, &yo);
        EXPECT_NEAR(xo - 320, c.tx, 1.0) << c.model;
        EXPECT_NEAR(yo - 240, c.ty, 1.0) << c.model;
    }

    // The rolling model leaves its result in staging and the output alone.
    Detector det(640, 480, 7);
    ASSERT_EQ(hlq_objer_MvecDetect_begin(&det.d), HALCYX_RESULT_OK);
    ASSERT_EQ(det.detect(base), HALCYX_RESULT_OK);
    const hlq_objer_Mvec6F32 sentinel = {1, 2, 3, 4, 5, 6};
    det.d.output = sentinel;
    ASSERT_EQ(det.detect(moved), HALCYX_RESULT_OK);
    // The output still holds the sentinel, bit for bit, after detect.
    EXPECT_EQ(0, std::memcmp(&det.d.output, &sentinel, sizeof(sentinel)));
    int32_t xo, yo;
    // staging holds the rolling motion; trans maps (320, 240) to whole-pixel coordinates.
    hlq_objer_MvecRolling_trans(static_cast<const hlq_objer_MvecRolling*>(det.d.staging), &xo, &yo, 320, 240);
    EXPECT_NEAR(xo - 320, 8, 1);
    EXPECT_NEAR(yo - 240, -6, 1);
}

TEST(ObjerMvecDetectTest, InitialAndReferenceMotions) {
    Scene scene(period(2), 11);
    Frame base = render(640, 480, [&](double x, double y) { return scene.at(x, y); });
    // 100 pixels is beyond what the coarsest search reaches on its own.
    Frame far = render(640, 480, [&](double x, double y) { return scene.at(x - 100, y + 4); });
    // A guess of (98, -3), within a couple of pixels of the true (100, -4), brings the search
    // within reach.
    const hlq_objer_Mvec6F32 guess = {0x8000, 0, 98 * 32768, 0, 0x8000, -3 * 32768};
    Detector det(640, 480);
    ASSERT_EQ(hlq_objer_MvecDetect_begin(&det.d), HALCYX_RESULT_OK);
    ASSERT_EQ(det.detect(base), HALCYX_RESULT_OK);
    ASSERT_EQ(det.detect(far, &guess), HALCYX_RESULT_OK);
    EXPECT_NEAR(det.d.output.m2 / 32768.0, 100, 1.0);
    EXPECT_NEAR(det.d.output.m5 / 32768.0, -4, 1.0);

    // A reference frame (here the base itself, at the identity) adds its
    // points to the fit; its level 0 is the caller's to fill.
    Frame moved = render(640, 480, [&](double x, double y) { return scene.at(x - 8, y + 6); });
    hlq_objer_Image image;
    hlq_objer_construct_Image(&image, &det.buffer.env);
    hlq_objer_Image_init(&image, 640, 480, base.pixels.data(), HLQ_OBJER_FMT_UINT8);
    const int32_t crop[4] = {0, 0, 640, 480};
    // The reference level 0 is filled just as feed fills the input one; for 640 x 480 the crop is
    // the whole frame.
    ASSERT_EQ(hlq_objer_Image_toYUint8Shrink(&det.d.refPyramid[0], &image, crop, det.factor), HALCYX_RESULT_OK);
    hlq_objer_Image_init(&image, 0, 0, nullptr, HLQ_OBJER_FMT_NONE);
    const hlq_objer_Mvec6F32 identity = {0x8000, 0, 0, 0, 0x8000, 0};
    ASSERT_EQ(det.detect(moved, nullptr, &identity), HALCYX_RESULT_OK);
    // A positive count shows that the reference frame contributed feature points.
    EXPECT_GT(det.d.refFeatures[0].count, 0);
    EXPECT_NEAR(det.d.output.m2 / 32768.0, 8, 1.0);
    EXPECT_NEAR(det.d.output.m5 / 32768.0, -6, 1.0);
}

TEST(ObjerMvecDetectTest, HeapExhaustionIsReportedAndKeepsTheOutput) {
    Scene scene(period(2), 13);
    Frame base = render(640, 480, [&](double x, double y) { return scene.at(x, y); });
    Frame moved = render(640, 480, [&](double x, double y) { return scene.at(x - 8, y + 6); });

    // Too small a buffer for the pyramid records: begin fails and holds nothing.
    Detector tiny(640, 480, 4, 512);
    EXPECT_EQ(hlq_objer_MvecDetect_begin(&tiny.d), HALCYX_RESULT_NO_MEMORY);
    EXPECT_EQ(tiny.d.inputPyramid, nullptr);
    EXPECT_EQ(tiny.buffer.env.heap.freeHead, tiny.buffer.env.heap.base);

    // Room for the records but not for the feature lists or the pixels: the
    // failure is reported at every step, and nothing is written out of place.
    Detector small(640, 480, 4, 16 * 1024);
    EXPECT_EQ(hlq_objer_MvecDetect_begin(&small.d), HALCYX_RESULT_NO_MEMORY);
    // The records did fit, so the pyramid pointer is set even though begin failed.
    ASSERT_NE(small.d.inputPyramid, nullptr);
    // The result is masked for the NO_MEMORY bit, so other result bits may be set alongside it.
    EXPECT_NE(small.detect(base) & HALCYX_RESULT_NO_MEMORY, 0);

    Detector det(640, 480);
    ASSERT_EQ(hlq_objer_MvecDetect_begin(&det.d), HALCYX_RESULT_OK);
    ASSERT_EQ(det.detect(base), HALCYX_RESULT_OK);
    ASSERT_EQ(det.detect(moved), HALCYX_RESULT_OK);
    // A snapshot of a good result, compared again after the failing call.
    const hlq_objer_Mvec6F32 before = det.d.output;

    // Take every free byte: the per-frame temporaries cannot be had.
    std::vector<void*> hog;
    // Sizes run from 16 MiB down to 4 bytes, and each is taken until malloc returns null, so
    // afterwards no free gap of 4 bytes or more is left.
    for (uint64_t size = 1u << 24; size >= 4; size /= 2) {
        while (void* p = hlq_objer_Heap_malloc(&det.buffer.env.heap, size)) hog.push_back(p);
    }
    EXPECT_NE(det.detect(base) & HALCYX_RESULT_NO_MEMORY, 0);
    // A failed detect leaves the previous output unchanged.
    EXPECT_EQ(0, std::memcmp(&det.d.output, &before, sizeof(before)));
    for (void* p : hog) hlq_objer_Heap_free(&det.buffer.env.heap, p);
    ASSERT_EQ(det.detect(base), HALCYX_RESULT_OK);
    // A shift near 0 shows the frame is matched against a base of the same content, so the failed
    // call left the detector usable.
    EXPECT_NEAR(det.d.output.m2 / 32768.0, 0, 1.0);
}

}  // namespace
