// Delivery of engine messages to the Java application.
#include "VJniMsgObserver.h"

#include "JNIEngine.h"
#include "vos/JVMContainer.h"

int CVJniMsgObserver::Update(unsigned int id, unsigned int wParam, int lParam) {
    if (!g_gpsrun) return 0;
    JavaVM* vm = _tamsu_vi::JVMContainer::GetJVM();
    JNIEnv* env = nullptr;
    // Messages are delivered on Java threads; a thread without an environment
    // gets nothing rather than an attachment it would never lose.
    if (vm == nullptr || vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK || env == nullptr) {
        return 0;
    }
    // The class is looked up for every message, so a class loader that the
    // application replaced is followed; the reference lives for this call only.
    clsAppEngine = env->FindClass(kAppEngineClass);
    if (clsAppEngine == nullptr) {
        env->ExceptionClear();
        return 0;
    }
    AppEngine_dispachMsgFunc = env->GetStaticMethodID(clsAppEngine, "despatchMessage", "(III)V");
    if (AppEngine_dispachMsgFunc != nullptr) {
        env->CallStaticVoidMethod(clsAppEngine, AppEngine_dispachMsgFunc, static_cast<jint>(id),
                                  static_cast<jint>(wParam), static_cast<jint>(lParam));
    }
    // A throwing receiver must not stop the delivery of later messages.
    if (env->ExceptionCheck()) env->ExceptionClear();
    env->DeleteLocalRef(clsAppEngine);
    return 0;
}
