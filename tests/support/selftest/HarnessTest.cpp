// Checks of the test harness itself: the embedded VM runs our classes, a
// missing library fails cleanly, and the log stand-in records lines.
#include <android/log.h>
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include "JvmEnvironment.h"

// Builds a Context with its String constructor and reads the name back, so the string goes through
// JNI into the VM and back out again.
TEST(JvmHarness, RunsTheBuildsJavaClasses) {
    JNIEnv* env = vitest::env();
    ASSERT_NE(env, nullptr);
    jclass cls = env->FindClass("android/content/Context");
    ASSERT_NE(cls, nullptr);
    jmethodID ctor = env->GetMethodID(cls, "<init>", "(Ljava/lang/String;)V");
    jmethodID get = env->GetMethodID(cls, "getPackageName", "()Ljava/lang/String;");
    jstring name = vitest::newString(env, "com.example.app");
    jobject ctx = env->NewObject(cls, ctor, name);
    jstring back = static_cast<jstring>(env->CallObjectMethod(ctx, get));
    EXPECT_EQ(vitest::stringOf(env, back), "com.example.app");
}

TEST(JvmHarness, MissingLibraryFailsWithoutCrashing) {
    // An absent library must make loadLibrary answer false and leave no Java exception pending.
    EXPECT_FALSE(vitest::loadLibrary("no_such_library_here"));
    EXPECT_FALSE(vitest::checkAndClearException(vitest::env()));
}

TEST(JvmHarness, TempDirsAreFreshAndDistinct) {
    std::string a = vitest::tempDir("selftest");
    // The prefix is the same in both calls, so only the helper itself can make the two paths
    // differ.
    std::string b = vitest::tempDir("selftest");
    EXPECT_NE(a, b);
}

TEST(LogStandIn, RecordsPriorityTagAndFormattedText) {
    vi_log_capture_start();
    __android_log_print(ANDROID_LOG_ERROR, "Tag", "value %d of %s", 7, "x");
    // A null tag is recorded as an empty tag. The first line checks that the printf-style
    // arguments are formatted before the line is recorded.
    __android_log_write(ANDROID_LOG_INFO, nullptr, "no tag");
    auto lines = vi_log_capture_take();
    vi_log_capture_stop();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].prio, ANDROID_LOG_ERROR);
    EXPECT_EQ(lines[0].tag, "Tag");
    EXPECT_EQ(lines[0].text, "value 7 of x");
    EXPECT_EQ(lines[1].tag, "");
    EXPECT_EQ(lines[1].text, "no tag");
}
