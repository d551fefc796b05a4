/*
 * Keeps the registered modules and the queues of outgoing long-link frames, and matches received
 * answers to what was sent. Add and AddPushRes queue into the send list. GetWaitMsgs packs one
 * frame at a time and files sent messages in the wait list and push responses in the push list.
 * DispatchMseeage finds the answered item by request id, drops it and calls the module's handler.
 * A first-try message that is refused or fails is copied to the hold list until Reload.
 * NotifyAllError, StopSever and RestartSever report link events to handlers. One mutex guards the
 * registry and all four lists; Find, IsExistMsg, GetMessageByReqID, RemoveSendMsg, QueueReply,
 * FailList and Broadcast take no lock and run under a caller's.
 */
#include "longlink/LongLinkMsg.h"

#include "vos/VMem.h"

namespace _tamsu_app {

using _tamsu_framework::LONGLINK_STATUS_FAILED;
using _tamsu_framework::LONGLINK_STATUS_OK;
using _tamsu_framework::LONGLINK_STATUS_REFUSED;
using _tamsu_framework::LONGLINK_STATUS_RESTARTED;
using _tamsu_framework::LONGLINK_STATUS_STOPPED;
using _tamsu_vi::CVMutexLock;
using _tamsu_vi::VPOSITION;

namespace {

// A module may have at most this many messages and push responses pending.
constexpr int kMaxPending = 10;
// Request ids run 1 .. 0xFFFF and start again at 1.
constexpr int kLastRequestId = 0xFFFE;

// Messages and push responses count as pending; hearts and replies do not.
bool IsCounted(int type) { return type == PROTOCL_MESSAGE || type == PROTOCL_PUSH_RES; }

// Hearts are skipped, so a heart's request id never matches a message answer. The first match
// wins.
int IndexByRequest(CVArray<LongLinkMsgItem, const LongLinkMsgItem&>& list, int requestId) {
    for (int i = 0; i < list.GetSize(); ++i) {
        if (list[i].requestId == requestId && list[i].protoclType != PROTOCL_HEART) return i;
    }
    return -1;
}

// A handler and its owner, taken out of the registry before a call walk, so
// a handler that unregisters does not pull the record from under the walk.
struct Target {
    void* owner;
    LongLinkHandler handler;
};

}  // namespace

// The counter starts at 0, so the first request id handed out is 1.
CLongLinkMsg::CLongLinkMsg() : m_nRequestId(0) { m_mutex.Create(); }

CLongLinkMsg::~CLongLinkMsg() {
    VPOSITION pos = m_registry.GetStartPosition();
    while (pos != nullptr) {
        unsigned short key;
        void* value;
        m_registry.GetNextAssoc(pos, key, value);
        _tamsu_vi::CVMem::Deallocate(value);
    }
    m_registry.RemoveAll();
}

// Keys are 16-bit, so module 65537 looks up key 1. If key 1 holds module 1, the module compare
// returns null.
LongLinkMsgQuery* CLongLinkMsg::Find(int module) {
    void* value = nullptr;
    if (!m_registry.Lookup(static_cast<unsigned short>(module), value)) return nullptr;
    LongLinkMsgQuery* q = static_cast<LongLinkMsgQuery*>(value);
    return q != nullptr && q->module == module ? q : nullptr;
}

// Registering the same owner, module and handler again returns 1. A different owner or handler, or
// another module on the same 16-bit key, returns 0 and keeps the existing record.
int CLongLinkMsg::Register(void* owner, int module, LongLinkHandler handler) {
    if (owner == nullptr || handler == nullptr) return 0;
    CVMutexLock lock(m_mutex);
    void* value = nullptr;
    if (m_registry.Lookup(static_cast<unsigned short>(module), value) && value != nullptr) {
        LongLinkMsgQuery* q = static_cast<LongLinkMsgQuery*>(value);
        return q->module == module && q->handler == handler && q->owner == owner ? 1 : 0;
    }
    LongLinkMsgQuery* q =
        static_cast<LongLinkMsgQuery*>(_tamsu_vi::CVMem::Allocate(sizeof(LongLinkMsgQuery), __FILE__, __LINE__));
    if (q == nullptr) return 0;
    q->module = module;
    q->handler = handler;
    q->pendingCount = 0;
    q->owner = owner;
    m_registry.SetAt(static_cast<unsigned short>(module), q);
    // The lookup after SetAt confirms the record was stored; otherwise it is freed and the call
    // fails.
    void* check = nullptr;
    if (!m_registry.Lookup(static_cast<unsigned short>(module), check) || check != q) {
        _tamsu_vi::CVMem::Deallocate(q);
        return 0;
    }
    return 1;
}

// Items already queued for the module stay in the lists. FailList later drops them without a
// handler call, and answers to them get status 1.
int CLongLinkMsg::UnRegister(int module) {
    CVMutexLock lock(m_mutex);
    LongLinkMsgQuery* q = Find(module);
    if (q == nullptr) return 0;
    m_registry.RemoveKey(static_cast<unsigned short>(module));
    _tamsu_vi::CVMem::Deallocate(q);
    return 1;
}

// Held messages count too, so an id waiting in the hold list cannot be added again until it is
// reloaded or cancelled.
int CLongLinkMsg::IsExistMsg(int id, int module) {
    ItemList* lists[4] = {&m_sendList, &m_waitList, &m_pushList, &m_holdList};
    for (ItemList* list : lists) {
        for (int i = 0; i < list->GetSize(); ++i) {
            const LongLinkMsgItem& it = (*list)[i];
            if (it.id == id && it.module == module && IsCounted(it.protoclType)) return 1;
        }
    }
    return 0;
}

int CLongLinkMsg::GetMessageByReqID(LongLinkMsgItem& out, int requestId, _EProtoclType type) {
    // Pushes and push-response answers are matched in the push list; every other type is matched
    // in the wait list.
    ItemList& list = (type == PROTOCL_PUSH || type == PROTOCL_PUSH_RES_RES) ? m_pushList : m_waitList;
    int i = IndexByRequest(list, requestId);
    if (i < 0) return 0;
    out = list[i];
    return 1;
}

int CLongLinkMsg::RemoveSendMsg(int requestId, _EProtoclType type) {
    ItemList& list = (type == PROTOCL_PUSH || type == PROTOCL_PUSH_RES_RES) ? m_pushList : m_waitList;
    int i = IndexByRequest(list, requestId);
    if (i < 0) return 0;
    LongLinkMsgQuery* q = Find(list[i].module);
    // The pending count never goes below zero, and only messages and push responses lower it.
    if (q != nullptr && IsCounted(list[i].protoclType) && q->pendingCount > 0) --q->pendingCount;
    list.RemoveAt(i);
    return 1;
}

// Returns 0 when queued, 1 for empty data, 2 for an unregistered module, 3 at ten pending, 5 for a
// duplicate id and 4 when the copy fails.
int CLongLinkMsg::Queue(int module, int id, int requestId, _EProtoclType type, const void* data, int len, int front) {
    if (len < 1 || data == nullptr) return 1;
    CVMutexLock lock(m_mutex);
    LongLinkMsgQuery* q = Find(module);
    if (q == nullptr) return 2;
    if (q->pendingCount >= kMaxPending) return 3;
    if (IsExistMsg(id, module)) return 5;
    LongLinkMsgItem item;
    item.data.SetData(data, len);
    if (item.data.nLen != len) return 4;
    item.module = module;
    item.id = id;
    item.requestId = requestId;
    item.protoclType = type;
    item.statusCode = LONGLINK_CODE_OK;
    item.retryCount = 0;
    int before = m_sendList.GetSize();
    int at = before;
    // With three items queued, a front push response goes to index 1 and a front message to index
    // 0. On an empty list, both are appended.
    if (front && type == PROTOCL_PUSH_RES && before > 0) {
        at = 1;
    } else if (front && type != PROTOCL_PUSH_RES) {
        at = 0;
    }
    if (at == before) {
        m_sendList.Add(item);
    } else {
        m_sendList.InsertAt(at, item);
    }
    if (m_sendList.GetSize() != before + 1) return 4;
    // The list holds its own copy of the bytes: one cut short would block
    // the head of the queue for good.
    if (m_sendList[at].data.nLen != len) {
        m_sendList.RemoveAt(at);
        return 4;
    }
    ++q->pendingCount;
    return 0;
}

int CLongLinkMsg::Add(int module, int id, const void* data, int len, int front) {
    return Queue(module, id, 0, PROTOCL_MESSAGE, data, len, front);
}

int CLongLinkMsg::AddPushRes(int module, int id, int pushId, const void* data, int len, int front) {
    return Queue(module, id, pushId, PROTOCL_PUSH_RES, data, len, front);
}

// Ids run 1 to 0xFFFF. At 0xFFFE the increment returns 0xFFFF and resets the counter to 0, so the
// next id is 1.
int CLongLinkMsg::NextRequestId() {
    int id = ++m_nRequestId;
    if (m_nRequestId > kLastRequestId) m_nRequestId = 0;
    return id;
}

// Puts at most one frame in out and returns 1 when it did. An idle call sends only a heart and
// leaves the send list untouched.
int CLongLinkMsg::GetWaitMsgs(CVArray<SocketData>& out, int idle) {
    out.RemoveAll();
    CVMutexLock lock(m_mutex);
    SocketData frame;
    if (idle) {
        if (!m_pack.PackProtocl(frame, PROTOCL_HEART, nullptr, 0, 0, 0, LONGLINK_CODE_OK)) return 0;
        LongLinkMsgItem heart;
        heart.module = 0;
        heart.id = 0;
        heart.protoclType = PROTOCL_HEART;
        heart.statusCode = 0;
        heart.retryCount = 0;
        heart.data = frame;
        int before = m_waitList.GetSize();
        // The counter is restored on any failure, so a frame that never went out uses no id.
        int saved = m_nRequestId;
        heart.requestId = NextRequestId();
        m_waitList.Add(heart);
        out.Add(frame);
        if (m_waitList.GetSize() != before + 1 || out.GetSize() != 1 || out[0].nLen != frame.nLen) {
            if (m_waitList.GetSize() == before + 1) m_waitList.RemoveAt(before);
            out.RemoveAll();
            m_nRequestId = saved;
            return 0;
        }
        return 1;
    }
    if (m_sendList.GetSize() == 0) return 0;
    LongLinkMsgItem item = m_sendList[0];
    if (item.data.nLen != m_sendList[0].data.nLen) return 0;
    int saved = m_nRequestId;
    // Only messages get a fresh id. Push responses keep the push id given to AddPushRes, and
    // replies keep the received request id.
    if (item.protoclType == PROTOCL_MESSAGE) item.requestId = NextRequestId();
    if (!m_pack.PackProtocl(frame, static_cast<_EProtoclType>(item.protoclType), item.data.pData,
                            static_cast<unsigned short>(item.data.nLen), item.requestId,
                            static_cast<unsigned char>(item.module),
                            static_cast<_ELongLinkStatusCode>(item.statusCode))) {
        m_nRequestId = saved;
        return 0;
    }
    // File the sent item before it leaves the queue, so a reply always finds
    // it; when memory runs out nothing is sent and the queue stays as it was.
    ItemList* filed = item.protoclType == PROTOCL_PUSH_RES  ? &m_pushList
                      : item.protoclType == PROTOCL_MESSAGE ? &m_waitList
                                                            : nullptr;
    // Replies have no list to go to, so they are sent and forgotten.
    if (filed != nullptr) {
        int before = filed->GetSize();
        filed->Add(item);
        if (filed->GetSize() != before + 1 || (*filed)[before].data.nLen != item.data.nLen) {
            if (filed->GetSize() == before + 1) filed->RemoveAt(before);
            m_nRequestId = saved;
            return 0;
        }
    }
    out.Add(frame);
    if (out.GetSize() != 1 || out[0].nLen != frame.nLen) {
        if (filed != nullptr) filed->RemoveAt(filed->GetSize() - 1);
        out.RemoveAll();
        m_nRequestId = saved;
        return 0;
    }
    // The head leaves the send list only after its frame is in out and its copy is filed.
    m_sendList.RemoveAt(0);
    return 1;
}

// Replies go to the head of the send list, ahead of queued messages. They carry no data and do not
// count as pending.
int CLongLinkMsg::QueueReply(_EProtoclType type, int module, int requestId, int status) {
    LongLinkMsgItem reply;
    reply.module = module;
    reply.id = 0;
    reply.requestId = requestId;
    reply.protoclType = type;
    reply.statusCode = status;
    reply.retryCount = 0;
    m_sendList.InsertAt(0, reply);
    return 1;
}

// What each received type does:
//   2  nothing (the engine reads login answers)
//   3  a heart response goes out first
//   4  the first awaited heart is dropped
//   6  with a non-zero status: the awaited message is dropped, handler 9
//   7  acknowledgement (8) goes out first; awaited message dropped; handler 0 or 9
//   9  push acknowledgement (10) goes out first; handler with isPush 1
//   12 the push response is dropped; handler 0 or 9
int CLongLinkMsg::DispatchMseeage(_EProtoclType type, int requestId, int module, int status, const void* data,
                                  int len) {
    CVMutexLock lock(m_mutex);
    switch (type) {
        case PROTOCL_LOGIN_RES:
            return 1;
        case PROTOCL_HEART:
            QueueReply(PROTOCL_HEART_RES, module, requestId, 0);
            return 1;
        case PROTOCL_HEART_RES:
            for (int i = 0; i < m_waitList.GetSize(); ++i) {
                if (m_waitList[i].protoclType == PROTOCL_HEART) {
                    m_waitList.RemoveAt(i);
                    break;
                }
            }
            return 1;
        case PROTOCL_MESSAGE_TMPRES:
            if (status == 0) return 1;
            break;
        case PROTOCL_MESSAGE_RES:
        case PROTOCL_PUSH:
        case PROTOCL_PUSH_RES_RES:
            break;
        default:
            return 0;
    }
    LongLinkMsgQuery* q = Find(module);
    if (type == PROTOCL_MESSAGE_RES) {
        QueueReply(PROTOCL_MESSAGE_RES_ACK, module, requestId, q != nullptr ? 0 : 1);
    } else if (type == PROTOCL_PUSH) {
        QueueReply(PROTOCL_PUSH_TMPRES, module, requestId, q != nullptr ? 0 : 1);
    }
    LongLinkMsgItem sent;
    int matched = GetMessageByReqID(sent, requestId, type);
    // A refused answer to a first-try message keeps a copy with retryCount 1, replacing any held
    // message. Only one message is held at a time, and a message that was already retried is not
    // held again.
    if (matched && status != 0 && sent.protoclType == PROTOCL_MESSAGE && sent.retryCount == 0) {
        m_holdList.RemoveAll();
        sent.retryCount = 1;
        m_holdList.Add(sent);
    }
    // The answered item leaves its list before the handler runs, so a
    // handler that sends its next message sees the freed place.
    if (matched && type != PROTOCL_PUSH) RemoveSendMsg(requestId, type);
    if (q != nullptr) {
        Target t = {q->owner, q->handler};
        _ELongLinkStatus st = status != 0 ? LONGLINK_STATUS_REFUSED : LONGLINK_STATUS_OK;
        if (type == PROTOCL_MESSAGE_TMPRES) st = LONGLINK_STATUS_REFUSED;
        // Data reaches the handler only for message answers and pushes. The id given is the
        // module's own message id when matched, else the received request id.
        const void* d = (type == PROTOCL_MESSAGE_RES || type == PROTOCL_PUSH) ? data : nullptr;
        int n = d != nullptr ? len : 0;
        t.handler(t.owner, st, matched ? sent.id : requestId, d, n, type == PROTOCL_PUSH ? 1 : 0);
    }
    return 1;
}

// The loop is bounded by the size at entry. Each item leaves the list before its handler runs.
// With hold set, first-try messages are copied to the hold list.
void CLongLinkMsg::FailList(ItemList& list, int hold) {
    int n = list.GetSize();
    for (int k = 0; k < n && list.GetSize() > 0; ++k) {
        LongLinkMsgItem item = list[0];
        list.RemoveAt(0);
        LongLinkMsgQuery* q = Find(item.module);
        if (q == nullptr) continue;
        if (IsCounted(item.protoclType) && q->pendingCount > 0) --q->pendingCount;
        if (hold && item.protoclType == PROTOCL_MESSAGE && item.retryCount == 0) {
            item.retryCount = 1;
            m_holdList.Add(item);
        }
        Target t = {q->owner, q->handler};
        t.handler(t.owner, LONGLINK_STATUS_FAILED, item.id, nullptr, 0, 0);
    }
}

int CLongLinkMsg::NotifyAllError() {
    CVMutexLock lock(m_mutex);
    // The hold list is emptied and then refilled from first-try messages in the send and wait
    // lists; push responses are never held.
    m_holdList.RemoveAll();
    FailList(m_sendList, 1);
    FailList(m_waitList, 1);
    FailList(m_pushList, 0);
    return 1;
}

// Event 10 fails everything. Event 14 reports whether anything was pending and then fails
// everything. Any other event returns 0.
int CLongLinkMsg::HandleMessage(_ESOCKETSTATES event) {
    if (event == 10) return NotifyAllError();
    if (event != 14) return 0;
    CVMutexLock lock(m_mutex);
    int pending = (m_sendList.GetSize() + m_waitList.GetSize() + m_pushList.GetSize()) > 0 ? 1 : 0;
    NotifyAllError();
    return pending;
}

// Handlers are gathered first and called afterwards, each with id 0. For STOPPED, every pending
// count is also reset to zero.
void CLongLinkMsg::Broadcast(_ELongLinkStatus status) {
    CVArray<Target, const Target&> targets;
    VPOSITION pos = m_registry.GetStartPosition();
    while (pos != nullptr) {
        unsigned short key;
        void* value;
        m_registry.GetNextAssoc(pos, key, value);
        LongLinkMsgQuery* q = static_cast<LongLinkMsgQuery*>(value);
        if (q == nullptr) continue;
        if (status == LONGLINK_STATUS_STOPPED) q->pendingCount = 0;
        Target t = {q->owner, q->handler};
        targets.Add(t);
    }
    for (int i = 0; i < targets.GetSize(); ++i) targets[i].handler(targets[i].owner, status, 0, nullptr, 0, 0);
}

// Handlers get one STOPPED call each before the lists are emptied, not one FAILED call per item.
int CLongLinkMsg::StopSever() {
    CVMutexLock lock(m_mutex);
    Broadcast(LONGLINK_STATUS_STOPPED);
    m_sendList.RemoveAll();
    m_waitList.RemoveAll();
    m_pushList.RemoveAll();
    m_holdList.RemoveAll();
    return 1;
}

int CLongLinkMsg::RestartSever() {
    CVMutexLock lock(m_mutex);
    Broadcast(LONGLINK_STATUS_RESTARTED);
    return 1;
}

// Each list is walked from its end, so removals do not shift the indexes still to visit. Cancelled
// items get no handler call.
int CLongLinkMsg::Cancel(int module) {
    CVMutexLock lock(m_mutex);
    LongLinkMsgQuery* q = Find(module);
    if (q == nullptr) return 0;
    ItemList* lists[4] = {&m_sendList, &m_waitList, &m_pushList, &m_holdList};
    for (ItemList* list : lists) {
        for (int i = list->GetSize() - 1; i >= 0; --i) {
            if ((*list)[i].module == module) list->RemoveAt(i);
        }
    }
    q->pendingCount = 0;
    return 1;
}

// The held message goes to the end of the send list with retryCount still 1, so a second failure
// does not hold it again. The pending limit is not checked here.
int CLongLinkMsg::Reload(int module, int id) {
    CVMutexLock lock(m_mutex);
    LongLinkMsgQuery* q = Find(module);
    if (q == nullptr) return 0;
    for (int i = 0; i < m_holdList.GetSize(); ++i) {
        if (m_holdList[i].module != module || m_holdList[i].id != id) continue;
        int before = m_sendList.GetSize();
        m_sendList.Add(m_holdList[i]);
        if (m_sendList.GetSize() != before + 1) return 0;
        m_holdList.RemoveAt(i);
        ++q->pendingCount;
        return 1;
    }
    return 0;
}

// The hold list is left out of the total.
int CLongLinkMsg::GetPendingTotal() {
    CVMutexLock lock(m_mutex);
    return m_sendList.GetSize() + m_waitList.GetSize() + m_pushList.GetSize();
}

// Returns -1 for an unregistered module.
int CLongLinkMsg::GetPendingCount(int module) {
    CVMutexLock lock(m_mutex);
    LongLinkMsgQuery* q = Find(module);
    return q != nullptr ? q->pendingCount : -1;
}

}  // namespace _tamsu_app
