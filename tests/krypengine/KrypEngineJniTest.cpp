// libKrypEngine loaded into the test's Java VM: the natives of
// com.lumacor.util.KrypEngine called as an application calls them.
#include <gtest/gtest.h>
#include <jni.h>

#include <random>
#include <string>
#include <vector>

#include "JvmEnvironment.h"
#include "KrypEngine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Fixture that loads the native library once per suite and keeps the engine and Context classes,
// and their method IDs, in statics shared by every test; each test then runs inside its own JNI
// local frame.
class KrypEngineJniTest : public ::testing::Test {
protected:
    // Any failure here leaves loaded_ false, so each test's SetUp fails with a message rather than
    // the whole suite stopping; a failed FindClass leaves an exception pending, which is cleared
    // before returning.
    static void SetUpTestSuite() {
        loaded_ = vitest::loadLibrary("KrypEngine");
        if (!loaded_) return;
        JNIEnv* env = vitest::env();
        jclass engine = env->FindClass("com/lumacor/util/KrypEngine");
        jclass context = env->FindClass("android/content/Context");
        if (engine == nullptr || context == nullptr) {
            vitest::checkAndClearException(env);
            loaded_ = false;
            return;
        }
        // FindClass gives local references; global references keep engine_ and context_ valid
        // across the local frames that SetUp pushes and TearDown pops.
        engine_ = static_cast<jclass>(env->NewGlobalRef(engine));
        context_ = static_cast<jclass>(env->NewGlobalRef(context));
        // None of these lookups is checked on its own: a missing method leaves an exception
        // pending, and the final check turns that into loaded_ false.
        contextCtor_ = env->GetMethodID(context_, "<init>", "(Ljava/lang/String;)V");
        encrypt_ = env->GetStaticMethodID(engine_, "encrypt", "(Landroid/content/Context;[BLjava/lang/String;)[B");
        decrypt_ = env->GetStaticMethodID(engine_, "decrypt", "(Landroid/content/Context;[BLjava/lang/String;)[B");
        getCpuArch_ = env->GetStaticMethodID(engine_, "getCpuArch", "()I");
        loaded_ = !vitest::checkAndClearException(env);
    }

    void SetUp() override {
        ASSERT_TRUE(loaded_) << "libKrypEngine or its Java classes did not load";
        env_ = vitest::env();
        // Every local reference a test creates (strings, arrays, contexts) belongs to this frame,
        // which holds at least 256, and TearDown frees them all at once, so looping tests don't
        // pile references onto the attached thread.
        ASSERT_EQ(env_->PushLocalFrame(256), 0);
    }
    void TearDown() override {
        // env_ is still null when SetUp stopped at the loaded_ check, and then no frame was
        // pushed.
        if (env_ != nullptr) env_->PopLocalFrame(nullptr);
    }

    // A context whose package name is utf8 (null: no package name).
    jobject Context(const char* packageName) {
        // A null name is passed through as a null String, so the Context has no package name at
        // all, unlike "".
        jstring name = packageName == nullptr ? nullptr : vitest::newString(env_, packageName);
        return env_->NewObject(context_, contextCtor_, name);
    }
    jstring Str(const char* s) { return s == nullptr ? nullptr : vitest::newString(env_, s); }
    // The natives change the array in place, so tests build a fresh Java array per call and read
    // the same object back with FromJava.
    jbyteArray ToJava(const Bytes& b) {
        jbyteArray a = env_->NewByteArray(static_cast<jsize>(b.size()));
        env_->SetByteArrayRegion(a, 0, static_cast<jsize>(b.size()), reinterpret_cast<const jbyte*>(b.data()));
        return a;
    }
    Bytes FromJava(jbyteArray a) {
        Bytes b(static_cast<size_t>(env_->GetArrayLength(a)));
        env_->GetByteArrayRegion(a, 0, static_cast<jsize>(b.size()), reinterpret_cast<jbyte*>(b.data()));
        return b;
    }
    // The result is a jobject so tests can compare it with the input through IsSameObject; any
    // Java exception stays pending until the test checks for it.
    jobject Encrypt(jobject ctx, jbyteArray data, jstring key) {
        return env_->CallStaticObjectMethod(engine_, encrypt_, ctx, data, key);
    }
    jobject Decrypt(jobject ctx, jbyteArray data, jstring key) {
        return env_->CallStaticObjectMethod(engine_, decrypt_, ctx, data, key);
    }
    // The transform of data under key material computed by the core.
    static Bytes Expected(const std::string& material, Bytes data) {
        uint8_t S[256];
        KrypEngineKeySchedule(S, reinterpret_cast<const uint8_t*>(material.data()), material.size());
        KrypEngineTransform(S, data.data(), data.size());
        return data;
    }

    // loaded_ is true only after the library, both classes and every method lookup succeeded.
    static bool loaded_;
    static jclass engine_, context_;
    static jmethodID contextCtor_, encrypt_, decrypt_, getCpuArch_;
    JNIEnv* env_ = nullptr;
};

bool KrypEngineJniTest::loaded_ = false;
jclass KrypEngineJniTest::engine_ = nullptr;
jclass KrypEngineJniTest::context_ = nullptr;
// These method IDs have no initializer; as statics they start zeroed until SetUpTestSuite sets
// them.
jmethodID KrypEngineJniTest::contextCtor_, KrypEngineJniTest::encrypt_, KrypEngineJniTest::decrypt_,
    KrypEngineJniTest::getCpuArch_;

// The native key material is the package-name bytes followed by the key-string bytes, so every
// split of "Key" between the two, including an empty or null package, must give the same output.
TEST_F(KrypEngineJniTest, KeyIsThePackageNameFollowedByTheKeyString) {
    // Published RC4 vector under key "Key" worked through the permutation
    // (see the core test): "Plain" -> BB DB 16 E8 F1, "Plai" -> BB ED 16 F6.
    struct Case {
        const char* package;
        const char* key;
    };
    const Bytes plain4 = {'P', 'l', 'a', 'i'};
    const Bytes plain5 = {'P', 'l', 'a', 'i', 'n'};
    for (const Case& c : {Case{"Ke", "y"}, Case{"K", "ey"}, Case{"", "Key"}, Case{"Key", ""}, Case{nullptr, "Key"}}) {
        const std::string label = std::string(c.package ? c.package : "(null)") + "|" + c.key;
        jbyteArray a1 = ToJava({'P'});
        jbyteArray a4 = ToJava(plain4);
        jbyteArray a5 = ToJava(plain5);
        jobject ctx = Context(c.package);
        // One byte: 'P' (50) XOR the first keystream byte EB gives BB, and the native returns the
        // same array it was given.
        EXPECT_TRUE(env_->IsSameObject(Encrypt(ctx, a1, Str(c.key)), a1)) << label;
        Encrypt(ctx, a4, Str(c.key));
        Encrypt(ctx, a5, Str(c.key));
        ASSERT_FALSE(vitest::checkAndClearException(env_)) << label;
        EXPECT_EQ(FromJava(a1), (Bytes{0xBB})) << label;
        EXPECT_EQ(FromJava(a4), (Bytes{0xBB, 0xED, 0x16, 0xF6})) << label;
        EXPECT_EQ(FromJava(a5), (Bytes{0xBB, 0xDB, 0x16, 0xE8, 0xF1})) << label;
    }
}

// The key string contributes its modified UTF-8 bytes, as JNI's UTF functions give them, so an
// embedded NUL turns into C0 80 and does not end the key.
TEST_F(KrypEngineJniTest, KeyStringsTakeTheirModifiedUtf8Bytes) {
    // U+00E9 is C3 A9; U+0000 is C0 80 in modified UTF-8.
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    jbyteArray a = ToJava(data);
    // NewString with an explicit length of 3 keeps the NUL in the middle of the key.
    const jchar key[] = {0x00E9, 0x0000, 'k'};
    Encrypt(Context("com.example"), a, env_->NewString(key, 3));
    ASSERT_FALSE(vitest::checkAndClearException(env_));
    EXPECT_EQ(FromJava(a), Expected("com.example\xC3\xA9\xC0\x80k", data));
}

// The fixed seed makes the array sizes and contents the same on every run.
TEST_F(KrypEngineJniTest, DecryptRestoresRandomArrays) {
    std::mt19937 rng(3);
    jobject ctx = Context("com.lumacor.app");
    jstring key = Str("k3y");
    for (int i = 0; i < 60; ++i) {
        // The first 20 rounds take sizes 0 to 19, which covers the odd and even halves of small
        // arrays; the rest take random sizes below 5000.
        Bytes data(i < 20 ? static_cast<size_t>(i) : rng() % 5000);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        jbyteArray a = ToJava(data);
        Encrypt(ctx, a, key);
        // With 8 or more random bytes, getting back the input by chance is not a real risk, so the
        // change is checked only from that size on.
        if (data.size() >= 8) {
            EXPECT_NE(FromJava(a), data) << "size " << data.size();
        }
        // Decrypt is the same transform under the same key material, so it restores the array in
        // place and returns that same object.
        EXPECT_TRUE(env_->IsSameObject(Decrypt(ctx, a, key), a));
        ASSERT_FALSE(vitest::checkAndClearException(env_));
        EXPECT_EQ(FromJava(a), data) << "size " << data.size();
    }
}

// Changing the package, one key character, or only the case of a key character must change the
// output, whether the call is Decrypt on enciphered bytes or Encrypt on the plain ones.
TEST_F(KrypEngineJniTest, AnotherPackageOrKeyGivesOtherBytes) {
    const Bytes data(64, 0x42);
    jbyteArray mine = ToJava(data);
    Encrypt(Context("com.lumacor.app"), mine, Str("key"));
    const Bytes enciphered = FromJava(mine);
    struct Case {
        const char* package;
        const char* key;
    };
    for (const Case& c :
         {Case{"com.lumacor.other", "key"}, Case{"com.lumacor.app", "kez"}, Case{"com.lumacor.app", "Key"}}) {
        jbyteArray a = ToJava(enciphered);
        Decrypt(Context(c.package), a, Str(c.key));
        EXPECT_NE(FromJava(a), data) << c.package << " " << c.key;
        jbyteArray b = ToJava(data);
        Encrypt(Context(c.package), b, Str(c.key));
        EXPECT_NE(FromJava(b), enciphered) << c.package << " " << c.key;
    }
}

// A zero-length array raises no exception and is returned as the same object.
TEST_F(KrypEngineJniTest, EmptyArrayComesBackUnchanged) {
    jbyteArray a = env_->NewByteArray(0);
    EXPECT_TRUE(env_->IsSameObject(Encrypt(Context("com.lumacor.app"), a, Str("key")), a));
    EXPECT_FALSE(vitest::checkAndClearException(env_));
    EXPECT_EQ(env_->GetArrayLength(a), 0);
}

// The test only fixes the value that getCpuArch returns.
TEST_F(KrypEngineJniTest, CpuArchIsTwo) { EXPECT_EQ(env_->CallStaticIntMethod(engine_, getCpuArch_), 2); }

// A null key or a null context throws NullPointerException, and key material that comes out empty
// throws IllegalArgumentException; in each case the array is left as it was.
TEST_F(KrypEngineJniTest, MissingKeyMaterialThrowsAndLeavesTheArray) {
    struct Case {
        const char* what;
        const char* package;
        bool nullContext;
        const char* key;
        const char* exception;
    };
    const Case cases[] = {
        {"null key string", "com.lumacor.app", false, nullptr, "java.lang.NullPointerException"},
        {"null context", nullptr, true, "key", "java.lang.NullPointerException"},
        {"empty package and key", "", false, "", "java.lang.IllegalArgumentException"},
        {"no package and empty key", nullptr, false, "", "java.lang.IllegalArgumentException"},
    };
    const Bytes data = {9, 8, 7, 6, 5};
    for (const Case& c : cases) {
        jbyteArray a = ToJava(data);
        // nullContext passes no Context object at all, which is different from a Context whose
        // package name is null.
        jobject ctx = c.nullContext ? nullptr : Context(c.package);
        Encrypt(ctx, a, Str(c.key));
        std::string thrown;
        // checkAndClearException reports the class name of the pending exception, which is
        // compared in Java's dotted form.
        EXPECT_TRUE(vitest::checkAndClearException(env_, &thrown)) << c.what;
        EXPECT_EQ(thrown, c.exception) << c.what;
        EXPECT_EQ(FromJava(a), data) << c.what;
    }
    // A null data array throws NullPointerException as well.
    Encrypt(Context("com.lumacor.app"), nullptr, Str("key"));
    std::string thrown;
    EXPECT_TRUE(vitest::checkAndClearException(env_, &thrown));
    EXPECT_EQ(thrown, "java.lang.NullPointerException");
}

}  // namespace
