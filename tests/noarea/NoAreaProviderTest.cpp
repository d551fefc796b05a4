// libnoarea inside a real VM: loaded through System.loadLibrary, natives
// bound by its JNI_OnLoad, called on com.zeq.provider.noarea.NoAreaProvider
// with android.content.res.AssetManager stubs over generated data folders.
#include <android/log.h>
#include <android/log_capture.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JvmEnvironment.h"
#include "NoAreaTestSupport.h"
#include "PhoneNoDataBuilder.h"

namespace {

using phoneno::TreeEncoding;

const char kUnknown[] = "未知城市";

void* libraryHandle() {
    std::string path = vitest::buildDir() + "/lib/libnoarea.so";
    return dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

// Both the priority and the exact text, including any trailing newline, have to match.
bool logged(const std::vector<ViLogLine>& lines, int prio, const std::string& text) {
    for (const auto& l : lines) {
        if (l.prio == prio && l.text == text) return true;
    }
    return false;
}

class NoAreaProvider : public ::testing::Test {
protected:
    // The library is loaded once for the whole suite, and its JNI_OnLoad binds the natives that
    // SetUp later looks up.
    static void SetUpTestSuite() { ASSERT_TRUE(vitest::loadLibrary("noarea")); }

    void SetUp() override {
        env_ = vitest::env();
        ASSERT_NE(env_, nullptr);
        jclass cls = env_->FindClass("com/zeq/provider/noarea/NoAreaProvider");
        ASSERT_NE(cls, nullptr);
        checkNoArea_ = env_->GetMethodID(cls, "checkNoArea",
                                         "(Landroid/content/res/AssetManager;Ljava/lang/String;)Ljava/lang/String;");
        checkFileVersion_ = env_->GetMethodID(cls, "checkFileVersion", "(Landroid/content/res/AssetManager;)I");
        // A fresh provider is created for every test through the no-argument constructor.
        provider_ = env_->NewObject(cls, env_->GetMethodID(cls, "<init>", "()V"));
        ASSERT_NE(provider_, nullptr);
    }

    // This makes a stub AssetManager over the given folder. With a null folder the stub has no
    // folder, which the natives treat like a missing manager.
    jobject assets(const char* folder) {
        jclass cls = env_->FindClass("android/content/res/AssetManager");
        jstring jfolder = folder ? vitest::newString(env_, folder) : nullptr;
        return env_->NewObject(cls, env_->GetMethodID(cls, "<init>", "(Ljava/lang/String;)V"), jfolder);
    }

    // The area text, or "<null>" for a null answer.
    std::string checkNoArea(jobject am, const char* number) {
        // A null number is passed on as a null jstring so that the native's null handling is
        // reached.
        jstring jnumber = number ? vitest::newString(env_, number) : nullptr;
        jstring result = static_cast<jstring>(env_->CallObjectMethod(provider_, checkNoArea_, am, jnumber));
        EXPECT_FALSE(vitest::checkAndClearException(env_)) << (number ? number : "null");
        // Java strings come back as UTF-8, so callers compare them with UTF-8 names directly,
        // unlike the GB2312 comparisons of AreaLookupTest.
        return result ? vitest::stringOf(env_, result) : "<null>";
    }

    int checkFileVersion(jobject am) {
        int v = env_->CallIntMethod(provider_, checkFileVersion_, am);
        EXPECT_FALSE(vitest::checkAndClearException(env_));
        return v;
    }

    JNIEnv* env_ = nullptr;
    jobject provider_ = nullptr;
    jmethodID checkNoArea_ = nullptr;
    jmethodID checkFileVersion_ = nullptr;
};

TEST_F(NoAreaProvider, OnLoadAsksForJni14AndRegistersTheNatives) {
    void* lib = libraryHandle();
    ASSERT_NE(lib, nullptr);
    auto onLoad = reinterpret_cast<jint (*)(JavaVM*, void*)>(dlsym(lib, "JNI_OnLoad"));
    ASSERT_NE(onLoad, nullptr);
    vi_log_capture_start();
    // JNI_OnLoad is called a second time here, directly, and must answer 0x10004, JNI version 1.4.
    EXPECT_EQ(onLoad(vitest::vm(), nullptr), 0x10004);
    auto lines = vi_log_capture_take();
    vi_log_capture_stop();
    EXPECT_TRUE(logged(lines, ANDROID_LOG_INFO, "loading JNI\n"));
    EXPECT_TRUE(logged(lines, ANDROID_LOG_VERBOSE, "Registering com/zeq/provider/noarea/NoAreaProvider natives\n"));
    dlclose(lib);
}

TEST_F(NoAreaProvider, FileVersionTellsSourceAndVersion) {
    noareatest::DataFolders folders;
    // The stub is made before any file exists, and the file versions below change between calls.
    // This shows the version is read anew at each call.
    jobject am = assets(folders.assets().c_str());
    folders.putAsset(phoneno::buildDataFile(phoneno::sampleProvinces(), 0x0101, TreeEncoding::Terminated));
    folders.putExternal(phoneno::buildDataFile(phoneno::sampleProvinces(), 0x0102, TreeEncoding::Compact));
    EXPECT_EQ(checkFileVersion(am), 0x20102);
    // An external copy equal to the asset's version no longer wins, so the answer switches to the
    // asset, 0x10101.
    folders.putExternal(phoneno::buildDataFile(phoneno::sampleProvinces(), 0x0101, TreeEncoding::Compact));
    EXPECT_EQ(checkFileVersion(am), 0x10101);
    folders.removeAsset();
    folders.removeExternal();
    EXPECT_EQ(checkFileVersion(am), 0) << "no file: version 0, not the earlier call's";

    vi_log_capture_start();
    // A null manager and a stub without a folder both return -1 and log the error line.
    EXPECT_EQ(checkFileVersion(nullptr), -1);
    EXPECT_EQ(checkFileVersion(assets(nullptr)), -1) << "a stub without a folder";
    auto lines = vi_log_capture_take();
    vi_log_capture_stop();
    EXPECT_TRUE(logged(lines, ANDROID_LOG_ERROR, " AAssetManager==NULL"));
}

TEST_F(NoAreaProvider, LookupsGiveTheSameAnswersInBothEncodings) {
    struct Case {
        const char* number;
        const char* area;
    } cases[] = {
        {"13912345678", "广东深圳"},       {"+8613912345678", "广东深圳"}, {"1795113912345678", "广东深圳"},
        {"17951075512345678", "广东深圳"}, {"17951010123", "北京"},        {"13800100000", "北京"},
        {"15851230000", "江苏苏州"},       {"0085212345678", "香港"},      {"13900000000", kUnknown},
        {"139123p4567", kUnknown},
    };
    for (TreeEncoding enc : {TreeEncoding::Terminated, TreeEncoding::Compact}) {
        noareatest::DataFolders folders;
        folders.putAsset(phoneno::buildDataFile(phoneno::sampleProvinces(), 0x0101, enc));
        jobject am = assets(folders.assets().c_str());
        // The same numbers must give the same answers from both tree encodings.
        for (const Case& c : cases) EXPECT_EQ(checkNoArea(am, c.number), c.area) << c.number;
    }
}

// There is no PhoneNo.dat here, yet Hong Kong is still named. A mobile number falls back to the
// unknown city.
TEST_F(NoAreaProvider, HongKongNeedsNoDataFile) {
    noareatest::DataFolders folders;
    jobject am = assets(folders.assets().c_str());
    EXPECT_EQ(checkNoArea(am, "0085212345678"), "香港");
    EXPECT_EQ(checkNoArea(am, "13912345678"), kUnknown);
}

TEST_F(NoAreaProvider, MissingManagerOrNumberAnswersNull) {
    noareatest::DataFolders folders;
    folders.putAsset(phoneno::buildDataFile(phoneno::sampleProvinces(), 0x0101, TreeEncoding::Compact));
    vi_log_capture_start();
    EXPECT_EQ(checkNoArea(nullptr, "13912345678"), "<null>");
    auto lines = vi_log_capture_take();
    vi_log_capture_stop();
    EXPECT_TRUE(logged(lines, ANDROID_LOG_ERROR, " AAssetManager==NULL"));
    EXPECT_EQ(checkNoArea(assets(folders.assets().c_str()), nullptr), "<null>");
    EXPECT_EQ(checkNoArea(assets(folders.assets().c_str()), "13912345678"), "广东深圳");
}

}  // namespace
