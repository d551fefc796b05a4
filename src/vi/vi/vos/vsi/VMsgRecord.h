// The message hub's record, shared by the hub and its Java binding.
#ifndef VI_VOS_VSI_VMSGRECORD_H
#define VI_VOS_VSI_VMSGRECORD_H

#include <jni.h>

#include "vos/VMsg.h"
#include "vos/VMutex.h"
#include "vos/VTempl.h"

namespace _tamsu_vi {

// Where a running dispatch stands in the observer list: the index of the next
// registration to look at and the end of the registrations that were there
// when the message arrived. Registrations removed while the dispatch runs move
// both back, so no observer is skipped or called twice; registrations added
// while it runs lie beyond the end and do not get this message. Dispatches
// nest (an observer may send a message), so they form a stack.
struct tagVMsgDispatchCursor {
    int next;
    int end;
    tagVMsgDispatchCursor* outer;
};

struct tagVMsgRecord {
    CVArray<_VMsgCmdIDObserverPair_t> observers;  // in registration order
    CVMutex mutex;                                // guards observers and cursors
    JavaVM* jvm;                                  // the VM that posted messages go through
    jmethodID postMessage;                        // static VMsg.postMessage(III)V
    jclass msgClass;                              // global reference to com/tamsu/vi/VMsg
    tagVMsgDispatchCursor* cursors;               // innermost running dispatch, or null

    tagVMsgRecord() : jvm(nullptr), postMessage(nullptr), msgClass(nullptr), cursors(nullptr) {}
};

}  // namespace _tamsu_vi

#endif  // VI_VOS_VSI_VMSGRECORD_H
