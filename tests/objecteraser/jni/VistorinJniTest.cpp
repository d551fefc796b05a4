// libobjecteraser_jni in the test's Java VM: the natives of
// com/halcyx/app/vistorindemotrial/VistorinJNI called as the demo
// application calls them, on raw frame files of a generated burst. The
// eraser's C interface of the same loaded library gives the reference.
#include <gtest/gtest.h>
#include <jni.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "EraserBurst.h"
#include "JvmEnvironment.h"
#include "VistorinJniSupport.h"
#include "halcyx_ObjectEraser.h"

namespace {

using eraserburst::Photo;
using namespace vistorintest;

constexpr jint kWidth = 320;
constexpr jint kHeight = 240;
const char* const kFormat = "YVU420_SEMIPLANAR";

class VistorinJniTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        natives_ = new Natives;
        loaded_ = natives_->load(vitest::env());
        if (!loaded_) return;
        dir_ = new std::string(vitest::tempDir("vistorin_jni"));
        spec_ = new eraserburst::BurstPlan(eraserburst::standardPlan(kWidth, kHeight, kFormat, 3, 32));
        clean_ = new Photo;
        burst_ = new std::vector<Photo>(eraserburst::makeBurst(*spec_, clean_));
        paths_ = new std::vector<std::string>;
        jpegs_ = new std::vector<std::string>;
        for (size_t i = 0; i < burst_->size(); ++i) {
            paths_->push_back(*dir_ + "/photo" + std::to_string(i) + ".yuv");
            loaded_ = loaded_ && writeFile(paths_->back(), rawBytes((*burst_)[i]));
            jpegs_->push_back(*dir_ + "/photo" + std::to_string(i) + ".jpg");
            loaded_ = loaded_ && writeJpeg(jpegs_->back(), (*burst_)[i]);
        }
    }

    void SetUp() override {
        ASSERT_TRUE(loaded_) << natives_->error();
        env_ = vitest::env();
        // The test thread has no Java frame: keep each test's local references in one.
        ASSERT_EQ(env_->PushLocalFrame(512), 0);
    }
    void TearDown() override {
        if (env_) env_->PopLocalFrame(nullptr);
    }

    Natives& n() { return *natives_; }
    const std::string& path(size_t i) { return (*paths_)[i]; }
    const std::string& jpeg(size_t i) { return (*jpegs_)[i]; }
    jobjectArray afterBase() { return n().strings({path(1), path(2)}); }

    // A handle whose context holds the burst and has detected.
    jint detected(const char* format = kFormat, jint extraBuffer = 0) {
        const jint h = n().callInt("createNativeObject");
        EXPECT_NE(h, 0);
        const jint size = n().callInt("getBufferSize", kWidth, kHeight, n().str(format), 3);
        EXPECT_EQ(n().callInt("initialize", h, size + extraBuffer, kWidth, kHeight, n().str(format), 3), OK);
        EXPECT_EQ(n().callInt("startByRawFile", h, kWidth, kHeight, n().str(path(0))), OK);
        EXPECT_EQ(n().callInt("addImageByRawFile", h, n().str(path(1)), kWidth, kHeight), OK);
        EXPECT_EQ(n().callInt("addImageByRawFile", h, n().str(path(2)), kWidth, kHeight), OK);
        EXPECT_EQ(n().callInt("detect", h), OK);
        return h;
    }
    // The output as a photo, through getOutputImageByArgbData, in ARGB.
    std::vector<jint> argbOutput(jint h, jint* result) {
        jintArray argb = n().ints(kWidth * kHeight, 0);
        *result = n().callInt("getOutputImageByArgbData", h, kWidth, kHeight, argb);
        return n().read(argb);
    }
    // Mean difference of the green channel of two ARGB pictures over a rectangle.
    static double meanGreenDifference(const std::vector<jint>& a, const std::vector<jint>& b,
                                      const eraserburst::Rect& r, jint width = kWidth) {
        double sum = 0;
        for (int32_t y = r.top; y < r.top + r.height; ++y) {
            for (int32_t x = r.left; x < r.left + r.width; ++x) {
                const size_t i = static_cast<size_t>(y) * width + x;
                sum += std::abs(((a[i] >> 8) & 0xFF) - ((b[i] >> 8) & 0xFF));
            }
        }
        return sum / (r.width * r.height);
    }
    const eraserburst::Rect& baseObject() { return spec_->objects[0]; }
    // {s, null}
    jobjectArray nullInSecond(jstring s) {
        jobjectArray a = env_->NewObjectArray(2, env_->FindClass("java/lang/String"), nullptr);
        env_->SetObjectArrayElement(a, 0, s);
        return a;
    }

    JNIEnv* env_ = nullptr;
    static Natives* natives_;
    static bool loaded_;
    static std::string* dir_;
    static eraserburst::BurstPlan* spec_;
    static Photo* clean_;
    static std::vector<Photo>* burst_;
    static std::vector<std::string>* paths_;
    static std::vector<std::string>* jpegs_;
};

Natives* VistorinJniTest::natives_ = nullptr;
bool VistorinJniTest::loaded_ = false;
std::string* VistorinJniTest::dir_ = nullptr;
eraserburst::BurstPlan* VistorinJniTest::spec_ = nullptr;
Photo* VistorinJniTest::clean_ = nullptr;
std::vector<Photo>* VistorinJniTest::burst_ = nullptr;
std::vector<std::string>* VistorinJniTest::paths_ = nullptr;
std::vector<std::string>* VistorinJniTest::jpegs_ = nullptr;

// The whole raw flow answers 0 at every step, and the ARGB pixels are the
// C interface's output converted pixel by pixel.
TEST_F(VistorinJniTest, RawFlowGivesTheCInterfacesPictureInArgb) {
    const jint h = n().callInt("createNativeObject");
    ASSERT_NE(h, 0);
    auto cSize = n().c<decltype(&halcyx_ObjectEraser_getBufferSize)>("halcyx_ObjectEraser_getBufferSize");
    ASSERT_NE(cSize, nullptr);
    const jint size = n().callInt("getBufferSize", kWidth, kHeight, n().str(kFormat), 3);
    EXPECT_EQ(size, cSize(kWidth, kHeight, kFormat, 3));
    EXPECT_GT(size, 0);
    EXPECT_EQ(vitest::stringOf(env_, n().callString("getVersion")), "Halcyx Object Eraser Ver.1.0.1.NOVALT 2012/12/20");

    ASSERT_EQ(n().callInt("initialize", h, size, kWidth, kHeight, n().str(kFormat), 3), OK);
    // A run starts with a photo.
    EXPECT_EQ(n().callInt("start", h), BAD_PARAMETER);
    ASSERT_EQ(n().callInt("startByRawFile", h, kWidth, kHeight, n().str(path(0))), OK);
    EXPECT_EQ(n().callInt("start", h), BAD_STATE);
    ASSERT_EQ(n().callInt("addImageByRawFile", h, n().str(path(1)), kWidth, kHeight), OK);
    ASSERT_EQ(n().callInt("addImageByRawFile", h, n().str(path(2)), kWidth, kHeight), OK);
    ASSERT_EQ(n().callInt("detect", h), OK);

    jobjectArray rects = n().rows(20, 4, -1);
    jintArray count = n().ints(1, -1);
    ASSERT_EQ(n().callInt("getObjectRects", h, rects, count), OK);
    EXPECT_GE(n().read(count)[0], 1);

    // Rendering takes the photos again.
    EXPECT_EQ(n().callInt("render", h), BAD_PARAMETER);
    ASSERT_EQ(n().callInt("renderWithByRawFile", h, kWidth, kHeight, afterBase()), OK);
    jint r = 0;
    const std::vector<jint> argb = argbOutput(h, &r);
    ASSERT_EQ(r, OK);

    Photo expected;
    ASSERT_TRUE(cOutput(n(), *burst_, &expected));
    const std::vector<jint> want = argbOf(expected);
    size_t mismatches = 0;
    for (size_t i = 0; i < want.size(); ++i) mismatches += argb[i] != want[i];
    EXPECT_EQ(mismatches, 0u);
    // The object of the base is gone: its area now shows the scene.
    EXPECT_LT(eraserburst::meanLumaDifference(expected, *clean_, baseObject()), 6.0);
    EXPECT_GT(eraserburst::meanLumaDifference((*burst_)[0], *clean_, baseObject()), 40.0);
    // Every call gives the same picture.
    EXPECT_EQ(argbOutput(h, &r), argb);

    EXPECT_EQ(n().callInt("setBaseFrame"), OK);
    EXPECT_EQ(n().callInt("finalize", h), OK);
    // The context is gone, not read from freed memory.
    EXPECT_EQ(n().callInt("detect", h), BAD_STATE);
    EXPECT_EQ(n().callInt("finalize", h), BAD_STATE);
    EXPECT_EQ(argbOutput(h, &r), std::vector<jint>(kWidth * kHeight, 0));
    EXPECT_EQ(r, BAD_STATE);
    n().callVoid("deleteNativeObject", h);
    EXPECT_EQ(n().callInt("detect", h), BAD_PARAMETER);
    EXPECT_EQ(n().callInt("finalize", h), BAD_PARAMETER);
}

// Handles are distinct and an unknown or released one answers as null.
TEST_F(VistorinJniTest, HandlesResolveOnlyWhileJavaHoldsThem) {
    const jint a = n().callInt("createNativeObject");
    const jint b = n().callInt("createNativeObject");
    EXPECT_NE(a, 0);
    EXPECT_NE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(n().callInt("detect", a), BAD_STATE);  // a handle without context
    n().callVoid("deleteNativeObject", a);
    EXPECT_EQ(n().callInt("detect", a), BAD_PARAMETER);
    EXPECT_EQ(n().callInt("startByRawFile", a, kWidth, kHeight, n().str(path(0))), BAD_PARAMETER);
    EXPECT_EQ(n().callInt("detect", 0), BAD_PARAMETER);
    EXPECT_EQ(n().callInt("detect", INT_MAX), BAD_PARAMETER);
    n().callVoid("deleteNativeObject", a);  // twice: nothing happens
    n().callVoid("deleteNativeObject", 0);
    n().callVoid("deleteNativeObject", b);
}

// A second initialize ends the first run; a failed one keeps nothing.
TEST_F(VistorinJniTest, InitializeStartsAFreshContext) {
    const jint h = detected();
    const jint size = n().callInt("getBufferSize", kWidth, kHeight, n().str(kFormat), 3);
    ASSERT_EQ(n().callInt("initialize", h, size, kWidth, kHeight, n().str(kFormat), 3), OK);
    EXPECT_EQ(n().callInt("detect", h), BAD_STATE);  // state 1 again
    EXPECT_EQ(n().callInt("startByRawFile", h, kWidth, kHeight, n().str(path(0))), OK);
    // Image count 2 is refused by the eraser; the earlier context is gone too.
    EXPECT_EQ(n().callInt("initialize", h, size, kWidth, kHeight, n().str(kFormat), 2), BAD_PARAMETER);
    EXPECT_EQ(n().callInt("addImageByRawFile", h, n().str(path(1)), kWidth, kHeight), BAD_STATE);
    EXPECT_EQ(n().callInt("finalize", h), BAD_STATE);
    // A buffer too small for the context.
    EXPECT_EQ(n().callInt("initialize", h, 16, kWidth, kHeight, n().str(kFormat), 3), NO_MEMORY);
    EXPECT_EQ(n().callInt("finalize", h), BAD_STATE);
    n().callVoid("deleteNativeObject", h);
}

// Pictures are built in the 4:2:0 semi-planar layout only; other formats
// of the eraser are refused before any file is read.
TEST_F(VistorinJniTest, PictureNativesNeedA420SemiplanarContext) {
    struct Case {
        const char* format;
        jint expected;
    };
    const Case cases[] = {{"YUV422_SEMIPLANAR", UNSUPPORTED}, {"YVU422_SEMIPLANAR", UNSUPPORTED},
                          {"YUV420_PLANAR", UNSUPPORTED},     {"YUV422_PLANAR", UNSUPPORTED},
                          {"YUV420_SEMIPLANAR", OK},          {"YVU420_SEMIPLANAR", OK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const jint h = n().callInt("createNativeObject");
        const jint size = n().callInt("getBufferSize", kWidth, kHeight, n().str(c.format), 3);
        ASSERT_EQ(n().callInt("initialize", h, size, kWidth, kHeight, n().str(c.format), 3), OK);
        EXPECT_EQ(n().callInt("startByRawFile", h, kWidth, kHeight, n().str(path(0))), c.expected);
        if (c.expected == OK) {
            EXPECT_EQ(n().callInt("addImageByRawFile", h, n().str(path(1)), kWidth, kHeight), OK);
        } else {
            EXPECT_EQ(n().callInt("addImageByRawFile", h, n().str(path(1)), kWidth, kHeight), UNSUPPORTED);
            EXPECT_EQ(n().callInt("renderWithByRawFile", h, kWidth, kHeight, afterBase()), UNSUPPORTED);
            jint r = 0;
            EXPECT_EQ(argbOutput(h, &r), std::vector<jint>(kWidth * kHeight, 0));
            EXPECT_EQ(r, UNSUPPORTED);
        }
        n().callVoid("deleteNativeObject", h);
    }
}

// A YUV420_SEMIPLANAR context's chroma pairs hold U first: its ARGB
// output reads them so.
TEST_F(VistorinJniTest, ArgbOfAUvContextReadsUFirst) {
    eraserburst::BurstPlan plan = *spec_;
    plan.format = "YUV420_SEMIPLANAR";
    std::vector<Photo> burst = eraserburst::makeBurst(plan);
    // Raw files always hold the pairs in file order; this context takes them as U, V.
    std::vector<std::string> files;
    for (size_t i = 0; i < burst.size(); ++i) {
        files.push_back(*dir_ + "/uv" + std::to_string(i) + ".yuv");
        ASSERT_TRUE(writeFile(files.back(), rawBytes(burst[i])));
    }
    const jint h = n().callInt("createNativeObject");
    const jint size = n().callInt("getBufferSize", kWidth, kHeight, n().str(plan.format), 3);
    ASSERT_EQ(n().callInt("initialize", h, size, kWidth, kHeight, n().str(plan.format), 3), OK);
    ASSERT_EQ(n().callInt("startByRawFile", h, kWidth, kHeight, n().str(files[0])), OK);
    ASSERT_EQ(n().callInt("addImageByRawFile", h, n().str(files[1]), kWidth, kHeight), OK);
    ASSERT_EQ(n().callInt("addImageByRawFile", h, n().str(files[2]), kWidth, kHeight), OK);
    ASSERT_EQ(n().callInt("detect", h), OK);
    ASSERT_EQ(n().callInt("renderWithByRawFile", h, kWidth, kHeight, n().strings({files[1], files[2]})), OK);
    jint r = 0;
    const std::vector<jint> argb = argbOutput(h, &r);
    ASSERT_EQ(r, OK);
    Photo expected;
    ASSERT_TRUE(cOutput(n(), burst, &expected));
    EXPECT_TRUE(argb == argbOf(expected));
    n().callVoid("deleteNativeObject", h);
}

// Null, empty or short Java arguments and sizes that are not positive or
// do not fit are refused before the eraser is asked, and output arrays
// keep their contents.
TEST_F(VistorinJniTest, BadJavaArgumentsAreRefused) {
    const jint h = detected();
    jintArray count = n().ints(1, 0);
    jintArray argb = n().ints(kWidth * kHeight, 7);
    jintArray shortArgb = n().ints(kWidth * kHeight - 1, 7);
    jstring raw = n().str(path(1));
    jstring none = nullptr;
    jobjectArray noArray = nullptr;
    jintArray noInts = nullptr;
    struct Case {
        const char* what;
        jint result;
    };
    const Case cases[] = {
        {"getObjectRects without rows", n().callInt("getObjectRects", h, noArray, count)},
        {"getObjectRects without count", n().callInt("getObjectRects", h, n().rows(2, 4, 0), noInts)},
        {"getObjectRects with empty count", n().callInt("getObjectRects", h, n().rows(2, 4, 0), n().ints(0, 0))},
        {"getObjectRects with a short row",
         n().callInt("getObjectRects", h, n().rows({{1, 2, 3, 4}, {1, 2, 3}}), count)},
        {"getObjectRects with a null row",
         n().callInt("getObjectRects", h, env_->NewObjectArray(2, env_->FindClass("[I"), nullptr), count)},
        {"setExclusionRects without rows", n().callInt("setExclusionRects", h, noArray, 1)},
        {"setExclusionImage without mask", n().callInt("setExclusionImage", h, noInts, 80, 60, kWidth, kHeight)},
        {"setExclusionImage with mask width 0",
         n().callInt("setExclusionImage", h, n().ints(4800, 0), 0, 60, kWidth, kHeight)},
        {"setExclusionImage with mask height -1",
         n().callInt("setExclusionImage", h, n().ints(4800, 0), 80, -1, kWidth, kHeight)},
        {"setExclusionImage with a mask wider than the picture",
         n().callInt("setExclusionImage", h, n().ints(321 * 60, 0), 321, 60, kWidth, kHeight)},
        {"setExclusionImage with a short mask",
         n().callInt("setExclusionImage", h, n().ints(4799, 0), 80, 60, kWidth, kHeight)},
        {"setExclusionImage with picture width 0",
         n().callInt("setExclusionImage", h, n().ints(4800, 0), 80, 60, 0, kHeight)},
        {"setExclusionImage with another picture size",
         n().callInt("setExclusionImage", h, n().ints(4800, 0), 80, 60, kWidth, kHeight - 2)},
        {"renderWithByRawFile without paths", n().callInt("renderWithByRawFile", h, kWidth, kHeight, noArray)},
        {"renderWithByRawFile with a null path",
         n().callInt("renderWithByRawFile", h, kWidth, kHeight, nullInSecond(raw))},
        {"renderWithByRawFile with height 0", n().callInt("renderWithByRawFile", h, kWidth, 0, afterBase())},
        {"renderWithByRawFile with an overflowing size",
         n().callInt("renderWithByRawFile", h, 65536, 65536, afterBase())},
        {"getOutputImageByArgbData without array", n().callInt("getOutputImageByArgbData", h, kWidth, kHeight, noInts)},
        {"getOutputImageByArgbData with a short array",
         n().callInt("getOutputImageByArgbData", h, kWidth, kHeight, shortArgb)},
        {"getOutputImageByArgbData with width -320",
         n().callInt("getOutputImageByArgbData", h, -kWidth, kHeight, argb)},
        {"getOutputImageByArgbData with an overflowing size",
         n().callInt("getOutputImageByArgbData", h, INT_MAX, 2, argb)},
        {"decodeFileToArgb without path", n().callInt("decodeFileToArgb", kWidth, kHeight, none, argb)},
        {"decodeFileToArgb without array", n().callInt("decodeFileToArgb", kWidth, kHeight, raw, noInts)},
        {"decodeFileToArgb with a short array", n().callInt("decodeFileToArgb", kWidth, kHeight, raw, shortArgb)},
        {"decodeFileToArgb with width 0", n().callInt("decodeFileToArgb", 0, kHeight, raw, argb)},
        {"getDetectThreshold without array", n().callInt("getDetectThreshold", h, noInts)},
        {"getDetectThreshold with an empty array", n().callInt("getDetectThreshold", h, n().ints(0, 0))},
        {"startByRawFile without path", n().callInt("startByRawFile", h, kWidth, kHeight, none)},
        {"addImageByRawFile with width 0", n().callInt("addImageByRawFile", h, raw, 0, kHeight)},
        {"initialize without format", n().callInt("initialize", h, 1 << 20, kWidth, kHeight, none, 3)},
        {"initialize with buffer size 0", n().callInt("initialize", h, 0, kWidth, kHeight, n().str(kFormat), 3)},
        {"initialize with height 0", n().callInt("initialize", h, 1 << 20, kWidth, 0, n().str(kFormat), 3)},
    };
    // A buffer size, not a code: none for a missing format.
    EXPECT_EQ(n().callInt("getBufferSize", kWidth, kHeight, none, 3), 0);
    for (const Case& c : cases) EXPECT_EQ(c.result, BAD_PARAMETER) << c.what;
    EXPECT_EQ(n().read(argb), std::vector<jint>(kWidth * kHeight, 7));
    EXPECT_EQ(n().read(shortArgb), std::vector<jint>(kWidth * kHeight - 1, 7));
    EXPECT_EQ(n().read(count)[0], 0);
    // None of the refused initialize calls ended the run.
    EXPECT_EQ(n().callInt("getObjectRects", h, n().rows(1, 4, 0), count), OK);
    n().callVoid("deleteNativeObject", h);
}

// (Y, V, U) pairs of a raw frame converted to ARGB; each pair of columns
// holds one case.
TEST_F(VistorinJniTest, DecodeFileToArgbConvertsEachPixel) {
    struct Case {
        uint8_t y, v, u;
        uint32_t argb;
    };
    const Case cases[] = {{16, 128, 128, 0xFF000000u},
                          {128, 128, 128, 0xFF828282u},
                          {235, 128, 128, 0xFFFEFEFEu},
                          {255, 128, 128, 0xFFFFFFFFu},
                          {81, 240, 90, 0xFFFE0000u}};
    const jint w = 10, hgt = 2;
    std::vector<uint8_t> frame(w * hgt * 3 / 2);
    for (int k = 0; k < 5; ++k) {
        for (int r = 0; r < hgt; ++r) frame[r * w + 2 * k] = frame[r * w + 2 * k + 1] = cases[k].y;
        frame[w * hgt + 2 * k] = cases[k].v;
        frame[w * hgt + 2 * k + 1] = cases[k].u;
    }
    const std::string file = *dir_ + "/cases.yuv";
    ASSERT_TRUE(writeFile(file, frame));
    jintArray argb = n().ints(w * hgt + 3, 5);
    ASSERT_EQ(n().callInt("decodeFileToArgb", w, hgt, n().str(file), argb), OK);
    const std::vector<jint> got = n().read(argb);
    for (int k = 0; k < 5; ++k) {
        for (int i : {2 * k, 2 * k + 1, w + 2 * k, w + 2 * k + 1}) {
            EXPECT_EQ(static_cast<uint32_t>(got[i]), cases[k].argb) << "case " << k << " pixel " << i;
        }
    }
    EXPECT_EQ(got[w * hgt], 5);  // past width x height: untouched

    // A missing or short file answers the file error and leaves the array.
    jintArray untouched = n().ints(w * hgt, 9);
    EXPECT_EQ(n().callInt("decodeFileToArgb", w, hgt, n().str(file + ".missing"), untouched), FILE_ERROR);
    frame.pop_back();
    const std::string shortFile = *dir_ + "/short.yuv";
    ASSERT_TRUE(writeFile(shortFile, frame));
    EXPECT_EQ(n().callInt("decodeFileToArgb", w, hgt, n().str(shortFile), untouched), FILE_ERROR);
    EXPECT_EQ(n().read(untouched), std::vector<jint>(w * hgt, 9));
}

// A file that cannot be read ends the render loop there, so no later photo
// is composed with another one's motion.
TEST_F(VistorinJniTest, RawRenderStopsAtAFrameItCannotRead) {
    std::vector<uint8_t> bytes = rawBytes((*burst_)[1]);
    bytes.resize(bytes.size() - 1);
    const std::string shortFile = *dir_ + "/short_photo.yuv";
    ASSERT_TRUE(writeFile(shortFile, bytes));
    for (const std::string& bad : {path(1) + ".missing", shortFile}) {
        SCOPED_TRACE(bad);
        const jint h = detected();
        EXPECT_EQ(n().callInt("renderWithByRawFile", h, kWidth, kHeight, n().strings({bad, path(1), path(2)})),
                  FILE_ERROR);
        // Nothing was rendered, so the two photos still go in order.
        EXPECT_EQ(n().callInt("renderWithByRawFile", h, kWidth, kHeight, afterBase()), OK);
        jint r = 0;
        argbOutput(h, &r);
        EXPECT_EQ(r, OK);
        // Starting and adding read whole frames too.
        EXPECT_EQ(n().callInt("addImageByRawFile", h, n().str(bad), kWidth, kHeight), FILE_ERROR);
        n().callVoid("deleteNativeObject", h);
    }
    // An empty list renders nothing and answers 0.
    const jint h = detected();
    EXPECT_EQ(n().callInt("renderWithByRawFile", h, kWidth, kHeight, n().strings({})), OK);
    n().callVoid("deleteNativeObject", h);
}

// Rows are filled as far as the array reaches; the count is of all found.
TEST_F(VistorinJniTest, ObjectRectsFillTheRowsGivenAndCountAll) {
    const jint h = detected();
    jobjectArray all = n().rows(20, 4, -1);
    jintArray count = n().ints(1, -1);
    ASSERT_EQ(n().callInt("getObjectRects", h, all, count), OK);
    const jint found = n().read(count)[0];
    ASSERT_GE(found, 2) << "the burst should show its object in several places";
    std::vector<std::vector<jint>> rows;
    for (jint i = 0; i < 20; ++i) {
        rows.push_back(n().read(static_cast<jintArray>(env_->GetObjectArrayElement(all, i))));
        if (i >= found) {
            EXPECT_EQ(rows.back(), std::vector<jint>(4, -1)) << "row " << i;
        }
    }
    // The base's object lies inside one of the rectangles (right and bottom inclusive).
    const eraserburst::Rect& o = baseObject();
    bool covered = false;
    for (jint i = 0; i < found; ++i) {
        covered = covered || (rows[i][0] <= o.left && rows[i][1] <= o.top && rows[i][2] >= o.left + o.width - 1 &&
                              rows[i][3] >= o.top + o.height - 1);
    }
    EXPECT_TRUE(covered);

    jobjectArray fewer = n().rows(found - 1, 4, -1);
    jintArray count2 = n().ints(1, -1);
    ASSERT_EQ(n().callInt("getObjectRects", h, fewer, count2), OK);
    EXPECT_EQ(n().read(count2)[0], found);
    for (jint i = 0; i < found - 1; ++i) {
        EXPECT_EQ(n().read(static_cast<jintArray>(env_->GetObjectArrayElement(fewer, i))), rows[i]);
    }
    // Longer rows keep their further elements.
    jobjectArray wide = n().rows(1, 6, -1);
    ASSERT_EQ(n().callInt("getObjectRects", h, wide, count2), OK);
    std::vector<jint> row = rows[0];
    row.push_back(-1);
    row.push_back(-1);
    EXPECT_EQ(n().read(static_cast<jintArray>(env_->GetObjectArrayElement(wide, 0))), row);
    // Before detect no rectangle is written.
    ASSERT_EQ(n().callInt("setDetectThreshold", h, 9), OK);
    jobjectArray untouched = n().rows(1, 4, -1);
    EXPECT_EQ(n().callInt("getObjectRects", h, untouched, count2), BAD_STATE);
    EXPECT_EQ(n().read(static_cast<jintArray>(env_->GetObjectArrayElement(untouched, 0))), std::vector<jint>(4, -1));
    jintArray threshold = n().ints(1, 0);
    EXPECT_EQ(n().callInt("getDetectThreshold", h, threshold), OK);
    EXPECT_EQ(n().read(threshold)[0], 9);
    EXPECT_EQ(n().callInt("setDetectThreshold", h, 65), BAD_PARAMETER);
    n().callVoid("deleteNativeObject", h);
}

// Exclusion rectangles keep the base's content, the object included; a refused
// call leaves the exclusion that was set.
TEST_F(VistorinJniTest, ExclusionRectsKeepTheBaseWhereJavaAsks) {
    const eraserburst::Rect& o = baseObject();
    const std::vector<jint> baseArgb = argbOf((*burst_)[0]);
    const std::vector<jint> cleanArgb = argbOf(*clean_);

    // Rectangles, then a call with a short row: still excluded.
    jint h = detected();
    ASSERT_EQ(
        n().callInt("setExclusionRects", h, n().rows({{o.left, o.top, o.left + o.width - 1, o.top + o.height - 1}}), 5),
        OK);
    EXPECT_EQ(n().callInt("setExclusionRects", h, n().rows({{0, 0, 10, 10}, {0, 0, 5}}), 2), BAD_PARAMETER);
    ASSERT_EQ(n().callInt("renderWithByRawFile", h, kWidth, kHeight, afterBase()), OK);
    jint r = 0;
    std::vector<jint> argb = argbOutput(h, &r);
    ASSERT_EQ(r, OK);
    EXPECT_LT(meanGreenDifference(argb, baseArgb, o), 2.0);
    EXPECT_GT(meanGreenDifference(argb, cleanArgb, o), 30.0);
    n().callVoid("deleteNativeObject", h);

    // A count of 0 clears the exclusion: the object is erased again.
    h = detected();
    ASSERT_EQ(
        n().callInt("setExclusionRects", h, n().rows({{o.left, o.top, o.left + o.width - 1, o.top + o.height - 1}}), 1),
        OK);
    ASSERT_EQ(n().callInt("setExclusionRects", h, n().rows(0, 4, 0), 0), OK);
    ASSERT_EQ(n().callInt("renderWithByRawFile", h, kWidth, kHeight, afterBase()), OK);
    argb = argbOutput(h, &r);
    EXPECT_LT(meanGreenDifference(argb, cleanArgb, o), 8.0);
    n().callVoid("deleteNativeObject", h);
}

// A 100 x 75 mask over a 400 x 300 burst: each cell covers 4 x 4 pixels;
// zero cells over the base's object keep it, the non-zero ones elsewhere
// leave the eraser free.
TEST_F(VistorinJniTest, ExclusionMaskCellsKeepTheBaseWhereTheyAreZero) {
    const jint w = 400, hgt = 300, mw = 100, mh = 75;
    eraserburst::BurstPlan plan = eraserburst::standardPlan(w, hgt, kFormat, 3, 40);
    Photo clean;
    std::vector<Photo> burst = eraserburst::makeBurst(plan, &clean);
    std::vector<std::string> files;
    for (size_t i = 0; i < burst.size(); ++i) {
        files.push_back(*dir_ + "/mask" + std::to_string(i) + ".yuv");
        ASSERT_TRUE(writeFile(files.back(), rawBytes(burst[i])));
    }
    jstring format = n().str(kFormat);
    const jint h = n().callInt("createNativeObject");
    ASSERT_EQ(n().callInt("initialize", h, n().callInt("getBufferSize", w, hgt, format, 3), w, hgt, format, 3), OK);
    ASSERT_EQ(n().callInt("startByRawFile", h, w, hgt, n().str(files[0])), OK);
    ASSERT_EQ(n().callInt("addImageByRawFile", h, n().str(files[1]), w, hgt), OK);
    ASSERT_EQ(n().callInt("addImageByRawFile", h, n().str(files[2]), w, hgt), OK);
    ASSERT_EQ(n().callInt("detect", h), OK);

    const eraserburst::Rect& o = plan.objects[0];
    std::vector<jint> mask(mw * mh, -2);
    for (jint y = o.top / 4; y <= (o.top + o.height - 1) / 4; ++y) {
        for (jint x = o.left / 4; x <= (o.left + o.width - 1) / 4; ++x) mask[y * mw + x] = 0;
    }
    ASSERT_EQ(n().callInt("setExclusionImage", h, n().ints(mask), mw, mh, w, hgt), OK);
    EXPECT_EQ(n().callInt("setExclusionImage", h, n().ints(mask), mw, mh + 1, w, hgt), BAD_PARAMETER);
    EXPECT_EQ(n().callInt("setExclusionImage", h, n().ints(mask), w + 1, mh, w, hgt), BAD_PARAMETER);
    ASSERT_EQ(n().callInt("renderWithByRawFile", h, w, hgt, n().strings({files[1], files[2]})), OK);
    jintArray out = n().ints(w * hgt, 0);
    ASSERT_EQ(n().callInt("getOutputImageByArgbData", h, w, hgt, out), OK);
    std::vector<jint> argb = n().read(out);
    EXPECT_LT(meanGreenDifference(argb, argbOf(burst[0]), o, w), 2.0);
    // Elsewhere the picture is the eraser's.
    Photo expected;
    ASSERT_TRUE(cOutput(n(), burst, &expected));
    EXPECT_LT(meanGreenDifference(argb, argbOf(expected), {0, 0, w, 40}, w), 1.0);

    // A mask without zero cells excludes nothing.
    ASSERT_EQ(n().callInt("setExclusionImage", h, n().ints(mw * mh, 1), mw, mh, w, hgt), OK);
    ASSERT_EQ(n().callInt("getOutputImageByArgbData", h, w, hgt, out), OK);
    argb = n().read(out);
    EXPECT_LT(meanGreenDifference(argb, argbOf(clean), o, w), 8.0);
    n().callVoid("deleteNativeObject", h);
}

// Runs that end in every way (finalize, a second initialize, a failed
// initialize, delete without finalize) leave no work buffer behind.
TEST_F(VistorinJniTest, RepeatedRunsDoNotGrowTheHeap) {
    // Each run's buffer is 4 MB larger than it needs, so that a leak shows.
    constexpr jint kExtra = 4 << 20;
    auto run = [&](int kind) {
        const jint h = detected(kFormat, kExtra);
        const jint size = n().callInt("getBufferSize", kWidth, kHeight, n().str(kFormat), 3) + kExtra;
        EXPECT_EQ(n().callInt("renderWithByRawFile", h, kWidth, kHeight, afterBase()), OK);
        jint r = 0;
        argbOutput(h, &r);
        EXPECT_EQ(r, OK);
        switch (kind) {
            case 0:
                EXPECT_EQ(n().callInt("finalize", h), OK);
                break;
            case 1:
                EXPECT_EQ(n().callInt("initialize", h, size, kWidth, kHeight, n().str(kFormat), 3), OK);
                EXPECT_EQ(n().callInt("finalize", h), OK);
                break;
            case 2:
                EXPECT_EQ(n().callInt("initialize", h, size, kWidth, kHeight, n().str("RGB888"), 3), UNSUPPORTED);
                break;
            default:
                break;  // deleted with its context live
        }
        n().callVoid("deleteNativeObject", h);
    };
    for (int i = 0; i < 4; ++i) run(i);
    const int64_t before = liveHeapBytes();
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(env_->PushLocalFrame(64), 0);
        run(i % 4);
        env_->PopLocalFrame(nullptr);
    }
    const int64_t growth = liveHeapBytes() - before;
    EXPECT_LT(growth, int64_t{kExtra} * 4) << "the heap grew by " << growth << " bytes over 50 runs";
}

// The JPEG flow on files made by libjpeg answers 0 at every step; the
// written result decodes at the picture's size without the object.
TEST_F(VistorinJniTest, JpegFlowErasesAndWritesTheResult) {
    const jint h = n().callInt("createNativeObject");
    const jint size = n().callInt("getBufferSize", kWidth, kHeight, n().str(kFormat), 3);
    jstring format = n().str(kFormat);
    ASSERT_EQ(n().callInt("initialize", h, size, kWidth, kHeight, format, 3), OK);
    ASSERT_EQ(n().callInt("startByJpegFile", h, format, n().str(jpeg(0))), OK);
    ASSERT_EQ(n().callInt("addImageByJpegFile", h, n().str(jpeg(1)), format), OK);
    ASSERT_EQ(n().callInt("addImageByJpegFile", h, n().str(jpeg(2)), format), OK);
    ASSERT_EQ(n().callInt("detect", h), OK);
    jintArray count = n().ints(1, 0);
    ASSERT_EQ(n().callInt("getObjectRects", h, n().rows(20, 4, 0), count), OK);
    EXPECT_GE(n().read(count)[0], 1);
    ASSERT_EQ(n().callInt("renderWithByJpegFile", h, format, n().strings({jpeg(1), jpeg(2)})), OK);
    jint r = 0;
    const std::vector<jint> argb = argbOutput(h, &r);
    ASSERT_EQ(r, OK);
    const std::string out = *dir_ + "/erased.jpg";
    ASSERT_EQ(n().callInt("writeOutputImageToJpegFile", h, kWidth, kHeight, format, n().str(out)), OK);
    EXPECT_EQ(n().callInt("finalize", h), OK);
    n().callVoid("deleteNativeObject", h);

    Photo written;
    ASSERT_TRUE(readJpeg(out, kFormat, &written));
    ASSERT_EQ(written.width, kWidth);
    ASSERT_EQ(written.height, kHeight);
    EXPECT_LT(eraserburst::meanLumaDifference(written, *clean_, baseObject()), 8.0);
    EXPECT_GT(psnrY(written, *clean_), 30.0);
    // The ARGB output is the same picture.
    EXPECT_LT(meanGreenDifference(argb, argbOf(written), {0, 0, kWidth, kHeight}), 2.0);
}

// The photos after the base may come as raw frames and JPEG files in turn.
TEST_F(VistorinJniTest, RawAndJpegPhotosMix) {
    const jint h = detected();
    jstring format = n().str(kFormat);
    EXPECT_EQ(n().callInt("renderWithByRawFile", h, kWidth, kHeight, n().strings({path(1)})), OK);
    EXPECT_EQ(n().callInt("renderWithByJpegFile", h, format, n().strings({jpeg(2)})), OK);
    const std::string out = *dir_ + "/mixed.jpg";
    EXPECT_EQ(n().callInt("writeOutputImageToJpegFile", h, kWidth, kHeight, format, n().str(out)), OK);
    Photo written;
    ASSERT_TRUE(readJpeg(out, kFormat, &written));
    EXPECT_LT(eraserburst::meanLumaDifference(written, *clean_, baseObject()), 8.0);
    n().callVoid("deleteNativeObject", h);
}

// The JPEG natives' format must be the context's; photos of another size,
// files that are missing or do not decode are refused before the eraser
// counts them.
TEST_F(VistorinJniTest, JpegNativesRefuseWhatTheEraserCannotTake) {
    const std::string small = *dir_ + "/small.jpg";
    eraserburst::BurstPlan smallPlan = eraserburst::standardPlan(160, 120, kFormat, 1, 16);
    ASSERT_TRUE(writeJpeg(small, eraserburst::makeBurst(smallPlan)[0]));
    const std::string missing = *dir_ + "/missing.jpg";
    const std::string text = *dir_ + "/text.jpg";
    ASSERT_TRUE(writeFile(text, std::vector<uint8_t>(64, 'x')));

    const jint h = n().callInt("createNativeObject");
    const jint size = n().callInt("getBufferSize", kWidth, kHeight, n().str(kFormat), 3);
    jstring format = n().str(kFormat);
    jstring other = n().str("YUV420_SEMIPLANAR");
    jstring none = nullptr;
    EXPECT_EQ(n().callInt("startByJpegFile", h, format, n().str(jpeg(0))), BAD_STATE);  // no context yet
    ASSERT_EQ(n().callInt("initialize", h, size, kWidth, kHeight, format, 3), OK);
    EXPECT_EQ(n().callInt("startByJpegFile", h, other, n().str(jpeg(0))), BAD_PARAMETER);
    EXPECT_EQ(n().callInt("startByJpegFile", h, none, n().str(jpeg(0))), BAD_PARAMETER);
    EXPECT_EQ(n().callInt("startByJpegFile", h, format, none), BAD_PARAMETER);
    EXPECT_EQ(n().callInt("startByJpegFile", h, format, n().str(missing)), FILE_ERROR);
    EXPECT_EQ(n().callInt("startByJpegFile", h, format, n().str(text)) & FILE_ERROR, FILE_ERROR);
    EXPECT_EQ(n().callInt("startByJpegFile", h, format, n().str(small)), BAD_PARAMETER);
    // None of them started the run.
    ASSERT_EQ(n().callInt("startByJpegFile", h, format, n().str(jpeg(0))), OK);
    EXPECT_EQ(n().callInt("addImageByJpegFile", h, n().str(small), format), BAD_PARAMETER);
    EXPECT_EQ(n().callInt("addImageByJpegFile", h, n().str(missing), format), FILE_ERROR);
    EXPECT_EQ(n().callInt("addImageByJpegFile", h, n().str(jpeg(1)), other), BAD_PARAMETER);
    // Only two photos were counted: a third is still taken.
    ASSERT_EQ(n().callInt("addImageByJpegFile", h, n().str(jpeg(1)), format), OK);
    ASSERT_EQ(n().callInt("addImageByJpegFile", h, n().str(jpeg(2)), format), OK);
    ASSERT_EQ(n().callInt("detect", h), OK);

    // No output before every photo is rendered, and no file.
    const std::string out = *dir_ + "/not_written.jpg";
    std::remove(out.c_str());
    EXPECT_EQ(n().callInt("writeOutputImageToJpegFile", h, kWidth, kHeight, format, n().str(out)), BAD_STATE);
    EXPECT_EQ(n().callInt("writeOutputImageToJpegFile", h, kWidth, kHeight, other, n().str(out)), BAD_PARAMETER);
    EXPECT_EQ(n().callInt("writeOutputImageToJpegFile", h, kWidth, kHeight, format, none), BAD_PARAMETER);
    EXPECT_EQ(n().callInt("writeOutputImageToJpegFile", h, 0, kHeight, format, n().str(out)), BAD_PARAMETER);
    EXPECT_EQ(std::fopen(out.c_str(), "rb"), nullptr);

    // The render loop ends at the first photo it cannot use.
    EXPECT_EQ(n().callInt("renderWithByJpegFile", h, other, n().strings({jpeg(1), jpeg(2)})), BAD_PARAMETER);
    EXPECT_EQ(n().callInt("renderWithByJpegFile", h, format, nullInSecond(n().str(jpeg(1)))), BAD_PARAMETER);
    EXPECT_EQ(n().callInt("renderWithByJpegFile", h, format, n().strings({small, jpeg(1), jpeg(2)})), BAD_PARAMETER);
    EXPECT_EQ(n().callInt("renderWithByJpegFile", h, format, n().strings({missing, jpeg(1), jpeg(2)})), FILE_ERROR);
    EXPECT_EQ(n().callInt("renderWithByJpegFile", h, format, n().strings({jpeg(1), text, jpeg(2)})) & FILE_ERROR,
              FILE_ERROR);
    // jpeg(1) was rendered, the rest not.
    EXPECT_EQ(n().callInt("writeOutputImageToJpegFile", h, kWidth, kHeight, format, n().str(out)), BAD_STATE);
    EXPECT_EQ(n().callInt("renderWithByJpegFile", h, format, n().strings({})), OK);
    EXPECT_EQ(n().callInt("renderWithByJpegFile", h, format, n().strings({jpeg(2)})), OK);
    EXPECT_EQ(n().callInt("writeOutputImageToJpegFile", h, kWidth, kHeight, format, n().str(out)), OK);
    n().callVoid("deleteNativeObject", h);

    // A 4:2:2 context: the JPEG natives build no picture for it.
    const jint h422 = n().callInt("createNativeObject");
    jstring f422 = n().str("YUV422_SEMIPLANAR");
    const jint size422 = n().callInt("getBufferSize", kWidth, kHeight, f422, 3);
    ASSERT_EQ(n().callInt("initialize", h422, size422, kWidth, kHeight, f422, 3), OK);
    EXPECT_EQ(n().callInt("startByJpegFile", h422, f422, n().str(jpeg(0))), UNSUPPORTED);
    n().callVoid("deleteNativeObject", h422);
}

// Photos of odd height cross between the jpeg engine's layout, padded to
// even, and the eraser's (which takes only even widths).
TEST_F(VistorinJniTest, OddHeightsGoThroughTheJpegFlow) {
    const jint w = 320, hgt = 241;
    eraserburst::BurstPlan plan = eraserburst::standardPlan(w, hgt, kFormat, 3, 32);
    Photo clean;
    std::vector<Photo> burst = eraserburst::makeBurst(plan, &clean);
    std::vector<std::string> files;
    for (size_t i = 0; i < burst.size(); ++i) {
        files.push_back(*dir_ + "/odd" + std::to_string(i) + ".jpg");
        ASSERT_TRUE(writeJpeg(files.back(), burst[i]));
    }
    jstring format = n().str(kFormat);
    const jint h = n().callInt("createNativeObject");
    const jint size = n().callInt("getBufferSize", w, hgt, format, 3);
    ASSERT_EQ(n().callInt("initialize", h, size, w, hgt, format, 3), OK);
    ASSERT_EQ(n().callInt("startByJpegFile", h, format, n().str(files[0])), OK);
    ASSERT_EQ(n().callInt("addImageByJpegFile", h, n().str(files[1]), format), OK);
    ASSERT_EQ(n().callInt("addImageByJpegFile", h, n().str(files[2]), format), OK);
    ASSERT_EQ(n().callInt("detect", h), OK);
    ASSERT_EQ(n().callInt("renderWithByJpegFile", h, format, n().strings({files[1], files[2]})), OK);
    jintArray argb = n().ints(w * hgt, 0);
    ASSERT_EQ(n().callInt("getOutputImageByArgbData", h, w, hgt, argb), OK);
    const std::string out = *dir_ + "/odd_erased.jpg";
    ASSERT_EQ(n().callInt("writeOutputImageToJpegFile", h, w, hgt, format, n().str(out)), OK);
    n().callVoid("deleteNativeObject", h);
    Photo written;
    ASSERT_TRUE(readJpeg(out, kFormat, &written));
    EXPECT_EQ(written.width, w);
    EXPECT_EQ(written.height, hgt);
    EXPECT_GT(psnrY(written, clean), 28.0);
    EXPECT_LT(eraserburst::meanLumaDifference(written, clean, plan.objects[0]), 8.0);
    // The ARGB picture and the file hold the same picture.
    const std::vector<jint> fromFile = argbOf(written), fromArgb = n().read(argb);
    double sum = 0;
    for (size_t i = 0; i < fromFile.size(); ++i) {
        sum += std::abs(((fromFile[i] >> 8) & 0xFF) - ((fromArgb[i] >> 8) & 0xFF));
    }
    EXPECT_LT(sum / static_cast<double>(fromFile.size()), 2.0);

    // Odd widths are the eraser's to refuse.
    const jint odd = n().callInt("createNativeObject");
    ASSERT_EQ(n().callInt("initialize", odd, n().callInt("getBufferSize", 322, hgt, format, 3), 321, hgt, format, 3),
              OK);
    std::vector<uint8_t> bytes = rawBytes(burst[0]);
    bytes.resize(static_cast<size_t>(321) * hgt * 3 / 2, 128);
    const std::string oddFile = *dir_ + "/odd_width.yuv";
    ASSERT_TRUE(writeFile(oddFile, bytes));
    EXPECT_EQ(n().callInt("startByRawFile", odd, 321, hgt, n().str(oddFile)), UNSUPPORTED);
    n().callVoid("deleteNativeObject", odd);
}

}  // namespace
