/*
 * Equips each CNaviControl with recording fakes in place of the engine, voice queue and
 * statistics, registers the real memory-cache factory with the COM server, and clears posted
 * messages and queued map requests around every test. Tests drive the controller, feed it engine
 * messages built here, then drain and compare the calls, posts and map requests. MC100 converts
 * GCJ-02 points into map units times 100.
 */
#include "NaviControlTestSupport.h"

#include "BridgeTestSupport.h"
#include "core/VComServer.h"
#include "core/VCommonMemCacheInterface.h"
#include "util/CoordTransform.h"

namespace navitest {

using _tamsu_framework::CVComServer;
using _tamsu_vi::CVString;

// The bridge and message capture must be ready first; leftover map requests and posts are cleared
// only after the controller is equipped.
void NaviControlFixture::SetUp() {
    ASSERT_TRUE(bridgetest::LoadBridge());
    ASSERT_TRUE(messages.Started());
    CVComServer::InitComServer();
    CVComServer::ComRegist(CVString(_tamsu_framework::kCommonMemCacheClsid),
                           _tamsu_framework::IVCommonMemCacheFactory::CreateInstance);
    control.reset(new CNaviControl);
    Equip(*control);
    CVNaviGlobalMan::TakeRequests();
    vitest::PostedMessages::Clear();
}

// The engine maker stores the config on the fake and counts; the voice maker records the path, as
// <null> for null, and returns null while failVoice is set; the release functions do nothing since
// the fakes are fixture members.
void NaviControlFixture::Equip(CNaviControl& c) {
    c.SetEngineMaker(
        [this](const navi::_NE_Config_t& config) -> navi::CNaviEngineIF* {
            engine.SetConfig(config);
            ++enginesMade;
            return &engine;
        },
        [](navi::CNaviEngineIF*) {});
    c.SetVoiceMaker(
        [this](const char* path) -> CVoiceIF* {
            voicePath = path != nullptr ? path : "<null>";
            return failVoice ? nullptr : &voice;
        },
        [](CVoiceIF*) {});
    c.SetStatisticsGetter([this] { return &statistics; });
    // Each released message type is recorded before its content is freed.
    c.SetMessageReleaser([this](navi::_NE_OutMessage_t& message) {
        released.push_back(message.enType);
        navi::CNaviEngineIF::ReleaseMessageContent(message);
    });
}

void NaviControlFixture::TearDown() {
    // The controller goes first, so whatever its destruction leaves queued is cleared with the
    // rest before the COM server shuts down.
    control.reset();
    CVNaviGlobalMan::TakeRequests();
    vitest::PostedMessages::Clear();
    CVComServer::UnitComServer();
}

void NaviControlFixture::InitControl() {
    ASSERT_EQ(1, control->Init("/res"));
    // Drops what Init did so a test compares only its own calls.
    engine.TakeCalls();
    voice.TakeCalls();
    statistics.TakeCalls();
    MapOps();
}

std::vector<vitest::PostedMessage> NaviControlFixture::Posts() { return messages.Drain(30); }

std::vector<unsigned int> NaviControlFixture::MapOps() {
    std::vector<unsigned int> ops;
    for (const NaviMapRequest& r : CVNaviGlobalMan::TakeRequests()) {
        // Every map request must carry id 7001; only the wParams are returned.
        EXPECT_EQ(7001u, r.id);
        ops.push_back(r.wParam);
    }
    return ops;
}

navi::_NE_OutMessage_t NaviControlFixture::RouteShape(int mode, const std::vector<navi::_NE_Pos_t>& points) {
    navi::_NE_OutMessage_t m = vitest::FakeNaviEngine::Message(navi::NE_OutMessage_Type_MapRefresh);
    m.uContent.stMapRefresh.enKind = navi::NE_MapRefresh_Route;
    m.uContent.stMapRefresh.pPos = vitest::FakeNaviEngine::OwnedPositions(points);
    m.uContent.stMapRefresh.unPosCnt = static_cast<uint32_t>(points.size());
    m.uContent.stMapRefresh.enPlanMode = mode;
    return m;
}

navi::_NE_OutMessage_t NaviControlFixture::PointRefresh(int kind, navi::_NE_Pos_t point) {
    navi::_NE_OutMessage_t m = vitest::FakeNaviEngine::Message(navi::NE_OutMessage_Type_MapRefresh);
    m.uContent.stMapRefresh.enKind = kind;
    m.uContent.stMapRefresh.pPos = vitest::FakeNaviEngine::OwnedPositions({point});
    m.uContent.stMapRefresh.unPosCnt = 1;
    return m;
}

navi::_NE_OutMessage_t NaviControlFixture::SyncDone(int operation) {
    navi::_NE_OutMessage_t m = vitest::FakeNaviEngine::Message(navi::NE_OutMessage_Type_SyncCallResult);
    m.uContent.stSyncCall.enOpera = operation;
    return m;
}

navi::_NE_Pos_t NaviControlFixture::MC100(navi::_NE_Pos_t ll) {
    navi::_NE_Pos_t mc{0, 0};
    EXPECT_EQ(0, coordtrans("gcj02ll", "kq09mc", ll.x, ll.y, mc.x, mc.y));
    // Scaled by 100, so map x 12950000 becomes 1295000000.
    return navi::_NE_Pos_t{mc.x * 100, mc.y * 100};
}

}  // namespace navitest
