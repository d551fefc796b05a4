// What the navigation controller's tests share: a controller whose engine,
// voice queue and statistics collector are recording stand-ins, the memory
// cache registered as engine start-up registers it, the UI messages read from
// the Java queue and the map operations taken from the manager's record.
#ifndef VI_TESTS_MAPAPP_JNI_NAVICONTROLTESTSUPPORT_H
#define VI_TESTS_MAPAPP_JNI_NAVICONTROLTESTSUPPORT_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeNaviEngine.h"
#include "NaviBridgeDoubles.h"
#include "NaviControl.h"
#include "PostedMessages.h"
#include "VNaviGlobalMan.h"

namespace navitest {

class NaviControlFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Puts the fixture's stand-ins into c as into the fixture's own
    // controller (before c's Init).
    void Equip(CNaviControl& c);
    // Init("/res") with the stand-ins; the calls it made are dropped.
    void InitControl();
    // The UI messages posted since the last call, in order.
    std::vector<vitest::PostedMessage> Posts();
    // The map operations (sub-operations of 7001) asked since the last call.
    std::vector<unsigned int> MapOps();
    // Announces message through the configuration's callback.
    unsigned int Announce(const navi::_NE_OutMessage_t& message, bool fromEngineThread = true) {
        return engine.Announce(message, fromEngineThread);
    }
    // A route-shape refresh of mode over points (GCJ-02).
    static navi::_NE_OutMessage_t RouteShape(int mode, const std::vector<navi::_NE_Pos_t>& points);
    // A refresh of kind with one position.
    static navi::_NE_OutMessage_t PointRefresh(int kind, navi::_NE_Pos_t point);
    // A synchronous-operation report.
    static navi::_NE_OutMessage_t SyncDone(int operation);
    // GCJ-02 to map units x 100 by the engine's transform.
    static navi::_NE_Pos_t MC100(navi::_NE_Pos_t ll);

    vitest::PostedMessages messages;
    vitest::FakeNaviEngine engine;
    vitest::RecordingVoice voice;
    vitest::RecordingNaviStatistics statistics;
    // Out-message types given back through the controller, in order.
    std::vector<int> released;
    std::string voicePath;
    int enginesMade = 0;
    bool failVoice = false;
    std::unique_ptr<CNaviControl> control;
};

}  // namespace navitest

#endif  // VI_TESTS_MAPAPP_JNI_NAVICONTROLTESTSUPPORT_H
