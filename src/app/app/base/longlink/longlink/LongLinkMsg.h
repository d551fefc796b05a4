// The long link's message layer: the registry of module handlers, the queue
// of frames waiting to go out, the lists of sent frames that wait for an
// answer, the dispatch of every received frame to its module's handler, and
// the failure notices when the link breaks. Modules never see frames.
//
// The engine calls it from the caller's thread (Add, Register ...) and from
// the link thread (GetWaitMsgs, DispatchMseeage, HandleMessage). The layer's
// own recursive mutex guards its lists and is held while handlers run (on
// the link thread, or the caller's for StopSever and RestartSever), so a
// handler may call the layer again on its own thread. Callers must not hold
// a lock of their own while calling in that a handler could also want.
#ifndef APP_BASE_LONGLINK_LONGLINKMSG_H
#define APP_BASE_LONGLINK_LONGLINKMSG_H

#include "longlink/LongLinkPack.h"
#include "services/longlink/VLongLinkInterface.h"
#include "vos/VMaps.h"
#include "vos/VMutex.h"
#include "vos/VTempl.h"

namespace _tamsu_app {

using _tamsu_framework::_ELongLinkStatus;
using _tamsu_framework::LongLinkHandler;
using _tamsu_vi::_ESOCKETSTATES;
using _tamsu_vi::CVArray;

// One registry record per module.
struct LongLinkMsgQuery {
    int module;
    LongLinkHandler handler;
    int pendingCount;  // messages and push responses queued or awaiting an answer
    void* owner;       // handed back as the handler's first argument
};

// One queued or sent frame.
struct LongLinkMsgItem {
    SocketData data;  // payload of a message or push response; the packed heart; empty for replies
    int module;
    int id;           // the caller's id (0 for hearts and replies)
    int requestId;    // the request id the frame carries
    int protoclType;  // 3, 4, 5, 8, 10 or 11
    int statusCode;   // status byte of reply frames
    int retryCount;   // 1 once a held-back copy was made
};

class CLongLinkMsg {
public:
    CLongLinkMsg();
    ~CLongLinkMsg();
    CLongLinkMsg(const CLongLinkMsg&) = delete;
    CLongLinkMsg& operator=(const CLongLinkMsg&) = delete;

    // 1 when module now has this handler and owner (also when it already
    // had); 0 for a null owner or handler, or another handler of the module
    // (the first registration stays) or memory running out.
    int Register(void* owner, int module, LongLinkHandler handler);
    // Frees the module's record (its items stay until they fail); 1 when
    // there was one.
    int UnRegister(int module);
    // Queues a message (type 5): 0 queued; 1 no data; 2 module not
    // registered; 3 ten of the module pending; 5 the same module and id in a
    // list already; 4 memory ran out. front puts it at the head of the queue.
    int Add(int module, int id, const void* data, int len, int front);
    // Queues the answer (type 11) to push pushId; codes as Add. front puts
    // it second in a non-empty queue.
    int AddPushRes(int module, int id, int pushId, const void* data, int len, int front);
    // Empties out, then: idle 1 puts a numbered heart into out; idle 0 the
    // first queued frame, filed as awaited (messages, numbered), pushed
    // (push responses) or forgotten (replies). 1 when out got a frame.
    int GetWaitMsgs(CVArray<SocketData>& out, int idle);
    // Handles one received frame (see the table in the source); 1 for types
    // 2, 3, 4, 6, 7, 9, 12, else 0.
    int DispatchMseeage(_EProtoclType type, int requestId, int module, int status, const void* data, int len);
    // Event 10: fails everything, 1. Event 14: fails everything, 1 only when
    // anything was queued, awaited or pushed. Others: 0.
    int HandleMessage(_ESOCKETSTATES event);
    // Fails every queued, awaited and pushed item (status 6), holding back
    // one copy of each message not failed before; 1.
    int NotifyAllError();
    // Every handler gets 10 and every list is emptied; 1.
    int StopSever();
    // Every handler gets 11; 1.
    int RestartSever();
    // Drops every item of module without telling its handler; 0 when the
    // module is not registered.
    int Cancel(int module);
    // Moves the held-back copy of (module, id) to the end of the queue; 1
    // when there was one.
    int Reload(int module, int id);
    // Items queued + awaited + pushed, for tests and the time-out rule.
    int GetPendingTotal();
    // The module's pending count, -1 when not registered.
    int GetPendingCount(int module);

private:
    typedef CVArray<LongLinkMsgItem, const LongLinkMsgItem&> ItemList;

    LongLinkMsgQuery* Find(int module);
    int IsExistMsg(int id, int module);
    int GetMessageByReqID(LongLinkMsgItem& out, int requestId, _EProtoclType type);
    int RemoveSendMsg(int requestId, _EProtoclType type);
    int Queue(int module, int id, int requestId, _EProtoclType type, const void* data, int len, int front);
    int QueueReply(_EProtoclType type, int module, int requestId, int status);
    void FailList(ItemList& list, int hold);
    void Broadcast(_ELongLinkStatus status);
    int NextRequestId();

    // Frames waiting to go, sent messages and hearts, sent push responses,
    // failed messages kept for Reload.
    ItemList m_sendList;
    ItemList m_waitList;
    ItemList m_pushList;
    ItemList m_holdList;
    _tamsu_vi::CVMapWordToPtr m_registry;  // module -> LongLinkMsgQuery*
    CLongLinkPack m_pack;
    _tamsu_vi::CVMutex m_mutex;
    int m_nRequestId;  // last request id handed out
};

}  // namespace _tamsu_app

#endif  // APP_BASE_LONGLINK_LONGLINKMSG_H
