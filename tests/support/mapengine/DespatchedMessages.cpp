/*
 * Reads engine messages through two Java classes reached by JNI. VMsg holds the queue that pumpOne
 * delivers from, and AppEngine keeps the records that deliveries leave. Next alternates between
 * taking a record and pumping briefly until its deadline passes. Drain repeats Next, and Clear
 * empties both classes at construction and destruction.
 */
#include "DespatchedMessages.h"

#include <jni.h>

#include <chrono>

#include "JvmEnvironment.h"

namespace vitest {

namespace {

// A class of the build's Java classes as a global reference, looked up once.
jclass GlobalClass(const char* name) {
    JNIEnv* e = env();
    jclass local = e->FindClass(name);
    // A missing class prints and clears the Java exception and yields null; the callers below
    // treat null as no records. The result sits in a function-local static, so the lookup is not
    // retried.
    if (local == nullptr) {
        e->ExceptionDescribe();
        e->ExceptionClear();
        return nullptr;
    }
    // The global reference keeps the class valid beyond the current local frame, so the static can
    // hold it across calls.
    jclass cls = static_cast<jclass>(e->NewGlobalRef(local));
    e->DeleteLocalRef(local);
    return cls;
}

jclass AppEngineClass() {
    static jclass cls = GlobalClass("com/tamsu/platform/comjni/engine/AppEngine");
    return cls;
}

jclass VMsgClass() {
    static jclass cls = GlobalClass("com/tamsu/vi/VMsg");
    return cls;
}

// The oldest record, taken, waiting up to timeoutMs; false when none.
bool TakeRecord(PostedMessage& out, long timeoutMs) {
    JNIEnv* e = env();
    jclass cls = AppEngineClass();
    if (cls == nullptr) return false;
    jmethodID take = e->GetStaticMethodID(cls, "take", "(J)[I");
    jintArray record = static_cast<jintArray>(e->CallStaticObjectMethod(cls, take, static_cast<jlong>(timeoutMs)));
    if (checkAndClearException(e) || record == nullptr) return false;
    jint v[3] = {0, 0, 0};
    // A record must be exactly three ints; otherwise out is set to zeros and false is returned.
    bool ok = e->GetArrayLength(record) == 3;
    if (ok) e->GetIntArrayRegion(record, 0, 3, v);
    e->DeleteLocalRef(record);
    out = PostedMessage{v[0], v[1], v[2]};
    return ok;
}

// Delivers the oldest queued message on this thread; false after timeoutMs.
bool PumpOne(long timeoutMs) {
    JNIEnv* e = env();
    jclass cls = VMsgClass();
    if (cls == nullptr) return false;
    jmethodID pump = e->GetStaticMethodID(cls, "pumpOne", "(J)Z");
    jboolean delivered = e->CallStaticBooleanMethod(cls, pump, static_cast<jlong>(timeoutMs));
    return !checkAndClearException(e) && delivered == JNI_TRUE;
}

void CallStatic(jclass cls, const char* method) {
    if (cls == nullptr) return;
    JNIEnv* e = env();
    e->CallStaticVoidMethod(cls, e->GetStaticMethodID(cls, method, "()V"));
    checkAndClearException(e);
}

}  // namespace

DespatchedMessages::DespatchedMessages() { Clear(); }

DespatchedMessages::~DespatchedMessages() { Clear(); }

bool DespatchedMessages::Next(PostedMessage& out, long timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (TakeRecord(out, 0)) return true;
        // Milliseconds left before the deadline. A timeout of 0 gives a single take attempt and no
        // pumping.
        long left = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) return false;
        // A message may also reach AppEngine from another thread's delivery;
        // short pumps keep both roads watched.
        if (!PumpOne(left < 20 ? left : 20) && TakeRecord(out, 0)) return true;
    }
}

// Stops at the first wait of quietMs that brings no record. While records keep arriving, the total
// time has no fixed bound.
std::vector<PostedMessage> DespatchedMessages::Drain(long quietMs) {
    std::vector<PostedMessage> out;
    PostedMessage m{};
    while (Next(m, quietMs)) out.push_back(m);
    return out;
}

int DespatchedMessages::Size() {
    jclass cls = AppEngineClass();
    if (cls == nullptr) return 0;
    JNIEnv* e = env();
    return e->CallStaticIntMethod(cls, e->GetStaticMethodID(cls, "size", "()I"));
}

void DespatchedMessages::Clear() {
    CallStatic(VMsgClass(), "clear");
    CallStatic(AppEngineClass(), "clear");
}

}  // namespace vitest
