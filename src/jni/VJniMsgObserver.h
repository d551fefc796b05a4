// The application bridge's message observer: once engine start-up attaches
// it for every message, it hands each engine message to the Java method
// AppEngine.despatchMessage(int, int, int), the application's one receiver.
// It runs on whichever Java thread delivers messages and never attaches a
// thread to the VM itself.
#ifndef JNI_VJNIMSGOBSERVER_H
#define JNI_VJNIMSGOBSERVER_H

#include "vos/VMsg.h"

class CVJniMsgObserver : public _tamsu_vi::CVMsgObserver {
public:
    ~CVJniMsgObserver() override = default;
    // Forwards (id, wParam, lParam) to Java while the engine runs; nothing on
    // a thread without a Java environment or when AppEngine cannot be found.
    // Always 0, so the observers after it still receive the message.
    int Update(unsigned int id, unsigned int wParam, int lParam) override;
};

#endif  // JNI_VJNIMSGOBSERVER_H
