/*
 * Keeps one Java VM per process in a lock-guarded global, created by startVm, and hands each
 * calling thread its JNIEnv, attaching the thread on first use. loadLibrary and the exception and
 * string helpers all work through a JNIEnv, so until startVm has succeeded env() is null and
 * loadLibrary answers false. tempDir makes scratch folders under a test-output root that the
 * environment can override.
 */
#include "JvmEnvironment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace vitest {
namespace {

JavaVM* g_vm = nullptr;
std::mutex g_vmLock;

std::string outputRoot() {
    const char* env = std::getenv("VI_TEST_OUTPUT");
    // VI_TEST_OUTPUT wins when it is set and non-empty; otherwise the build-time
    // VI_TEST_OUTPUT_DIR is used.
    return env && *env ? env : VI_TEST_OUTPUT_DIR;
}

void makeDirs(const std::string& path) {
    std::string cur;
    for (size_t i = 0; i < path.size(); ++i) {
        cur += path[i];
        // mkdir runs on each prefix that ends in '/', skipping the bare root, and errors for
        // folders that already exist are ignored; for "/a/b" it makes "/a/" and then "/a/b".
        if (path[i] == '/' && cur.size() > 1) mkdir(cur.c_str(), 0755);
    }
    mkdir(path.c_str(), 0755);
}

}  // namespace

bool startVm() {
    std::lock_guard<std::mutex> guard(g_vmLock);
    if (g_vm) return true;
    // cp and lp must stay alive until JNI_CreateJavaVM returns, because the options only point at
    // their text.
    std::string cp = std::string("-Djava.class.path=") + VI_JAVA_CLASSES;
    std::string lp = std::string("-Djava.library.path=") + VI_LIB_DIR;
    std::vector<JavaVMOption> options(4);
    options[0].optionString = const_cast<char*>(cp.c_str());
    options[1].optionString = const_cast<char*>(lp.c_str());
    // The VM must not install its own signal chaining over the sanitizers'
    // handlers more than it needs to; -Xrs keeps it off SIGINT/SIGTERM.
    options[2].optionString = const_cast<char*>("-Xrs");
    options[3].optionString = const_cast<char*>("-Xss4m");
    JavaVMInitArgs args;
    args.version = JNI_VERSION_1_6;
    args.nOptions = static_cast<jint>(options.size());
    args.options = options.data();
    args.ignoreUnrecognized = JNI_FALSE;
    JNIEnv* env = nullptr;
    jint rc = JNI_CreateJavaVM(&g_vm, reinterpret_cast<void**>(&env), &args);
    if (rc != JNI_OK) {
        std::fprintf(stderr, "JNI_CreateJavaVM failed: %d\n", static_cast<int>(rc));
        // Cleared so that vm() and env() report that there is no VM.
        g_vm = nullptr;
        return false;
    }
    return true;
}

JavaVM* vm() { return g_vm; }

JNIEnv* env() {
    if (!g_vm) return nullptr;
    JNIEnv* e = nullptr;
    // GetEnv fails on a thread that is not attached yet; such a thread is attached here and stays
    // attached.
    if (g_vm->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_1_6) == JNI_OK) return e;
    if (g_vm->AttachCurrentThread(reinterpret_cast<void**>(&e), nullptr) != JNI_OK) return nullptr;
    return e;
}

bool checkAndClearException(JNIEnv* e, std::string* className) {
    if (!e->ExceptionCheck()) return false;
    jthrowable t = e->ExceptionOccurred();
    // The exception is cleared before the Class.getName call below, because JNI methods may not be
    // called while one is pending.
    e->ExceptionClear();
    if (className) {
        className->clear();
        jclass cls = e->GetObjectClass(t);
        jclass classClass = e->FindClass("java/lang/Class");
        jmethodID getName = e->GetMethodID(classClass, "getName", "()Ljava/lang/String;");
        jstring name = static_cast<jstring>(e->CallObjectMethod(cls, getName));
        *className = stringOf(e, name);
        e->DeleteLocalRef(name);
        e->DeleteLocalRef(classClass);
        e->DeleteLocalRef(cls);
    }
    e->DeleteLocalRef(t);
    return true;
}

bool loadLibrary(const char* name) {
    JNIEnv* e = env();
    if (!e) return false;
    jclass loader = e->FindClass("vitest/Loader");
    if (!loader) {
        e->ExceptionDescribe();
        e->ExceptionClear();
        return false;
    }
    jmethodID load = e->GetStaticMethodID(loader, "load", "(Ljava/lang/String;)V");
    jstring jname = e->NewStringUTF(name);
    e->CallStaticVoidMethod(loader, load, jname);
    e->DeleteLocalRef(jname);
    e->DeleteLocalRef(loader);
    if (e->ExceptionCheck()) {
        e->ExceptionDescribe();
        e->ExceptionClear();
        return false;
    }
    return true;
}

std::string buildDir() { return VI_BUILD_DIR; }

std::string tempDir(const char* tag) {
    // The pid keeps processes apart and the atomic counter keeps calls within one process apart,
    // e.g. "<root>/cache-1234-0" and then "<root>/cache-1234-1".
    static std::atomic<int> counter{0};
    std::string dir = outputRoot() + "/" + (tag ? tag : "tmp") + "-" + std::to_string(static_cast<long>(getpid())) +
                      "-" + std::to_string(counter++);
    // Removes a leftover folder of the same name; a failure is only reported, and the folder is
    // still made.
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not clear %s\n", dir.c_str());
    makeDirs(dir);
    return dir;
}

jstring newString(JNIEnv* e, const char* utf8) { return e->NewStringUTF(utf8); }

std::string stringOf(JNIEnv* e, jstring s) {
    if (!s) return std::string();
    const char* chars = e->GetStringUTFChars(s, nullptr);
    std::string out = chars ? chars : "";
    if (chars) e->ReleaseStringUTFChars(s, chars);
    return out;
}

}  // namespace vitest
