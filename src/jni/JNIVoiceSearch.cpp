// The voice-search natives of com/tamsu/platform/comjni/base/voicesearch/
// JNIVoiceSearch: Java sets the recording parameters, starts and stops a
// spoken query and reads the recognised texts after message 8021.
#include <jni.h>

#include "BundleConvert.h"
#include "JNIComponent.h"
#include "services/voicesearch/VVoiceSearchInterface.h"

using _tamsu_framework::IVVoiceSearchInterface;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using _tamsu_vi::VJavaHandle;
using jnicomponent::Boolean;

// Builds the exported symbol name the VM binds for each static native of the Java class.
#define JNIVOICE(name) Java_com_tamsu_platform_comjni_base_voicesearch_JNIVoiceSearch_##name

namespace {

// Both SetVoiceParam and GetVoiceParam use this list, so a key added here is sent and read back as
// an int by both.
const char* const kAudioKeys[] = {"AudioRate", "AudioChannel", "AudioFormat", "AudioBits", "OverTime"};

// Turns the Java int into the voice-search interface through the handle table. Each native checks
// it for null.
IVVoiceSearchInterface* Voice(jint handle) { return VJavaHandle::ResolveAs<IVVoiceSearchInterface>(handle); }

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNIVOICE(Create)(JNIEnv*, jclass) {
    // Registers the factory and creates the component. The returned int is the handle that Java
    // passes back to every native here.
    return jnicomponent::Create<IVVoiceSearchInterface>(
        {{_tamsu_framework::kVoiceSearchClsid, _tamsu_framework::IVVoiceSearchFactory::CreateInstance}},
        _tamsu_framework::kVoiceSearchClsid, _tamsu_framework::kVoiceSearchIid);
}

JNIEXPORT jint JNICALL JNIVOICE(QueryInterface)(JNIEnv*, jclass, jint handle) {
    return jnicomponent::QueryInterface<IVVoiceSearchInterface>(handle, _tamsu_framework::kVoiceSearchIid);
}

JNIEXPORT jint JNICALL JNIVOICE(Release)(JNIEnv*, jclass, jint handle) {
    return jnicomponent::Release<IVVoiceSearchInterface>(handle);
}

JNIEXPORT jint JNICALL JNIVOICE(SetVoiceParam)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    IVVoiceSearchInterface* voice = Voice(handle);
    if (voice == nullptr) return 0;
    CVBundle params;
    for (const char* key : kAudioKeys) params.SetInt(CVString(key), GetBundleInt(env, bundle, key));
    // Identity, Product and channel go as strings, but GetVoiceParam returns only Identity and
    // Product.
    jnicomponent::Strings(env, bundle, {"Identity", "Product", "channel"}, params);
    return voice->SetVoiceParam(params);
}

JNIEXPORT jboolean JNICALL JNIVOICE(GetVoiceParam)(JNIEnv* env, jclass, jint handle, jobject out) {
    IVVoiceSearchInterface* voice = Voice(handle);
    if (voice == nullptr) return JNI_FALSE;
    CVBundle params;
    // The result is kept so that out is filled even when GetVoiceParam fails. Java learns of the
    // failure only from the answer.
    const int result = voice->GetVoiceParam(params);
    for (const char* key : kAudioKeys) {
        CVString k(key);
        PutBundleInt(env, out, k, params.GetInt(k));
    }
    CVBundle texts;
    for (const char* key : {"Identity", "Product"}) {
        const CVString* text = params.GetString(CVString(key));
        // Missing or empty texts are left out, so Java's own values for those keys stay in out.
        if (text != nullptr && !text->IsEmpty()) texts.SetString(CVString(key), *text);
    }
    // Only the collected texts are written into out here; the audio ints were already put above.
    if (out != nullptr) convertCVBundle2Object(env, &texts, &out);
    return Boolean(result);
}

JNIEXPORT jboolean JNICALL JNIVOICE(SetCurCityID)(JNIEnv*, jclass, jint handle, jint city) {
    IVVoiceSearchInterface* voice = Voice(handle);
    // false for an unresolved handle, otherwise the component's answer.
    return voice != nullptr ? Boolean(voice->SetCurCityID(city)) : JNI_FALSE;
}

JNIEXPORT jint JNICALL JNIVOICE(GetCurCityID)(JNIEnv*, jclass, jint handle) {
    IVVoiceSearchInterface* voice = Voice(handle);
    // 0 for an unresolved handle, which Java cannot tell apart from a city id of 0.
    return voice != nullptr ? voice->GetCurCityID() : 0;
}

JNIEXPORT jboolean JNICALL JNIVOICE(Start)(JNIEnv*, jclass, jint handle) {
    IVVoiceSearchInterface* voice = Voice(handle);
    // Start and Stop answer false for an unresolved handle without reaching the component.
    return voice != nullptr ? Boolean(voice->Start()) : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL JNIVOICE(Stop)(JNIEnv*, jclass, jint handle) {
    IVVoiceSearchInterface* voice = Voice(handle);
    return voice != nullptr ? Boolean(voice->Stop()) : JNI_FALSE;
}

// The count goes to Java also when there is no text.
JNIEXPORT jint JNICALL JNIVOICE(GetVoiceSearchResult)(JNIEnv* env, jclass, jint handle, jobject out) {
    IVVoiceSearchInterface* voice = Voice(handle);
    if (voice == nullptr) return 0;
    _tamsu_vi::CVArray<CVString> texts;
    voice->GetVoiceSearchResult(texts);
    // The recognised texts are collected into an array, and WriteArrayResult's answer goes back to
    // Java.
    return jnicomponent::WriteArrayResult(env, texts, out, true);
}

}  // extern "C"
