// A large bundle array converted in one call under -Xcheck:jni (set by this
// binary's CTest entry, which fails on the VM's "JNI local refs" report): the
// conversion must leave no local reference behind per key or element.
#include <gtest/gtest.h>

#include <string>

#include "BridgeTestSupport.h"
#include "BundleConvert.h"
#include "JvmEnvironment.h"

using namespace bridgetest;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

namespace {

TEST(BundleLocalRefTest, TwoThousandElementsOfTenKeysConvertWhole) {
    ASSERT_TRUE(LoadBridge());
    JNIEnv* env = vitest::env();
    // A frame of the default capacity, as a native method gets.
    ASSERT_EQ(0, env->PushLocalFrame(16));
    ASSERT_EQ(1, InitClass(NewBundle(), 0));
    CVArray<CVBundle> elements;
    for (int i = 0; i < 2000; ++i) {
        CVBundle e;
        for (int k = 0; k < 10; ++k) {
            CVString key;
            key.Format(VTEXT("k%d"), k);
            if (k % 2) {
                e.SetInt(key, i * 10 + k);
            } else {
                CVString text;
                text.Format(VTEXT("v%d"), i);
                e.SetString(key, text);
            }
        }
        elements.Add(e);
    }
    CVBundle source;
    source.SetBundleArray(CVString("list"), elements);
    jobject target = NewBundle();
    ASSERT_EQ(1, convertCVBundle2Object(env, &source, &target));
    jobjectArray items = static_cast<jobjectArray>(RawValue(target, "list"));
    ASSERT_NE(nullptr, items);
    ASSERT_EQ(2000, env->GetArrayLength(items));
    jclass itemClass = env->FindClass("com/tamsu/platform/comjni/tools/ParcelItem");
    jmethodID getBundle = env->GetMethodID(itemClass, "getBundle", "()Landroid/os/Bundle;");
    for (int i : {0, 1000, 1999}) {
        jobject item = env->GetObjectArrayElement(items, i);
        jobject element = env->CallObjectMethod(item, getBundle);
        ASSERT_NE(nullptr, element);
        EXPECT_EQ(10, KeyCount(element));
        EXPECT_EQ(i * 10 + 9, static_cast<int>(GetDouble(element, "k9")));
        EXPECT_EQ("v" + std::to_string(i), GetString(element, "k8"));
        env->DeleteLocalRef(element);
        env->DeleteLocalRef(item);
    }
    env->PopLocalFrame(nullptr);
}

}  // namespace
