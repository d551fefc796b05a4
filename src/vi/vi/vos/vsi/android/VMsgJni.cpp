// The Java road of posted messages: PostMessage calls the static
// VMsg.postMessage(int, int, int), and Java hands each message back through
// the native VMsg.OnUserCommand on the thread that pumps its queue.
#include <jni.h>

#include "../VMsgRecord.h"
#include "VJniUtil.h"
#include "vos/JVMContainer.h"

using namespace _tamsu_vi;

extern "C" int VMsg_JNI_InitEnv() {
    tagVMsgRecord* r = CVMsg::m_hMsg;
    if (r == nullptr) return 0;
    r->jvm = JVMContainer::GetJVM();
    if (r->jvm == nullptr) return 0;
    JNIEnv* env = nullptr;
    if (r->jvm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK || env == nullptr) {
        return 0;
    }
    r->msgClass = VJniGlobalClass(env, "com/tamsu/vi/VMsg");
    if (r->msgClass == nullptr) return 0;
    r->postMessage = GetStaticMethodID(env, r->msgClass, "postMessage", "(III)V");
    return r->postMessage != nullptr ? 1 : 0;
}

extern "C" void VMsg_JNI_UnInitEnv() {
    tagVMsgRecord* r = CVMsg::m_hMsg;
    if (r == nullptr) return;
    if (r->jvm != nullptr && r->msgClass != nullptr) {
        JNIEnv* env = nullptr;
        if (r->jvm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) == JNI_OK && env != nullptr) {
            env->DeleteGlobalRef(r->msgClass);
            r->msgClass = nullptr;
        }
    }
    r->jvm = nullptr;
    r->postMessage = nullptr;
}

extern "C" int VMsg_JNI_PostMessage(unsigned int id, unsigned int wParam, int lParam) {
    tagVMsgRecord* r = CVMsg::m_hMsg;
    if (r == nullptr || r->jvm == nullptr) return 0;
    JavaVM* vm = r->jvm;
    JNIEnv* env = nullptr;
    bool attachedHere = false;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK || env == nullptr) {
        if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK || env == nullptr) {
            return 0;
        }
        attachedHere = true;
    }
    int posted = 0;
    if (r->msgClass != nullptr && r->postMessage != nullptr) {
        env->CallStaticVoidMethod(r->msgClass, r->postMessage, static_cast<jint>(id), static_cast<jint>(wParam),
                                  static_cast<jint>(lParam));
        // A Java failure means the message was not queued: say so, and leave no
        // exception pending on a thread that may have no Java frame to take it.
        posted = VJniClearException(env) ? 0 : 1;
    }
    if (attachedHere) vm->DetachCurrentThread();
    return posted;
}

extern "C" JNIEXPORT void JNICALL Java_com_tamsu_vi_VMsg_OnUserCommand(JNIEnv*, jobject, jint id, jint wParam,
                                                                       jint lParam) {
    // Ids travel through Java as signed ints; large ids come back negative.
    unsigned int uid = static_cast<unsigned int>(id);
    if (uid <= CVMsg::kAllMessages) return;
    DispatchVMsgToObservers(uid, static_cast<unsigned int>(wParam), lParam);
}
