// Network-state change notification. Java's VDeviceAPI calls the native
// onNetworkStateChanged when connectivity changes; the process-wide
// CVNetStateObservable then calls every registered observer, newest first.
// CVUtilsNetwork::SetNetworkChangedCallback registers the engine's callbacks;
// they stay registered for the life of the process.
#ifndef VI_VOS_VNETSTATEOBSERVABLE_H
#define VI_VOS_VNETSTATEOBSERVABLE_H

#include "vos/VMutex.h"

class CVObserver {
public:
    virtual void update() = 0;
    virtual ~CVObserver() {}
};

// A singly linked list of observers; new ones go to the front.
class CVObservable {
public:
    CVObservable();
    CVObservable(const CVObservable&) = delete;
    CVObservable& operator=(const CVObservable&) = delete;

    // Puts o at the front of the list.
    virtual void addObserver(CVObserver* o);
    // Removes the first entry holding o; the observer itself is not freed.
    virtual void deleteObserver(CVObserver* o);
    // Calls update of every observer, from the front (newest first).
    virtual void notifyObservers();
    virtual ~CVObservable();

private:
    struct Node {
        CVObserver* observer;
        Node* next;
    };
    Node* m_pHead;               // newest observer first
    _tamsu_vi::CVMutex m_mutex;  // guards the list; recursive, so update may register
};

// Holds one engine callback; update logs and calls it.
class CVNetStateObserver : public CVObserver {
public:
    explicit CVNetStateObserver(void (*callback)());
    void update() override;

private:
    void (*m_pfnCallback)();  // the engine's callback, may be null
};

// The process's one network-state observable.
class CVNetStateObservable : public CVObservable {
public:
    // The instance, made on first call.
    static CVNetStateObservable* getInstance();

private:
    CVNetStateObservable() {}
};

#endif  // VI_VOS_VNETSTATEOBSERVABLE_H
