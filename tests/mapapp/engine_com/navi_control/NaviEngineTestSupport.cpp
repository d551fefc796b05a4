/*
 * Runs the navigation engine under test and records what it announces. EngineHarness points the
 * base clock at EngineHarness::Now, starts a loopback server, and creates and starts the engine
 * with Callback as its out-message sink. Callback appends each message to a mutex-guarded list,
 * which tests read through Messages, Pairs, WaitFor and Settle. When fetching is on, each
 * message's content is copied out and the engine's buffers are released. ServeThreeSteps and
 * ThreeStepAnswer make the server answer route requests with one fixed leg of three steps.
 */
#include "NaviEngineTestSupport.h"

namespace vitest {

// Shared by all harnesses; each constructor puts it back to 1000, so every test starts from the
// same clock reading.
std::atomic<unsigned int> EngineHarness::s_now{1000};

// Gives Pairs a second key: the sync-call operation for type 1, the refresh kind for type 4, and 0
// for other types.
int AnnouncedMessage::SubKind() const {
    if (type == 1) return record.uContent.stSyncCall.enOpera;
    if (type == 4) return record.uContent.stMapRefresh.enKind;
    return 0;
}

EngineHarness::EngineHarness() {
    s_now.store(1000);
    V_SetTickCountSource(&EngineHarness::Now);
}

// The engine is stopped and released before the server stops and before the tick source is
// cleared.
EngineHarness::~EngineHarness() {
    if (m_pEngine != nullptr) {
        m_pEngine->Stop();
        navi::CNaviEngineIF::Release(m_pEngine);
    }
    m_server.Stop();
    _tamsu_vi::CVServerAddress::ResetAll();
    V_SetTickCountSource(nullptr);
}

void EngineHarness::Start(bool fetchInCallback) {
    m_bFetch = fetchInCallback;
    // A failed ASSERT returns from Start early and leaves m_pEngine null, which the destructor
    // checks.
    ASSERT_TRUE(m_server.Start());
    ASSERT_TRUE(UseLoopbackServer(m_server.Server()));
    navi::_NE_Config_t config;
    // Zeroing first leaves every field not set below at 0.
    std::memset(&config, 0, sizeof(config));
    std::strcpy(config.szPhoneInfo, "cuid=1");
    config.unRoadConditionInterval = 180000;
    config.enPixelFormat = static_cast<navi::_NE_Pixel_Format_Enum>(2);
    config.nGeoLocationOption = 1;
    config.enSoundMode = static_cast<navi::_NE_SoundMode_Enum>(1);
    config.nVehicleJumpThreshold = 4000;
    config.pfnOutMessage = &EngineHarness::Callback;
    config.pUserData = this;
    navi::CNaviEngineIF* engine = navi::CNaviEngineIF::Create(config);
    ASSERT_NE(nullptr, engine);
    m_pEngine = static_cast<navi::CNaviEngineControl*>(engine);
    m_pEngine->m_unWakeWaitMs = 50;
    m_pEngine->m_unReRouteSpacingMs = 0;
    m_pEngine->m_unIdlePollMs = 1;
    m_pEngine->RoutePlan().SetTimeOut(5000);
    ASSERT_EQ(1, m_pEngine->Start());
}

// user is the harness that Start passed as pUserData.
int EngineHarness::Callback(void* user, unsigned int id, navi::_NE_OutMessage_Type_Enum type) {
    EngineHarness* self = static_cast<EngineHarness*>(user);
    AnnouncedMessage m;
    m.id = id;
    m.type = type;
    if (self->m_bFetch) {
        m.fetched = self->m_pEngine->GetMessageContent(id, m.record);
        if (m.fetched == 1) {
            if (type == 2 && m.record.uContent.stSound.pText != nullptr) {
                const uint16_t* t = m.record.uContent.stSound.pText;
                // Trailing zero units are trimmed, so a length of 6 that ends in one 0 leaves 5
                // characters.
                m.text.assign(reinterpret_cast<const char16_t*>(t), m.record.uContent.stSound.unTextLen);
                while (!m.text.empty() && m.text.back() == 0) m.text.pop_back();
            }
            if (type == 4) {
                const navi::_NE_MapRefresh_t& r = m.record.uContent.stMapRefresh;
                for (unsigned i = 0; i < r.unPosCnt; ++i) m.points.push_back(r.pPos[i]);
                m.itemCount = r.unItemCnt;
            }
            // The engine's buffers are released through a copy, so m.record keeps its plain
            // fields. The released pointers are then nulled so no stored message refers to them.
            navi::_NE_OutMessage_t copy = m.record;
            navi::CNaviEngineIF::ReleaseMessageContent(copy);
            // Keep the plain words; the pointers are gone.
            if (type == 2) m.record.uContent.stSound.pText = nullptr;
            if (type == 4) {
                m.record.uContent.stMapRefresh.pPos = nullptr;
                m.record.uContent.stMapRefresh.pItems = nullptr;
            }
            if (type == 6) m.record.uContent.stRouteResult.pCandidates = nullptr;
        }
    }
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_messages.push_back(m);
    }
    // Wakes any WaitFor caller, which then re-checks its predicate under the lock.
    self->m_cond.notify_all();
    return 0;
}

std::vector<AnnouncedMessage> EngineHarness::Messages() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

bool EngineHarness::WaitForCount(size_t count, int ms) {
    return WaitFor([count](const std::vector<AnnouncedMessage>& m) { return m.size() >= count; }, ms);
}

bool EngineHarness::WaitFor(const std::function<bool(const std::vector<AnnouncedMessage>&)>& pred, int ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns the predicate's last value, so it gives false if the timeout passes first.
    return m_cond.wait_for(lock, std::chrono::milliseconds(ms), [&] { return pred(m_messages); });
}

std::vector<std::pair<int, int>> EngineHarness::Pairs(size_t from) {
    std::vector<std::pair<int, int>> out;
    std::vector<AnnouncedMessage> all = Messages();
    for (size_t i = from; i < all.size(); ++i) out.emplace_back(all[i].type, all[i].SubKind());
    return out;
}

void EngineHarness::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
}

void EngineHarness::Settle() {
    // The engine thread idle twice in a row 20 ms apart, then 50 ms quiet:
    // whatever was posted has been handled and announced.
    int idle = 0;
    // Two idle samples in a row are needed, and a busy sample resets the count. The loop gives up
    // after 1000 rounds, about 20 s.
    for (int i = 0; i < 1000 && idle < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        idle = m_pEngine != nullptr && m_pEngine->IsBusy() ? 0 : idle + 1;
    }
    size_t before = Messages().size();
    // Returns once the count stays the same over one 50 ms sleep, or after 200 rounds.
    for (int i = 0; i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        size_t now = Messages().size();
        if (now == before) return;
        before = now;
    }
}

navi::_NE_RouteNode_t EngineHarness::Node(uint32_t type, double lon, double lat, const char16_t* name) {
    navi::_NE_RouteNode_t n;
    std::memset(&n, 0, sizeof(n));
    n.unType = type;
    n.stPos = {lon, lat};
    // Copies at most 127 units, and the rest of the name stays zero from the memset.
    for (int i = 0; name[i] != 0 && i < 127; ++i) n.szName[i] = name[i];
    return n;
}

void EngineHarness::ServeThreeSteps(bool withTraffic, std::function<std::string()> digest) {
    m_server.SetAnswer([withTraffic, digest](const std::map<std::string, std::string>& keys, const HttpRequestRecord&) {
        auto traffic = keys.find("route_traffic");
        // A request with route_traffic=2 counts as a refresh and gets an answer without shape. The
        // digest is "d1" when none is given.
        bool refresh = traffic != keys.end() && traffic->second == "2";
        return HttpReply::Text(200, ThreeStepAnswer(withTraffic, digest ? digest() : "d1", !refresh));
    });
}

std::string EngineHarness::ThreeStepAnswer(bool withTraffic, const std::string& digest, bool withShape) {
    RouteAnswerSpec spec;
    spec.withShape = withShape;
    spec.wps = {{116.30, 39.90}, {116.33, 39.93}};
    spec.withTraffic = withTraffic;
    spec.traffic.digest = digest;
    spec.traffic.boundary = {2, 5};
    spec.traffic.status = {1, 2};
    LegAnswerSpec leg;
    const char* names[] = {"A Road", "B Street", "C Lane"};
    ShapePoint p{116.30, 39.90};
    // Each step's single link starts where the last one ended. The first step has turn 0 and the
    // others turn 3.
    for (int s = 0; s < 3; ++s) {
        StepAnswerSpec step;
        step.roadName = names[s];
        step.turn = s == 0 ? 0 : 3;
        step.links = {RouteAnswerWriter::Link(p, 3, 100)};
        p = step.links[0].points.back();
        leg.steps.push_back(step);
    }
    spec.legs = {leg};
    return RouteAnswerWriter::Write(spec);
}

}  // namespace vitest
