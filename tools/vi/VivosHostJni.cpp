// The natives of the demo host's videmo.VivosHost: libvivos is a needed
// library of the map application's own library, which hands it the VM and
// starts it; this small library plays that part for the demo. It posts
// messages through the Java side and back, sets a timer whose firing comes
// back the same way, and writes and reads a file through the base layer.
#include <jni.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vos/JVMContainer.h"
#include "vos/VFile.h"
#include "vos/VMsg.h"
#include "vos/VString.h"
#include "vos/VTimer.h"
#include "vos/VVos.h"

using namespace _tamsu_vi;

namespace {

// Writes every message it is given as "id wParam lParam" lines.
class Recorder : public CVMsgObserver {
public:
    int Update(unsigned int id, unsigned int wParam, int lParam) override {
        char line[64];
        std::snprintf(line, sizeof line, "%u %u %d", id, wParam, lParam);
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.push_back(line);
        return 0;
    }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<std::string> out;
        out.swap(m_lines);
        return out;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

Recorder g_recorder;

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    JVMContainer::InitVM(vm);
    return JNI_VERSION_1_4;
}

// Starts the base layer and watches every message; 1, or 0 when it cannot start.
JNIEXPORT jint JNICALL Java_videmo_VivosHost_start(JNIEnv*, jclass) {
    _VosEnv_t env{};
    if (CVVos::GlobalInit(env) != 1) return 0;
    return CVMsg::AttachAllMsgsObserver(&g_recorder);
}

JNIEXPORT void JNICALL Java_videmo_VivosHost_stop(JNIEnv*, jclass) {
    CVTimer::KillAll();
    CVMsg::DetachAllMsgsObserver(&g_recorder);
    CVVos::GlobalUnInit();
}

// Posts a message from a native thread of its own, as engine threads do;
// answers what the post answered.
JNIEXPORT jint JNICALL Java_videmo_VivosHost_postFromNativeThread(JNIEnv*, jclass, jint id, jint wParam, jint lParam) {
    int posted = 0;
    std::thread poster(
        [&] { posted = CVMsg::PostMessage(static_cast<unsigned>(id), static_cast<unsigned>(wParam), lParam); });
    poster.join();
    return posted;
}

// A timer without a callback: its firing is posted as message 17.
JNIEXPORT jint JNICALL Java_videmo_VivosHost_setTimer(JNIEnv*, jclass, jint id, jint intervalMs) {
    return CVTimer::SetTimer(static_cast<unsigned long>(id), nullptr, nullptr, static_cast<unsigned>(intervalMs), 0, 1);
}

// The messages the watcher was given since the last call, one line each.
JNIEXPORT jobjectArray JNICALL Java_videmo_VivosHost_takeDelivered(JNIEnv* env, jclass) {
    const std::vector<std::string> lines = g_recorder.Take();
    jclass stringClass = env->FindClass("java/lang/String");
    if (!stringClass) return nullptr;
    jobjectArray out = env->NewObjectArray(static_cast<jsize>(lines.size()), stringClass, nullptr);
    for (size_t i = 0; out && i < lines.size(); ++i) {
        jstring line = env->NewStringUTF(lines[i].c_str());
        if (!line) return nullptr;
        env->SetObjectArrayElement(out, static_cast<jsize>(i), line);
        env->DeleteLocalRef(line);
    }
    return out;
}

// Writes text to path with the base layer's file class, reads it back and
// answers what was read, or null when a step failed.
JNIEXPORT jstring JNICALL Java_videmo_VivosHost_writeAndRead(JNIEnv* env, jclass, jstring path, jstring text) {
    const char* p = env->GetStringUTFChars(path, nullptr);
    if (!p) return nullptr;
    CVString name(p);
    env->ReleaseStringUTFChars(path, p);
    const char* t = env->GetStringUTFChars(text, nullptr);
    if (!t) return nullptr;
    const std::string content(t);
    env->ReleaseStringUTFChars(text, t);

    CVFile file;
    if (!file.Open(name, 0x1000 | 2)) return nullptr;
    const bool written = file.Write(content.data(), content.size()) == content.size();
    file.Close();
    if (!written || !file.Open(name, 1)) return nullptr;
    std::string back(static_cast<size_t>(file.GetLength()), '\0');
    const bool read = file.Read(&back[0], back.size()) == back.size();
    file.Close();
    return read ? env->NewStringUTF(back.c_str()) : nullptr;
}

}  // extern "C"
