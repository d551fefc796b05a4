// The VM holder and the shared JNI helpers of the base layer's Java bridges.
#include "vos/JVMContainer.h"

#include "VJniUtil.h"

namespace _tamsu_vi {

// Set once by InitVM and read through GetJVM with atomic loads, so a thread that starts after the
// VM is stored sees it without taking a lock.
JavaVM* JVMContainer::global_JVM = nullptr;

namespace {

// Detaches the thread it belongs to when that thread ends. Made only for
// threads that GetEnvironment itself attached; its destructor runs among the
// thread's exit handlers, while the VM still knows the thread.
class AttachedThread {
public:
    // Called only after a successful attach; from then on this thread's destructor detaches it
    // when the thread exits.
    void Adopt(JavaVM* vm) { m_vm = vm; }
    ~AttachedThread() {
        if (m_vm == nullptr) return;
        JNIEnv* env = nullptr;
        // Detaches only while the VM still lists this thread as attached, so a thread already
        // detached elsewhere is not detached a second time.
        if (m_vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) == JNI_OK) {
            m_vm->DetachCurrentThread();
        }
    }

private:
    JavaVM* m_vm = nullptr;  // the VM this thread was attached to, null if none
};

// One per thread, built on first use; a thread that Java attached, or that never attached here,
// keeps a null VM and its destructor does nothing.
thread_local AttachedThread t_attached;

}  // namespace

// Stores vm only while no VM is held; any later call, even with a different VM, leaves the first
// one in place.
void JVMContainer::InitVM(JavaVM* vm) {
    JavaVM* expected = nullptr;
    __atomic_compare_exchange_n(&global_JVM, &expected, vm, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

JavaVM* JVMContainer::GetJVM() { return __atomic_load_n(&global_JVM, __ATOMIC_ACQUIRE); }

// Leaves *env unchanged when no VM is known, when the lookup fails with anything but
// JNI_EDETACHED, or when the attach fails, so callers preset it, as VJniEnv does with null.
void JVMContainer::GetEnvironment(JNIEnv** env) {
    JavaVM* vm = GetJVM();
    if (vm == nullptr || env == nullptr) return;
    JNIEnv* e = nullptr;
    jint rc = vm->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_1_4);
    if (rc == JNI_OK && e != nullptr) {
        *env = e;
        return;
    }
    // Errors other than "not attached", such as an unsupported version, are not retried by
    // attaching.
    if (rc != JNI_EDETACHED) return;
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&e), nullptr) != JNI_OK || e == nullptr) {
        return;
    }
    // This thread was attached here rather than by Java, so it is marked to be detached at its
    // exit.
    t_attached.Adopt(vm);
    *env = e;
}

jmethodID GetMethodID(JNIEnv* env, jclass cls, const char* name, const char* signature) {
    if (env == nullptr || cls == nullptr || name == nullptr || signature == nullptr) return nullptr;
    jmethodID id = env->GetMethodID(cls, name, signature);
    // A failed lookup leaves a Java NoSuchMethodError pending; clearing it lets the caller go on
    // with the null id.
    if (VJniClearException(env)) return nullptr;
    return id;
}

jmethodID GetStaticMethodID(JNIEnv* env, jclass cls, const char* name, const char* signature) {
    if (env == nullptr || cls == nullptr || name == nullptr || signature == nullptr) return nullptr;
    jmethodID id = env->GetStaticMethodID(cls, name, signature);
    if (VJniClearException(env)) return nullptr;
    return id;
}

// out is emptied first, so a null or empty Java string gives an empty CVString; the UTF-16 units
// are copied as they are, with no conversion.
void convertJStringToCVString(JNIEnv* env, jstring s, CVString& out) {
    out.Empty();
    if (env == nullptr || s == nullptr) return;
    jsize n = env->GetStringLength(s);
    if (n <= 0) return;
    unsigned short* units = out.GetBufferSetLength(n);
    if (units == nullptr) return;
    static_assert(sizeof(jchar) == sizeof(unsigned short), "Java chars are UTF-16 units");
    env->GetStringRegion(s, 0, n, reinterpret_cast<jchar*>(units));
}

// Shared helpers of the bridges (VJniUtil.h).

bool VJniClearException(JNIEnv* env) {
    // Answers true only when an exception was pending; it is described and cleared, so the next
    // JNI call on this thread runs normally.
    if (env == nullptr || !env->ExceptionCheck()) return false;
    env->ExceptionDescribe();
    env->ExceptionClear();
    return true;
}

jclass VJniFindClass(JNIEnv* env, const char* name) {
    if (env == nullptr) return nullptr;
    jclass cls = env->FindClass(name);
    if (VJniClearException(env)) return nullptr;
    return cls;
}

JNIEnv* VJniEnv() {
    JNIEnv* env = nullptr;
    JVMContainer::GetEnvironment(&env);
    return env;
}

// Promotes the found class to a global reference so it outlives the current native frame and can
// be kept in statics; the local is freed at once.
jclass VJniGlobalClass(JNIEnv* env, const char* name) {
    jclass local = VJniFindClass(env, name);
    if (local == nullptr) return nullptr;
    jclass global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return global;
}

jfieldID VJniGetFieldID(JNIEnv* env, jclass cls, const char* name, const char* signature) {
    if (env == nullptr || cls == nullptr) return nullptr;
    jfieldID id = env->GetFieldID(cls, name, signature);
    if (VJniClearException(env)) return nullptr;
    return id;
}

// An empty string hands NewString a one-unit dummy buffer, so it never gets a null pointer; with n
// of 0 the result is still an empty Java string.
jstring VJniNewString(JNIEnv* env, const CVString& s) {
    if (env == nullptr) return nullptr;
    static const jchar kNone = 0;
    const unsigned short* units = s.GetBuffer(0);
    jsize n = units == nullptr ? 0 : s.GetLength();
    jstring js = env->NewString(n > 0 ? reinterpret_cast<const jchar*>(units) : &kNone, n);
    if (VJniClearException(env)) return nullptr;
    return js;
}

void VJniDeleteLocal(JNIEnv* env, jobject o) {
    if (env != nullptr && o != nullptr) env->DeleteLocalRef(o);
}

// Fills h step by step and stops at the first failure, returning that failure's message; null
// means every member was set. Members set before a failure stay in h.
const char* VJniBridgeOpen(JNIEnv* env, VJniBridgeHandle* h, const char* className, const char* controlSignature) {
    h->cls = VJniGlobalClass(env, className);
    if (h->cls == nullptr) return "Error:cannot create cls";
    if ((h->constructMethod = GetMethodID(env, h->cls, "<init>", "()V")) == nullptr) {
        return "Error:cannot create constructMethod";
    }
    jobject obj = env->NewObject(h->cls, h->constructMethod);
    // The object is kept only when construction threw nothing; the local reference is deleted in
    // every case.
    if (!VJniClearException(env) && obj != nullptr) h->obj = env->NewGlobalRef(obj);
    VJniDeleteLocal(env, obj);
    if (h->obj == nullptr) return "Error:cannot create obj";
    // init and unInit share controlSignature, while mJniData must be a Java int field.
    if ((h->initMethod = GetMethodID(env, h->cls, "init", controlSignature)) == nullptr) {
        return "Error:cannot create initMethod";
    }
    if ((h->unInitMethod = GetMethodID(env, h->cls, "unInit", controlSignature)) == nullptr) {
        return "Error:cannot create uninitMethod";
    }
    if ((h->jniDataField = VJniGetFieldID(env, h->cls, "mJniData", "I")) == nullptr) {
        return "Error:cannot create jniDataField";
    }
    return nullptr;
}

// Deletes the object and class global references but does not null them in h.
void VJniBridgeDropRefs(JNIEnv* env, VJniBridgeHandle* h) {
    if (env == nullptr || h == nullptr) return;
    if (h->obj != nullptr) env->DeleteGlobalRef(h->obj);
    if (h->cls != nullptr) env->DeleteGlobalRef(h->cls);
}

}  // namespace _tamsu_vi
