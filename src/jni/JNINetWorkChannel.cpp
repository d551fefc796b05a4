// The network-channel natives of com/tamsu/platform/comjni/base/
// networkchannel/JNINetWorkChannel: Java fetches a URL through the engine's
// HTTP client and, after the channel's message, reads the answer's bytes.
#include <jni.h>

#include "JNIComponent.h"
#include "core/VNetWorkChannelInterface.h"
#include "vos/VMem.h"

using _tamsu_framework::IVNetWorkChannelInterface;
using _tamsu_vi::CVString;
using _tamsu_vi::VJavaHandle;
using jnicomponent::Boolean;

#define JNINWC(name) Java_com_tamsu_platform_comjni_base_networkchannel_JNINetWorkChannel_##name

namespace {

// Turns the Java int back into the channel interface through the library's handle table; every
// native below checks for a null result and then does nothing.
IVNetWorkChannelInterface* Channel(jint handle) { return VJavaHandle::ResolveAs<IVNetWorkChannelInterface>(handle); }

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNINWC(Create)(JNIEnv*, jclass) {
    // Registers the channel factory under its class id and creates one instance of that id, asked
    // for by its interface id, in a single call.
    return jnicomponent::Create<IVNetWorkChannelInterface>(
        {{VI_NETWORKCHANNEL_CLSID, _tamsu_framework::IVNetworkFactory::CreateInstance}}, VI_NETWORKCHANNEL_CLSID,
        VI_NETWORKCHANNEL_IID);
}

JNIEXPORT jint JNICALL JNINWC(QueryInterface)(JNIEnv*, jclass, jint handle) {
    return jnicomponent::QueryInterface<IVNetWorkChannelInterface>(handle, VI_NETWORKCHANNEL_IID);
}

JNIEXPORT jint JNICALL JNINWC(Release)(JNIEnv*, jclass, jint handle) {
    return jnicomponent::Release<IVNetWorkChannelInterface>(handle);
}

JNIEXPORT jboolean JNICALL JNINWC(NWCStartup)(JNIEnv*, jclass, jint handle) {
    IVNetWorkChannelInterface* channel = Channel(handle);
    // A handle that does not resolve answers false without starting anything; the three arguments
    // go to the channel unchanged.
    return channel != nullptr ? Boolean(channel->NWCStartup(1, 1, 1)) : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL JNINWC(Req)(JNIEnv* env, jclass, jint handle, jstring url, jint kind) {
    IVNetWorkChannelInterface* channel = Channel(handle);
    if (channel == nullptr) return JNI_FALSE;
    // The Java URL is converted to a CVString before the call, and kind is passed through as
    // given.
    return Boolean(channel->Req(jnicomponent::Text(env, url), kind));
}

// The answer's bytes as a new Java array; the channel's copy is a counted
// block, freed here whatever became of the array.
JNIEXPORT jbyteArray JNICALL JNINWC(GetReqResult)(JNIEnv* env, jclass, jint handle) {
    IVNetWorkChannelInterface* channel = Channel(handle);
    if (channel == nullptr) return nullptr;
    char* data = nullptr;
    int length = 0;
    if (!channel->GetReqResult(data, length) || data == nullptr) return nullptr;
    // A negative length gives no array, so Java receives null even though the channel reported
    // success.
    jbyteArray out = length >= 0 ? env->NewByteArray(length) : nullptr;
    if (out != nullptr) env->SetByteArrayRegion(out, 0, length, reinterpret_cast<const jbyte*>(data));
    // A failed allocation or copy leaves a pending Java exception; it is cleared and the half-made
    // array dropped, so Java sees null rather than a throw.
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        if (out != nullptr) env->DeleteLocalRef(out);
        out = nullptr;
    }
    // The block is freed after the copy on every path that got this far, including the null-array
    // ones.
    _tamsu_vi::VFreeCountedBlock(data);
    return out;
}

JNIEXPORT void JNICALL JNINWC(CancelRequest)(JNIEnv*, jclass, jint handle) {
    IVNetWorkChannelInterface* channel = Channel(handle);
    // Cancelling through an unknown handle is silently ignored.
    if (channel != nullptr) channel->CancelRequest();
}

}  // extern "C"
