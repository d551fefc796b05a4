// libmapapp as the application loads it: System.loadLibrary, then only Java
// calls. The natives are bound by the VM from the library's exports, and the
// engine's posted messages reach AppEngine.despatchMessage.
#include <gtest/gtest.h>

#include "DespatchedMessages.h"
#include "JvmEnvironment.h"

namespace {

// Looks up a static int native of JNIEngine by name and signature. With an argument it also passes
// a trailing 0, which fits initClass's (Object, int) signature; without one it passes nothing. The
// class reference is deleted before the answer is returned.
jint CallEngine(JNIEnv* env, const char* name, const char* signature, jobject arg) {
    jclass cls = env->FindClass("com/tamsu/platform/comjni/engine/JNIEngine");
    jmethodID m = env->GetStaticMethodID(cls, name, signature);
    jint answer = arg ? env->CallStaticIntMethod(cls, m, arg, 0) : env->CallStaticIntMethod(cls, m);
    env->DeleteLocalRef(cls);
    return answer;
}

// Makes an empty android.os.Bundle through its no-argument constructor and frees the class
// reference, so each call leaves only the bundle's own local reference.
jobject NewBundle(JNIEnv* env) {
    jclass cls = env->FindClass("android/os/Bundle");
    jobject bundle = env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V"));
    env->DeleteLocalRef(cls);
    return bundle;
}

TEST(DeliverableTest, StartsFromJavaAndDespatchesPostedMessagesToAppEngine) {
    ASSERT_TRUE(vitest::loadLibrary("mapapp"));
    JNIEnv* env = vitest::env();
    EXPECT_EQ(1, CallEngine(env, "initClass", "(Ljava/lang/Object;I)I", NewBundle(env)));
    jclass engine = env->FindClass("com/tamsu/platform/comjni/engine/JNIEngine");
    jint started = env->CallStaticIntMethod(
        engine, env->GetStaticMethodID(engine, "InitEngine", "(Landroid/os/Bundle;)I"), NewBundle(env));
    ASSERT_EQ(1, started);

    // The recorder is made before the Java post, as the other engine tests also do before posting.
    vitest::DespatchedMessages despatched;
    jclass msg = env->FindClass("com/tamsu/vi/VMsg");
    env->CallStaticVoidMethod(msg, env->GetStaticMethodID(msg, "postMessage", "(III)V"), 5000, 7, -3);
    vitest::PostedMessage m{};
    ASSERT_TRUE(despatched.Next(m, 5000));
    // The message must arrive with its id and both parameters unchanged within the 5000 wait, and
    // no second copy may follow within 200.
    EXPECT_EQ((vitest::PostedMessage{5000, 7, -3}), m);
    EXPECT_FALSE(despatched.Next(m, 200)) << "exactly once";

    EXPECT_EQ(1, env->CallStaticIntMethod(engine, env->GetStaticMethodID(engine, "UnInitEngine", "()I")));
    env->DeleteLocalRef(msg);
    env->DeleteLocalRef(engine);
}

}  // namespace
