// main() of the sound bridge's isolated-VM tests: one VM whose class path is
// only SOUNDBRIDGE_CLASS_PATH, bound to the bridge before any test runs.
#include <gtest/gtest.h>

#include <string>

#include "IsolatedVm.h"
#include "QeSound.h"

namespace isolatedvm {
namespace {

// Set once by the environment's SetUp and read by vm() and env() for the rest of the run.
JavaVM* g_vm = nullptr;

class IsolatedVmEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // SOUNDBRIDGE_CLASS_PATH is the only class path entry, so these tests see only the
        // SoundPlayer it holds, or none.
        std::string cp = std::string("-Djava.class.path=") + SOUNDBRIDGE_CLASS_PATH;
        JavaVMOption options[3];
        options[0].optionString = const_cast<char*>(cp.c_str());
        // -Xrs reduces the VM's use of operating-system signals.
        options[1].optionString = const_cast<char*>("-Xrs");
        // The VM's own checks catch a JNI call made with an exception pending.
        options[2].optionString = const_cast<char*>("-Xcheck:jni");
        JavaVMInitArgs args;
        args.version = JNI_VERSION_1_6;
        args.nOptions = 3;
        args.options = options;
        // An unrecognised option makes VM creation fail instead of being skipped silently.
        args.ignoreUnrecognized = JNI_FALSE;
        JNIEnv* e = nullptr;
        ASSERT_EQ(JNI_CreateJavaVM(&g_vm, reinterpret_cast<void**>(&e), &args), JNI_OK);
        ASSERT_EQ(QeSound_BindJavaVM(g_vm), g_vm);
    }
};

}  // namespace

JavaVM* vm() { return g_vm; }

// Answers nullptr when no VM started or the calling thread is not attached, since GetEnv then
// fails.
JNIEnv* env() {
    void* e = nullptr;
    if (g_vm == nullptr || g_vm->GetEnv(&e, JNI_VERSION_1_6) != JNI_OK) return nullptr;
    return static_cast<JNIEnv*>(e);
}

bool takeException(JNIEnv* e, std::string* className) {
    if (!e->ExceptionCheck()) return false;
    jthrowable t = e->ExceptionOccurred();
    // The exception is cleared before the class-name calls, because JNI does not allow them while
    // one is pending, and -Xcheck:jni would report it.
    e->ExceptionClear();
    if (className != nullptr) {
        jclass cls = e->GetObjectClass(t);
        jclass classClass = e->FindClass("java/lang/Class");
        auto name = static_cast<jstring>(
            e->CallObjectMethod(cls, e->GetMethodID(classClass, "getName", "()Ljava/lang/String;")));
        const char* chars = e->GetStringUTFChars(name, nullptr);
        *className = chars != nullptr ? chars : "";
        if (chars != nullptr) e->ReleaseStringUTFChars(name, chars);
        e->DeleteLocalRef(name);
        e->DeleteLocalRef(classClass);
        e->DeleteLocalRef(cls);
    }
    e->DeleteLocalRef(t);
    return true;
}

}  // namespace isolatedvm

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new isolatedvm::IsolatedVmEnvironment);
    return RUN_ALL_TESTS();
}
