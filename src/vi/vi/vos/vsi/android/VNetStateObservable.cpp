// Network-state observers and the native that Java calls on a change.
#include "vos/VNetStateObservable.h"

#include <android/log.h>
#include <jni.h>

#include <new>

namespace {
const char kTag[] = "CVUtilsTelephony";
}

// The mutex is made unnamed at construction, so observers can be added at once.
CVObservable::CVObservable() : m_pHead(nullptr) { m_mutex.Create(nullptr); }

CVObservable::~CVObservable() {
    while (m_pHead != nullptr) {
        Node* next = m_pHead->next;
        delete m_pHead;
        m_pHead = next;
    }
}

// Pushes at the front, so observers are notified newest first. The same observer added twice is
// notified twice, and a failed allocation drops it silently.
void CVObservable::addObserver(CVObserver* o) {
    if (o == nullptr) return;
    Node* node = new (std::nothrow) Node{o, nullptr};
    if (node == nullptr) return;
    m_mutex.Lock();
    node->next = m_pHead;
    m_pHead = node;
    m_mutex.Unlock();
}

// Removes only the newest entry for o; an absent o changes nothing.
void CVObservable::deleteObserver(CVObserver* o) {
    m_mutex.Lock();
    for (Node** link = &m_pHead; *link != nullptr; link = &(*link)->next) {
        if ((*link)->observer == o) {
            Node* gone = *link;
            *link = gone->next;
            delete gone;
            break;
        }
    }
    m_mutex.Unlock();
}

void CVObservable::notifyObservers() {
    m_mutex.Lock();
    // The mutex is held across every update, and updates run on the calling thread.
    for (Node* n = m_pHead; n != nullptr;) {
        Node* next = n->next;  // update may remove its own entry
        n->observer->update();
        n = next;
    }
    m_mutex.Unlock();
}

CVNetStateObserver::CVNetStateObserver(void (*callback)()) : m_pfnCallback(callback) {}

void CVNetStateObserver::update() {
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "update");
    if (m_pfnCallback != nullptr) m_pfnCallback();
}

CVNetStateObservable* CVNetStateObservable::getInstance() {
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "getInstance");
    // Lives to the end of the process, like the callbacks registered on it.
    static CVNetStateObservable* instance = new CVNetStateObservable;
    return instance;
}

// Java's network-change callback; every registered observer's update runs on this Java thread.
extern "C" JNIEXPORT void JNICALL Java_com_tamsu_vi_VDeviceAPI_onNetworkStateChanged(JNIEnv*, jobject) {
    CVNetStateObservable::getInstance()->notifyObservers();
}
