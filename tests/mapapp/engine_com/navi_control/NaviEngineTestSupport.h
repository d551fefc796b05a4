// An engine made through CNaviEngineIF::Create with a recording external
// callback, a route-plan server on 127.0.0.1 and the engine's fake clock.
// The callback fetches every announced message from inside itself (unless
// told not to) and keeps it, so tests read the transcript in callback order.
#ifndef VI_TESTS_NAVI_ENGINE_TEST_SUPPORT_H
#define VI_TESTS_NAVI_ENGINE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackAddresses.h"
#include "RouteAnswerWriter.h"
#include "RoutePlanServer.h"
#include "com/http/VServerAddress.h"
#include "navi_control/NaviEngineControl.h"
#include "route_plan/RoutePlanControl.h"
#include "util/NaviFunc.h"

namespace vitest {

// One announced message: what the callback was told and, when fetched, the
// record (owned content released; the text kept as UTF-16).
struct AnnouncedMessage {
    unsigned int id = 0;
    int type = 0;
    int fetched = 0;  // GetMessageContent's answer from inside the callback
    navi::_NE_OutMessage_t record{};
    std::u16string text;                  // type 2
    std::vector<navi::_NE_Pos_t> points;  // type 4
    unsigned int itemCount = 0;           // type 4, sub-kind 12
    int SubKind() const;                  // type 1 operation, type 4 sub-kind
};

class EngineHarness {
public:
    EngineHarness();
    ~EngineHarness();

    // Creates and starts the engine; routes go to the server.
    void Start(bool fetchInCallback = true);
    navi::CNaviEngineControl& Engine() { return *m_pEngine; }
    RoutePlanServer& Server() { return m_server; }

    // Everything announced so far, and waiting for a count of messages.
    std::vector<AnnouncedMessage> Messages();
    bool WaitForCount(size_t count, int ms = 10000);
    // Waits until pred holds on the messages.
    bool WaitFor(const std::function<bool(const std::vector<AnnouncedMessage>&)>& pred, int ms = 10000);
    // Messages after index from, as (type, sub-kind) pairs.
    std::vector<std::pair<int, int>> Pairs(size_t from = 0);
    void Clear();
    // Waits until the engine thread has handled everything posted and no
    // message has been announced for 50 ms.
    void Settle();

    // The fake clock.
    static std::atomic<unsigned int> s_now;
    static unsigned int Now() { return s_now.load(); }

    static navi::_NE_RouteNode_t Node(uint32_t type, double lon, double lat, const char16_t* name = u"A");
    // A one-leg answer of three steps around (116.3, 39.9), with traffic.
    // A road-condition refresh answer (route_traffic=2) carries no shape.
    static std::string ThreeStepAnswer(bool withTraffic, const std::string& digest = "d1", bool withShape = true);
    // Answers route requests with ThreeStepAnswer, refreshes without shape.
    void ServeThreeSteps(bool withTraffic, std::function<std::string()> digest = nullptr);

private:
    static int Callback(void* user, unsigned int id, navi::_NE_OutMessage_Type_Enum type);

    RoutePlanServer m_server;
    navi::CNaviEngineControl* m_pEngine = nullptr;
    bool m_bFetch = true;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<AnnouncedMessage> m_messages;
};

}  // namespace vitest

#endif
