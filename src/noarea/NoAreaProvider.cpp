// JNI face of libnoarea: the natives of com/zeq/provider/noarea/NoAreaProvider,
// bound by JNI_OnLoad through RegisterNatives. The natives share one
// data-file record and buffer, so the Java provider serialises its calls.
#include <android/asset_manager_jni.h>
#include <jni.h>

#include <cstdlib>
#include <cstring>

#include "AreaLookup.h"
#include "DataFile.h"
#include "IcuLoader.h"
#include "NoAreaLog.h"

namespace {

// The class whose natives JNI_OnLoad binds, in the slash-separated form FindClass expects.
const char kProviderClass[] = "com/zeq/provider/noarea/NoAreaProvider";

jstring checkNoArea(JNIEnv* env, jobject /*thiz*/, jobject assetManager, jstring number) {
    // gAssetManager is set only for the length of this call so that the lookup can read the data
    // file through it. Every exit after a successful conversion puts it back to null.
    gAssetManager = AAssetManager_fromJava(env, assetManager);
    if (!gAssetManager) {
        NOAREA_LOGE(" %s", "AAssetManager==NULL");
        return nullptr;
    }
    if (!number) {
        gAssetManager = nullptr;
        return nullptr;
    }
    const char* chars = env->GetStringUTFChars(number, nullptr);
    if (!chars) {
        gAssetManager = nullptr;
        return nullptr;
    }

    // The lookup answers a string allocated with malloc, which is freed here once Java has its own
    // copy. A null answer reaches Java as a null String.
    char* utf8 = noarea::areaOfUtf8Number(chars);
    env->ReleaseStringUTFChars(number, chars);
    env->DeleteLocalRef(number);
    jstring result = nullptr;
    if (utf8) {
        result = env->NewStringUTF(utf8);
        std::free(utf8);
    }
    gAssetManager = nullptr;
    return result;
}

// Answers the data file's version as getFileVersion reads it, or -1 when Java passes no usable
// AssetManager.
jint checkFileVersion(JNIEnv* env, jobject /*thiz*/, jobject assetManager) {
    gAssetManager = AAssetManager_fromJava(env, assetManager);
    if (!gAssetManager) {
        NOAREA_LOGE(" %s", "AAssetManager==NULL");
        return -1;
    }
    // getFileVersion reads through the asset manager set just above, so this line must come after
    // it and before the reset.
    int version = getFileVersion();
    NOAREA_LOGD("read where&version %#x", version);
    gAssetManager = nullptr;
    return version;
}

// Each entry pairs a Java method name and JNI signature with its function. A signature that
// differs from the Java declaration makes RegisterNatives fail, and JNI_OnLoad then answers -1 so
// the library does not load.
const JNINativeMethod kMethods[] = {
    {const_cast<char*>("checkNoArea"),
     const_cast<char*>("(Landroid/content/res/AssetManager;Ljava/lang/String;)Ljava/lang/String;"),
     reinterpret_cast<void*>(checkNoArea)},
    {const_cast<char*>("checkFileVersion"), const_cast<char*>("(Landroid/content/res/AssetManager;)I"),
     reinterpret_cast<void*>(checkFileVersion)},
};

// Registers methods on className. Answers 0, or -1 when the class is missing
// or the VM refuses the methods (with the reason logged).
int jniRegisterNativeMethods(JNIEnv* env, const char* className, const JNINativeMethod* methods, int count) {
    __android_log_print(ANDROID_LOG_VERBOSE, nullptr, "Registering %s natives\n", className);
    jclass cls = env->FindClass(className);
    if (!cls) {
        // A failed FindClass leaves an exception pending; clearing it lets the error be logged and
        // the load fail through the return value instead.
        env->ExceptionClear();
        NOAREA_LOGE("Native registration unable to find class '%s'\n", className);
        return -1;
    }
    int result = 0;
    if (env->RegisterNatives(cls, methods, count) < 0) {
        env->ExceptionClear();
        NOAREA_LOGE("RegisterNatives failed for '%s'\n", className);
        result = -1;
    }
    // The class reference is dropped on both the success and the failure path.
    env->DeleteLocalRef(cls);
    return result;
}

int register_android_ScreenCap_ScreenCapNative(JNIEnv* env) {
    return jniRegisterNativeMethods(env, kProviderClass, kMethods,
                                    static_cast<int>(sizeof kMethods / sizeof kMethods[0]));
}

}  // namespace

extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
    __android_log_print(ANDROID_LOG_INFO, nullptr, "loading JNI\n");
    JNIEnv* env = nullptr;
    // Returning a negative value from JNI_OnLoad makes the VM refuse the library, so any failure
    // here or in registration aborts loading.
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK) {
        NOAREA_LOGE("GetEnv failed!");
        return -1;
    }
    if (register_android_ScreenCap_ScreenCapNative(env) < 0) return -1;
    return JNI_VERSION_1_4;
}
