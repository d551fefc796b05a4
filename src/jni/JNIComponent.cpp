// Shared helpers of the component natives.
#include "JNIComponent.h"

#include "BundleConvert.h"

namespace jnicomponent {

using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

CVString Text(JNIEnv* env, jstring text) {
    CVString out;
    // A null jstring gives an empty result without any JNI call.
    if (text != nullptr) convertJStringToCVString(env, text, out);
    return out;
}

CVString Text(JNIEnv* env, jobject bundle, const char* key) {
    CVString out;
    // out starts empty, so whatever GetBundleString leaves unwritten reads as empty.
    GetBundleString(env, bundle, key, out);
    return out;
}

jstring NewJString(JNIEnv* env, const CVString& text) {
    // The buffer is taken as UTF-16 code units and its length counts units, not characters.
    jstring out = env->NewString(reinterpret_cast<const jchar*>(text.GetBuffer()), text.GetLength());
    // A failed NewString leaves a pending exception; clearing it lets the native answer null
    // without the exception surfacing in Java.
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return nullptr;
    }
    return out;
}

jstring Json(JNIEnv* env, const CVBundle& bundle) {
    CVString json;
    if (!bundle.SerializeToString(json)) return nullptr;
    return NewJString(env, json);
}

bool ParseJson(JNIEnv* env, jstring json, CVBundle& out) {
    if (json == nullptr) return false;
    return out.InitWithString(Text(env, json)) != 0;
}

CVBundle ParsedJson(JNIEnv* env, jstring json) {
    CVBundle bundle;
    // The parse result is dropped: whatever parsed before a failure stays in the bundle.
    ParseJson(env, json, bundle);
    return bundle;
}

bool StringArray(JNIEnv* env, jobject bundle, const char* key, _tamsu_vi::CVArray<CVString>& out) {
    // False while the Bundle method id is unset, so out stays untouched.
    if (bundle == nullptr || Bundle_getStringArrayFunc == nullptr) return false;
    jstring jkey = env->NewStringUTF(key);
    if (jkey == nullptr) {
        env->ExceptionClear();
        return false;
    }
    auto array = static_cast<jobjectArray>(env->CallObjectMethod(bundle, Bundle_getStringArrayFunc, jkey));
    env->DeleteLocalRef(jkey);
    // An exception from getStringArray is cleared and counts as no array.
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return false;
    }
    if (array == nullptr) return false;
    jsize n = env->GetArrayLength(array);
    for (jsize i = 0; i < n; ++i) {
        auto element = static_cast<jstring>(env->GetObjectArrayElement(array, i));
        // A null element becomes an empty string, keeping the positions of the later ones.
        out.Add(Text(env, element));
        // Each element's local reference is freed inside the loop so long arrays do not fill the
        // local reference table.
        if (element != nullptr) env->DeleteLocalRef(element);
    }
    env->DeleteLocalRef(array);
    // The strings are appended to out, not replacing what it held.
    return true;
}

void Ints(JNIEnv* env, jobject bundle, std::initializer_list<const char*> keys, CVBundle& out) {
    for (const char* key : keys) out.SetInt(CVString(key), GetBundleInt(env, bundle, key));
}

void Strings(JNIEnv* env, jobject bundle, std::initializer_list<const char*> keys, CVBundle& out) {
    for (const char* key : keys) out.SetString(CVString(key), Text(env, bundle, key));
}

jint WriteArrayResult(JNIEnv* env, const _tamsu_vi::CVArray<CVString>& strings, jobject out, bool zeroToo) {
    const int count = strings.GetSize();
    if (out == nullptr || (count == 0 && !zeroToo)) return 0;
    // The count goes as a Java int; the generic conversion writes numbers as
    // doubles.
    PutBundleInt(env, out, CVString("rstNum"), count);
    // For example 3 strings write "rstNum" 3 and "rstString" and answer 3; an empty list with
    // zeroToo writes "rstNum" 0 and skips the conversion.
    if (count > 0) {
        CVBundle result;
        result.SetStringArray(CVString("rstString"), strings);
        convertCVBundle2Object(env, &result, &out);
    }
    return count;
}

}  // namespace jnicomponent
