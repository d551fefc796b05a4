// The message hub: registrations and delivery. The Java binding that carries
// posted messages lives in android/VMsgJni.cpp.
#include "vos/VMsg.h"

#include <new>

#include "VMsgRecord.h"
#include "vos/VException.h"
#include "vos/VMem.h"

namespace _tamsu_vi {

// The hub's only record. It is null before GlobalInit and after GlobalUnInit.
tagVMsgRecord* CVMsg::m_hMsg = nullptr;

namespace {

const char kModule[] = "vi/vos/vsi/VMsg";

// Holds the record's list mutex for a scope.
class ListLock {
public:
    explicit ListLock(tagVMsgRecord* r) : m_r(r) { m_r->mutex.Lock(); }
    ~ListLock() { m_r->mutex.Unlock(); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

private:
    tagVMsgRecord* m_r;
};

// Removes registration i and tells every running dispatch about it.
void RemovePair(tagVMsgRecord* r, int i) {
    r->observers.RemoveAt(i);
    for (tagVMsgDispatchCursor* c = r->cursors; c != nullptr; c = c->outer) {
        if (i < c->next) --c->next;
        if (i < c->end) --c->end;
    }
}

// Walks backwards so each removal shifts only entries already checked. Returns 1 if any were
// removed.
int RemovePairsOf(tagVMsgRecord* r, CVMsgObserver* o) {
    int removed = 0;
    for (int i = r->observers.GetSize() - 1; i >= 0; --i) {
        if (r->observers[i].observer == o) {
            RemovePair(r, i);
            removed = 1;
        }
    }
    return removed;
}

// Success is judged by the list growing by one, since Add reports nothing.
int Append(tagVMsgRecord* r, CVMsgObserver* o, unsigned int id) {
    int before = r->observers.GetSize();
    _VMsgCmdIDObserverPair_t pair = {o, id};
    r->observers.Add(pair);
    return r->observers.GetSize() == before + 1 ? 1 : 0;
}

}  // namespace

// A second call does nothing and returns 1. If the Java binding fails, everything done so far is
// undone and 0 is returned.
int CVMsg::GlobalInit() {
    if (m_hMsg != nullptr) return 1;
    void* block = CVMem::Allocate(sizeof(tagVMsgRecord), __FILE__, __LINE__);
    if (block == nullptr) return 0;
    tagVMsgRecord* r = ::new (block) tagVMsgRecord;
    r->mutex.Create(VTEXT("VMsgMutex"));
    m_hMsg = r;
    if (!VMsg_JNI_InitEnv()) {
        GlobalUnInit();
        return 0;
    }
    return 1;
}

void CVMsg::GlobalUnInit() {
    VMsg_JNI_UnInitEnv();
    tagVMsgRecord* r = m_hMsg;
    if (r == nullptr) return;
    m_hMsg = nullptr;
    r->~tagVMsgRecord();
    CVMem::Deallocate(r);
}

int CVMsg::AttachMsgObserver(unsigned int id, CVMsgObserver* o) {
    tagVMsgRecord* r = m_hMsg;
    // Ids at or below kAllMessages are reserved. An observer already registered for this id, or
    // for all messages, is refused.
    if (o == nullptr || id <= kAllMessages || r == nullptr) return 0;
    ListLock lock(r);
    for (int i = 0; i < r->observers.GetSize(); ++i) {
        const _VMsgCmdIDObserverPair_t& p = r->observers[i];
        if (p.observer == o && (p.id == id || p.id == kAllMessages)) return 0;
    }
    return Append(r, o, id);
}

int CVMsg::AttachAllMsgsObserver(CVMsgObserver* o) {
    tagVMsgRecord* r = m_hMsg;
    if (o == nullptr || r == nullptr) return 0;
    ListLock lock(r);
    // The observer's specific registrations give way to a single catch-all.
    RemovePairsOf(r, o);
    return Append(r, o, kAllMessages);
}

int CVMsg::DetachMsgObserver(unsigned int id, CVMsgObserver* o) {
    tagVMsgRecord* r = m_hMsg;
    if (o == nullptr || id <= kAllMessages || r == nullptr) return 0;
    ListLock lock(r);
    for (int i = 0; i < r->observers.GetSize(); ++i) {
        const _VMsgCmdIDObserverPair_t& p = r->observers[i];
        if (p.observer == o && p.id == id) {
            RemovePair(r, i);
            return 1;
        }
    }
    return 0;
}

int CVMsg::DetachAllMsgsObserver(CVMsgObserver* o) {
    tagVMsgRecord* r = m_hMsg;
    if (o == nullptr || r == nullptr) return 0;
    ListLock lock(r);
    return RemovePairsOf(r, o);
}

int CVMsg::RemoveAllMsgObserver() {
    tagVMsgRecord* r = m_hMsg;
    if (r == nullptr) return 0;
    ListLock lock(r);
    r->observers.RemoveAll();
    // Zeroing every cursor ends the running dispatches at their next loop test.
    for (tagVMsgDispatchCursor* c = r->cursors; c != nullptr; c = c->outer) c->next = c->end = 0;
    return 1;
}

int CVMsg::SendMessage(unsigned int id, unsigned int wParam, int lParam) {
    if (id <= kAllMessages) return 0;
    return DispatchVMsgToObservers(id, wParam, lParam);
}

int CVMsg::PostMessage(unsigned int id, unsigned int wParam, int lParam) {
    if (m_hMsg == nullptr) {
        CVException::SetLastError("Error: not initialized", kModule, __FILE__, __LINE__);
        return 0;
    }
    if (id <= kAllMessages) {
        CVException::SetLastError("Error: invalid paramters", kModule, __FILE__, __LINE__);
        return 0;
    }
    return VMsg_JNI_PostMessage(id, wParam, lParam);
}

}  // namespace _tamsu_vi

using namespace _tamsu_vi;

// Returns 1 if any observer matched. An observer returning nonzero stops delivery to the rest. The
// mutex is recursive and stays held during Update, so an observer can attach, detach or send from
// inside it.
extern "C" int DispatchVMsgToObservers(unsigned int id, unsigned int wParam, int lParam) {
    tagVMsgRecord* r = CVMsg::m_hMsg;
    if (id <= CVMsg::kAllMessages || r == nullptr) return 0;
    ListLock lock(r);
    // The live list is walked, not a copy: an observer that detaches itself or
    // others (and may then be freed) is never called afterwards.
    tagVMsgDispatchCursor cursor = {0, r->observers.GetSize(), r->cursors};
    r->cursors = &cursor;
    int called = 0;
    while (cursor.next < cursor.end && cursor.next < r->observers.GetSize()) {
        _VMsgCmdIDObserverPair_t pair = r->observers[cursor.next];
        ++cursor.next;
        if (pair.observer == nullptr || (pair.id != id && pair.id != CVMsg::kAllMessages)) continue;
        called = 1;
        if (pair.observer->Update(id, wParam, lParam) != 0) break;
    }
    // Pops this dispatch off the cursor stack.
    r->cursors = cursor.outer;
    return called;
}
