// The map engine's message hub. A message is an id, a wParam and an lParam.
// Observers register for single ids or for every id. SendMessage delivers at
// once on the caller's thread; PostMessage hands the message to the Java class
// com/tamsu/vi/VMsg, which hands it back later through the native
// OnUserCommand, so posted messages reach their observers on a Java thread
// whatever thread posted them.
//
// Ids 0 to 16 are reserved: 16 stands for "every message" in registrations,
// and no message below 17 is ever delivered or posted; 17 is the timer
// message. The hub exists between CVMsg::GlobalInit and GlobalUnInit, which the
// base layer's start-up (CVVos) runs.
#ifndef VI_VOS_VMSG_H
#define VI_VOS_VMSG_H

#include <cstdint>

namespace _tamsu_vi {

// What every message observer implements.
class CVMsgObserver {
public:
    virtual ~CVMsgObserver() {}
    // One message this observer registered for. A non-zero answer stops the
    // delivery of this message to the observers after it.
    virtual int Update(unsigned int id, unsigned int wParam, int lParam) = 0;
};

// One registration: an observer and its id (16: every message).
struct _VMsgCmdIDObserverPair_t {
    CVMsgObserver* observer;
    unsigned int id;
};
static_assert(sizeof(void*) != 4 || sizeof(_VMsgCmdIDObserverPair_t) == 8,
              "a registration is two words on 32-bit targets");

struct tagVMsgRecord;

class CVMsg {
public:
    // Ids below this are never delivered; this id in a registration means
    // every message.
    static const unsigned int kAllMessages = 16;

    // Makes the message record and binds the Java class. 1 also when already
    // started; 0 (and nothing made) when Java cannot be bound.
    static int GlobalInit();
    // Releases the Java binding and frees the record.
    static void GlobalUnInit();

    // Registers o for id (> 16). 0 for a null o, a reserved id, before start,
    // or when o already has this id or every message.
    static int AttachMsgObserver(unsigned int id, CVMsgObserver* o);
    // Replaces every registration of o by one for every message, at the end
    // of the list. 0 for a null o or before start.
    static int AttachAllMsgsObserver(CVMsgObserver* o);
    // Removes o's first registration for id (an every-message registration is
    // not touched). 1 when one was removed.
    static int DetachMsgObserver(unsigned int id, CVMsgObserver* o);
    // Removes every registration of o; 1 when at least one was removed.
    static int DetachAllMsgsObserver(CVMsgObserver* o);
    // Removes every registration; 0 before start.
    static int RemoveAllMsgObserver();

    // Delivers at once on this thread. 0 for a reserved id; otherwise 1 when
    // an observer was called.
    static int SendMessage(unsigned int id, unsigned int wParam, int lParam);
    // Hands the message to Java for later delivery; any thread may post.
    // 1 when Java took it; 0 before start, for a reserved id or when Java
    // cannot be reached (the message is then lost).
    static int PostMessage(unsigned int id, unsigned int wParam, int lParam);

    static tagVMsgRecord* m_hMsg;  // the message record, null when stopped
};

}  // namespace _tamsu_vi

extern "C" {
// Calls, in registration order, every observer registered for id or for every
// message, until one answers non-zero. 1 when at least one was called.
int DispatchVMsgToObservers(unsigned int id, unsigned int wParam, int lParam);
// Binds com/tamsu/vi/VMsg and its static postMessage(III)V. 1 or 0.
int VMsg_JNI_InitEnv();
// Drops the Java binding.
void VMsg_JNI_UnInitEnv();
// Calls VMsg.postMessage; 1 when the Java method ran without failing.
int VMsg_JNI_PostMessage(unsigned int id, unsigned int wParam, int lParam);
}

#endif  // VI_VOS_VMSG_H
