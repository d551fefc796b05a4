// Text textures and character widths through the Java text renderer, with
// the embedded VM and a GL ES 1.1 context on the test thread.
#include <GLES/gl.h>
#include <gtest/gtest.h>
#include <jni.h>

#include <thread>
#include <vector>

#include "Gles1CallRecorder.h"
#include "Gles1Test.h"
#include "JvmEnvironment.h"
#include "com/gdi/bgl/BGLTexture.h"
#include "vos/JVMContainer.h"

using namespace _tamsu_vi;

namespace {

const char kRenderer[] = "vi/com/gdi/bgl/android/java/EnvDrawText";

class GlTextTexture : public vitest::Gles1SizedTest<64, 64> {
protected:
    void SetUp() override {
        vitest::Gles1SizedTest<64, 64>::SetUp();
        JVMContainer::InitVM(vitest::vm());
        env_ = vitest::env();
        renderer_ = env_->FindClass(kRenderer);
        ASSERT_NE(renderer_, nullptr);
        callStatic("reset");
        vitest::resetGles1Calls();
    }
    void TearDown() override {
        if (renderer_) env_->DeleteLocalRef(renderer_);
        vitest::Gles1SizedTest<64, 64>::TearDown();
    }

    void callStatic(const char* name) {
        jmethodID m = env_->GetStaticMethodID(renderer_, name, "()V");
        ASSERT_NE(m, nullptr);
        env_->CallStaticVoidMethod(renderer_, m);
    }
    int intField(const char* name) {
        return env_->GetStaticIntField(renderer_, env_->GetStaticFieldID(renderer_, name, "I"));
    }
    void setInt(const char* name, int value) {
        env_->SetStaticIntField(renderer_, env_->GetStaticFieldID(renderer_, name, "I"), value);
    }
    void setBool(const char* name, bool value) {
        env_->SetStaticBooleanField(renderer_, env_->GetStaticFieldID(renderer_, name, "Z"),
                                    value ? JNI_TRUE : JNI_FALSE);
    }
    std::string lastText() {
        jstring s = static_cast<jstring>(
            env_->GetStaticObjectField(renderer_, env_->GetStaticFieldID(renderer_, "lastText", "Ljava/lang/String;")));
        std::string out = vitest::stringOf(env_, s);
        if (s) env_->DeleteLocalRef(s);
        return out;
    }

    JNIEnv* env_ = nullptr;
    jclass renderer_ = nullptr;
};

// "Ab c" at font size 16: cells of 8 pixels, 32 x 16 text and texture.
const unsigned short kText[] = {'A', 'b', ' ', 'c', 0};
constexpr uint32_t kRedWord = 0xFF0000FFu;  // bytes in memory: FF 00 00 FF

}  // namespace

TEST_F(GlTextTexture, TextBecomesAnRgbaTextureOfJavasPixels) {
    unsigned int name = 0, tw = 3, th = 4, xw = 0, xh = 0;
    const unsigned int made =
        CreateFontTextrue(name, kText, 16, 2, tw, th, xw, xh, kRedWord, 0x11223344u, 0x55667788u, 9);
    ASSERT_NE(made, 0u);
    EXPECT_EQ(name, made);
    EXPECT_EQ(tw, 32u);
    EXPECT_EQ(th, 16u);
    EXPECT_EQ(xw, 32u);
    EXPECT_EQ(xh, 16u);

    // Java got the text, the caller's sizes and the style unchanged.
    EXPECT_EQ(lastText(), "Ab c");
    EXPECT_EQ(intField("lastInWidth"), 3);
    EXPECT_EQ(intField("lastInHeight"), 4);
    EXPECT_EQ(intField("lastFontSize"), 16);
    EXPECT_EQ(intField("lastStyle"), 2);
    EXPECT_EQ(static_cast<uint32_t>(intField("lastColour2")), 0x11223344u);
    EXPECT_EQ(static_cast<uint32_t>(intField("lastColour3")), 0x55667788u);
    EXPECT_EQ(intField("lastFlags"), 9);

    // The upload: RGBA bytes in the int array's memory order.
    vitest::Gles1Calls calls = vitest::gles1Calls();
    ASSERT_EQ(calls.texImages.size(), 1u);
    const vitest::Gles1TexImage& image = calls.texImages[0];
    EXPECT_EQ(image.internalFormat, GL_RGBA);
    EXPECT_EQ(image.format, static_cast<unsigned>(GL_RGBA));
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(image.height, 16);
    ASSERT_EQ(image.bytes.size(), 32u * 16u * 4u);
    for (int x : {0, 7, 8, 15, 16, 23, 24, 31}) {
        const uint8_t* p = &image.bytes[(5 * 32 + x) * 4];
        const bool ink = (x / 8) != 2;  // the third cell is the space
        EXPECT_EQ(p[0], ink ? 0xFF : 0) << x;
        EXPECT_EQ(p[1], 0) << x;
        EXPECT_EQ(p[3], ink ? 0xFF : 0) << x;
    }

    // Drawn over the viewport, the text shows red over the clear colour.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glViewport(0, 0, 32, 16);
    const _VPointF3 corners[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    const _VPointF2 uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    DrawTextrue(name, corners, uv, 4, 1.0f);
    EXPECT_TRUE(vitest::closeTo(gl_.pixel(4, 8), vitest::Rgba{255, 0, 0, 255}, 2)) << gl_.pixel(4, 8);
    EXPECT_TRUE(vitest::closeTo(gl_.pixel(20, 8), vitest::Rgba{0, 0, 0, 255}, 2)) << gl_.pixel(20, 8);
    ReleaseTextrue(name);
}

TEST_F(GlTextTexture, EmptyNullAndRefusedAnswers) {
    // Empty or null text: 0, the caller's name kept, Java not asked.
    const unsigned short empty[] = {0};
    unsigned int name = 42, tw = 0, th = 0, xw = 0, xh = 0;
    EXPECT_EQ(CreateFontTextrue(name, empty, 16, 0, tw, th, xw, xh, kRedWord, 0, 0, 0), 0u);
    EXPECT_EQ(CreateFontTextrue(name, nullptr, 16, 0, tw, th, xw, xh, kRedWord, 0, 0, 0), 0u);
    EXPECT_EQ(name, 42u);
    EXPECT_EQ(intField("drawCalls"), 0);

    // Java answers null: 0 in the name, the sizes as Java wrote them.
    setBool("answerNull", true);
    EXPECT_EQ(CreateFontTextrue(name, kText, 16, 0, tw, th, xw, xh, kRedWord, 0, 0, 0), 0u);
    EXPECT_EQ(name, 0u);
    EXPECT_EQ(tw, 32u);
    EXPECT_EQ(xh, 16u);
    setBool("answerNull", false);

    // An answer one pixel short of texture width x height is refused: GL
    // would read past the Java array.
    setInt("pixelsShortBy", 1);
    name = 42;
    EXPECT_EQ(CreateFontTextrue(name, kText, 16, 0, tw, th, xw, xh, kRedWord, 0, 0, 0), 0u);
    EXPECT_EQ(name, 0u);
    EXPECT_EQ(vitest::gles1Calls().texImages.size(), 0u);
    EXPECT_EQ(vitest::gles1Calls().genTextures, 0);
    setInt("pixelsShortBy", 0);

    // A throwing renderer counts as no answer and leaves nothing pending.
    setBool("throwNext", true);
    name = 42;
    EXPECT_EQ(CreateFontTextrue(name, kText, 16, 0, tw, th, xw, xh, kRedWord, 0, 0, 0), 0u);
    EXPECT_EQ(name, 0u);
    EXPECT_FALSE(env_->ExceptionCheck());
    EXPECT_EQ(intField("drawCalls"), 3);

    // The next well-formed answer makes a texture again.
    ASSERT_NE(CreateFontTextrue(name, kText, 16, 0, tw, th, xw, xh, kRedWord, 0, 0, 0), 0u);
    ReleaseTextrue(name);
}

TEST_F(GlTextTexture, CharacterWidthsOnlyWhenJavaAnswersOnePerUnit) {
    unsigned short widths[4] = {0, 0, 0, 0};
    ASSERT_EQ(GetFontTextrueSize(kText, 16, widths), 1);
    EXPECT_EQ(widths[0], 8);
    EXPECT_EQ(widths[1], 16);
    EXPECT_EQ(widths[2], 24);
    EXPECT_EQ(widths[3], 32);
    EXPECT_EQ(intField("lastFontSize"), 16);

    // One width short of the text: 0, the array untouched.
    unsigned short kept[4] = {7, 7, 7, 7};
    setInt("widthsShortBy", 1);
    EXPECT_EQ(GetFontTextrueSize(kText, 20, kept), 0);
    for (unsigned short w : kept) EXPECT_EQ(w, 7);
    setInt("widthsShortBy", 0);

    // A throwing renderer: 0 and nothing pending.
    setBool("throwNext", true);
    EXPECT_EQ(GetFontTextrueSize(kText, 16, kept), 0);
    EXPECT_FALSE(env_->ExceptionCheck());
    EXPECT_EQ(kept[0], 7);

    // An empty text has its zero widths.
    const unsigned short empty[] = {0};
    EXPECT_EQ(GetFontTextrueSize(empty, 16, kept), 1);
    EXPECT_EQ(intField("sizeCalls"), 4);

    // Measuring needs no GL: another thread is attached to the VM for it.
    int answer = -1;
    unsigned short fromThread[4] = {0, 0, 0, 0};
    std::thread worker([&] { answer = GetFontTextrueSize(kText, 4, fromThread); });
    worker.join();
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(fromThread[3], 8);
}
