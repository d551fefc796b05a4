// The navigation engine's control: everything that changes the route or the
// guidance state reaches the engine thread as an in-message through this
// queue. This part holds the queue and its posting rule; the thread and the
// handlers build on it.
#ifndef NAVI_NAVI_CONTROL_NAVIENGINECONTROL_H
#define NAVI_NAVI_CONTROL_NAVIENGINECONTROL_H

#include <cstddef>
#include <cstdint>

#include "navi_control/NDeque.h"
#include "util/NEvent.h"
#include "util/NMutex.h"

namespace navi {

// One in-message: type 1 to 9, the calc id of type 2, and a payload whose
// content depends on the type (unused bytes zero). Type 7 carries a location
// result whose first word is its flag word; type 8 a route-plan result.
struct _Navi_Message_t {
    uint32_t unType;
    uint32_t unCalcID;
    uint8_t aucPayload[312];
};
static_assert(sizeof(_Navi_Message_t) == 320, "in-message is 320 bytes");

class CNaviEngineControl {
public:
    CNaviEngineControl();
    ~CNaviEngineControl() = default;
    CNaviEngineControl(const CNaviEngineControl&) = delete;
    CNaviEngineControl& operator=(const CNaviEngineControl&) = delete;

    // Creates the queue's mutex; 1, or 0 when that fails.
    int InitMessageQueue();
    // Queues a copy and wakes the engine thread; any thread. A location
    // result (type 7) first drops the unflagged location results at the head
    // of the queue. 1, or 2 for type 0, before InitMessageQueue or when the
    // queue cannot grow.
    int PostMessage(const _Navi_Message_t& message);
    // Takes the oldest in-message; false when none.
    bool PopMessage(_Navi_Message_t& message);
    // Waits for a posted message at most ms milliseconds (-1: no limit):
    // CNEvent's result.
    int WaitForMessage(int ms) { return m_evWake.Wait(ms); }

private:
    CNMutex m_mtxMessageDeque;  // "NaviEngineMessageDeque"
    CNDeque<_Navi_Message_t> m_dqMessage;
    CNEvent m_evWake;
};

}  // namespace navi

#endif  // NAVI_NAVI_CONTROL_NAVIENGINECONTROL_H
