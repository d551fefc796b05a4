/*
 * Wraps the Java queue class VMsg through JNI. Each static helper looks up a static method on the
 * class cached by VMsgClass and calls it through env(); returned int arrays are copied into
 * vectors. The constructor first attaches the VM to the base layer, then starts the layer and
 * empties the queue. The destructor stops the layer only if that start succeeded.
 */
#include "PostedMessages.h"

#include <jni.h>

#include <mutex>

#include "JvmEnvironment.h"
#include "vos/JVMContainer.h"
#include "vos/VVos.h"

namespace vitest {

namespace {

// The VMsg class as a global reference, looked up once.
jclass VMsgClass() {
    static std::once_flag once;
    static jclass cls = nullptr;
    // If the class is not found, the exception is printed and cleared, and cls stays null for
    // every later call, since call_once does not run again after a normal return.
    std::call_once(once, [] {
        JNIEnv* e = env();
        jclass local = e->FindClass("com/tamsu/vi/VMsg");
        if (local == nullptr) {
            e->ExceptionDescribe();
            e->ExceptionClear();
            return;
        }
        // A global reference outlives the local frame, so the cached class stays valid across
        // calls and threads.
        cls = static_cast<jclass>(e->NewGlobalRef(local));
        e->DeleteLocalRef(local);
    });
    return cls;
}

std::vector<int> Ints(jintArray a) {
    std::vector<int> out;
    if (a == nullptr) return out;
    JNIEnv* e = env();
    jsize n = e->GetArrayLength(a);
    out.resize(static_cast<size_t>(n));
    if (n > 0) e->GetIntArrayRegion(a, 0, n, reinterpret_cast<jint*>(out.data()));
    // The array's local reference is released here, so callers hand ownership of it to Ints.
    e->DeleteLocalRef(a);
    return out;
}

}  // namespace

bool PostedMessages::AttachVm() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        if (!loadLibrary("vivos")) return;
        _tamsu_vi::JVMContainer::InitVM(vm());
        // Success means JVMContainer reports the same VM that was handed in.
        ok = _tamsu_vi::JVMContainer::GetJVM() == vm();
    });
    return ok;
}

PostedMessages::PostedMessages() : m_started(false) {
    if (!AttachVm()) return;
    _tamsu_vi::_VosEnv_t vosEnv{};
    m_started = _tamsu_vi::CVVos::GlobalInit(vosEnv) == 1;
    Clear();
}

PostedMessages::~PostedMessages() {
    if (m_started) _tamsu_vi::CVVos::GlobalUnInit();
    Clear();
}

bool PostedMessages::Next(PostedMessage& out, long timeoutMs) {
    std::vector<int> m = Poll(timeoutMs);
    // Anything but a three-int triple, such as the empty array after a time-out, counts as no
    // message.
    if (m.size() != 3) return false;
    out = PostedMessage{m[0], m[1], m[2]};
    return true;
}

std::vector<PostedMessage> PostedMessages::Drain(long quietMs) {
    std::vector<PostedMessage> out;
    PostedMessage m{};
    while (Next(m, quietMs)) out.push_back(m);
    return out;
}

std::vector<int> PostedMessages::Peek() {
    JNIEnv* e = env();
    jclass cls = VMsgClass();
    jmethodID m = e->GetStaticMethodID(cls, "peek", "()[I");
    return Ints(static_cast<jintArray>(e->CallStaticObjectMethod(cls, m)));
}

std::vector<int> PostedMessages::Poll(long timeoutMs) {
    JNIEnv* e = env();
    jclass cls = VMsgClass();
    jmethodID m = e->GetStaticMethodID(cls, "poll", "(J)[I");
    return Ints(static_cast<jintArray>(e->CallStaticObjectMethod(cls, m, static_cast<jlong>(timeoutMs))));
}

bool PostedMessages::PumpOne(long timeoutMs) {
    JNIEnv* e = env();
    jclass cls = VMsgClass();
    jmethodID m = e->GetStaticMethodID(cls, "pumpOne", "(J)Z");
    return e->CallStaticBooleanMethod(cls, m, static_cast<jlong>(timeoutMs)) == JNI_TRUE;
}

int PostedMessages::Size() {
    JNIEnv* e = env();
    jclass cls = VMsgClass();
    return e->CallStaticIntMethod(cls, e->GetStaticMethodID(cls, "size", "()I"));
}

void PostedMessages::Clear() {
    JNIEnv* e = env();
    jclass cls = VMsgClass();
    e->CallStaticVoidMethod(cls, e->GetStaticMethodID(cls, "clear", "()V"));
}

}  // namespace vitest
