// The natives of com.tamsu.location.Jni called through the Java VM, bound by
// their exported names when the library loads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "JvmEnvironment.h"

namespace {

// Jni's access argument; refusals show up as texts, not codes.
const jint kAccess = 604817;

// The class, method ids and loaded library are shared static state set up once for all tests, so
// every test depends on SetUpTestSuite succeeding.
class GeoconvJniTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(vitest::loadLibrary("geoconv"));
        JNIEnv* env = vitest::env();
        jclass local = env->FindClass("com/tamsu/location/Jni");
        ASSERT_NE(local, nullptr);
        // A global reference keeps the class valid after this frame's local references are
        // released.
        cls_ = static_cast<jclass>(env->NewGlobalRef(local));
        env->DeleteLocalRef(local);
        // a takes bytes and an access number; b takes x, y, a conversion type and an access
        // number; both return a String.
        a_ = env->GetStaticMethodID(cls_, "a", "([BI)Ljava/lang/String;");
        b_ = env->GetStaticMethodID(cls_, "b", "(DDII)Ljava/lang/String;");
        ASSERT_NE(a_, nullptr);
        ASSERT_NE(b_, nullptr);
    }

    // Jni.b through the VM.
    static std::string B(double x, double y, int type, jint access = kAccess) {
        JNIEnv* env = vitest::env();
        // Deleting the local string after each call keeps repeated calls from filling the local
        // reference table.
        jstring s = static_cast<jstring>(env->CallStaticObjectMethod(cls_, b_, x, y, type, access));
        EXPECT_FALSE(vitest::checkAndClearException(env));
        std::string text = vitest::stringOf(env, s);
        env->DeleteLocalRef(s);
        return text;
    }

    // Jni.a through the VM; a null bytes pointer passes a null array.
    static std::string A(const std::vector<char>* bytes, jint access = kAccess) {
        JNIEnv* env = vitest::env();
        jbyteArray array = nullptr;
        if (bytes != nullptr) {
            array = env->NewByteArray(static_cast<jsize>(bytes->size()));
            env->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes->size()),
                                    reinterpret_cast<const jbyte*>(bytes->data()));
        }
        jstring s = static_cast<jstring>(env->CallStaticObjectMethod(cls_, a_, array, access));
        EXPECT_FALSE(vitest::checkAndClearException(env));
        EXPECT_NE(s, nullptr);
        std::string text = vitest::stringOf(env, s);
        env->DeleteLocalRef(s);
        if (array != nullptr) {
            env->DeleteLocalRef(array);
        }
        return text;
    }

    static std::string A(const std::string& text, jint access = kAccess) {
        std::vector<char> bytes(text.begin(), text.end());
        return A(&bytes, access);
    }

    // Requires exactly six decimals on each side of a colon; a mismatch is reported but parsing
    // goes on, so a failed format still yields numbers.
    static void Parse(const std::string& text, double* x, double* y) {
        static const std::regex kFormat("-?[0-9]+\\.[0-9]{6}:-?[0-9]+\\.[0-9]{6}");
        EXPECT_TRUE(std::regex_match(text, kFormat)) << text;
        const size_t colon = text.find(':');
        *x = std::strtod(text.substr(0, colon).c_str(), nullptr);
        *y = std::strtod(text.substr(colon + 1).c_str(), nullptr);
    }

    static jclass cls_;
    static jmethodID a_;
    static jmethodID b_;
};

jclass GeoconvJniTest::cls_ = nullptr;
jmethodID GeoconvJniTest::a_ = nullptr;
jmethodID GeoconvJniTest::b_ = nullptr;

// Type 11 goes WGS-84 to GCJ-02, type 1 GCJ-02 to kq09, and type 0 GCJ-02 to metres, each against
// the reference figures.
TEST_F(GeoconvJniTest, ConversionsByTypeAgreeWithReference) {
    double x = 0, y = 0;
    EXPECT_EQ(B(116.404, 39.915, 11), "116.410254:39.916409");
    Parse(B(116.410254, 39.916409, 1), &x, &y);
    EXPECT_NEAR(x, 116.416637, 2e-6);
    EXPECT_NEAR(y, 39.922704, 2e-6);
    Parse(B(116.410253906, 39.916409234, 0), &x, &y);
    EXPECT_NEAR(x, 12959581.724092, 1e-3);
    EXPECT_NEAR(y, 4827037.570208, 1e-3);
}

// Type 12 undoes 0 and type 13 undoes 1 to 1e-5; the southern-hemisphere point shows these types
// accept points that type 11 refuses.
TEST_F(GeoconvJniTest, OppositeTypesUndoEachOther) {
    const double points[][2] = {{116.410254, 39.916409}, {121.478232, 31.228462}, {-70.5, -33.4}};
    for (const auto& p : points) {
        SCOPED_TRACE(testing::Message() << p[0] << ", " << p[1]);
        double mx = 0, my = 0, bx = 0, by = 0;
        Parse(B(p[0], p[1], 0), &mx, &my);
        Parse(B(mx, my, 12), &bx, &by);
        EXPECT_NEAR(bx, p[0], 1e-5);
        EXPECT_NEAR(by, p[1], 1e-5);
        double kx = 0, ky = 0;
        Parse(B(p[0], p[1], 1), &kx, &ky);
        Parse(B(kx, ky, 13), &bx, &by);
        EXPECT_NEAR(bx, p[0], 1e-5);
        EXPECT_NEAR(by, p[1], 1e-5);
    }
}

// Every refusal returns the same two zeros, so an unknown type, a wrong access number and an
// outside point cannot be told apart.
TEST_F(GeoconvJniTest, RefusalsAnswerTwoZeros) {
    EXPECT_EQ(B(116.404, 39.915, 5), "0.000000:0.000000");  // unknown type
    EXPECT_EQ(B(116.404, 39.915, -1), "0.000000:0.000000");
    EXPECT_EQ(B(116.404, 39.915, 11, 1), "0.000000:0.000000");  // wrong access number
    EXPECT_EQ(B(116.404, 39.915, 0, 0), "0.000000:0.000000");
    EXPECT_EQ(B(10.0, 60.0, 11), "0.000000:0.000000");  // outside the area
    EXPECT_EQ(B(-116.4, 39.9, 11), "0.000000:0.000000");
}

// With six decimals, 1e150 prints as about 157 characters per coordinate; the text must come back
// whole and parse to within 1e-5 relative.
TEST_F(GeoconvJniTest, HugeValuesComeBackWholeAndUnclipped) {
    // Far beyond any coordinate, the text runs past 128 characters.
    const std::string text = B(1e150, 1e150, 13);
    EXPECT_GT(text.size(), 128u);
    double x = 0, y = 0;
    Parse(text, &x, &y);
    EXPECT_NEAR(x / 1e150, 1.0, 1e-5);
    EXPECT_NEAR(y / 1e150, 1.0, 1e-5);
}

// The lengths fit four characters per three bytes of text plus five, with '.' padding: 1 byte
// gives 6 bytes and 8 characters, 2 give 7 bytes, 12 characters and 2 pads.
TEST_F(GeoconvJniTest, ScrambleLengthsAndPadding) {
    const struct {
        const char* text;
        size_t length;
        size_t pads;
    } cases[] = {{"1", 8, 0}, {"12", 12, 2}, {"123", 12, 1}, {"1234", 12, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string s = A(c.text);
        ASSERT_EQ(s.size(), c.length);
        EXPECT_EQ(s.find('.'), c.pads == 0 ? std::string::npos : s.size() - c.pads);
        EXPECT_EQ(s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_."),
                  std::string::npos);
    }
}

// Fixing the lrand48 seed fixes the salts, so the scramble is reproducible; both calls expect the
// same text.
TEST_F(GeoconvJniTest, ScrambleMatchesReferenceForAKnownSalt) {
    // The library never seeds lrand48; with this seed the salts are 37 27 180
    // (tools/geoconv/reference.py).
    srand48(20240601);
    EXPECT_EQ(A("116.410254,39.916409"), "_Pv64_3z_Kv0p-Cm8uip8-q_v7Rd8NrkS_..");
    // Only the bytes before a zero byte are scrambled.
    srand48(20240601);
    std::vector<char> withZero = {'1', '1', '6', '.', '4', '1', '0', '2', '5',  '4', ',', '3',
                                  '9', '.', '9', '1', '6', '4', '0', '9', '\0', 'x', 'y'};
    EXPECT_EQ(A(&withZero), "_Pv64_3z_Kv0p-Cm8uip8-q_v7Rd8NrkS_..");
}

// A null array, an empty one, a wrong access number and a text starting with a zero byte all
// return the empty text.
TEST_F(GeoconvJniTest, RefusedTextsAnswerTheEmptyText) {
    std::vector<char> empty;
    EXPECT_EQ(A(nullptr), "");
    EXPECT_EQ(A(&empty), "");
    EXPECT_EQ(A("116.4,39.9", 604818), "");
    std::vector<char> leadingZero = {'\0', 'a', 'b'};
    EXPECT_EQ(A(&leadingZero), "");
}

// By the same rule, 760 bytes give 765 and 1020 characters, while 761 give 1024 and are refused.
TEST_F(GeoconvJniTest, LongTextsAreBoundedByTheOutput) {
    // 760 bytes is the longest text whose scramble fits: 1020 characters.
    EXPECT_EQ(A(std::string(760, 'a')).size(), 1020u);
    EXPECT_EQ(A(std::string(761, 'a')), "");
    EXPECT_EQ(A(std::string(5000, 'a')), "");
    // A long array whose text ends early is fine.
    std::vector<char> bytes(5000, 'b');
    // A zero at index 10 leaves 10 bytes, so 15 bytes and 20 characters.
    bytes[10] = '\0';
    EXPECT_EQ(A(&bytes).size(), 20u);
}

}  // namespace
