// The location engine: the offset transform against the independent figures
// of tools/geoconv/reference.py, the coordinate types, the location modes and
// the poller on timer 1090. GPS runs on the VGps stand-in; state-3 fixes are
// stored by hand, as no producer in this system sets that state.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "PostedMessages.h"
#include "com/util/spatial/SpatialUtil.h"
#include "core/VComServer.h"
#include "services/location/LocationEngine.h"
#include "vos/VGpsMan.h"
#include "vos/VMsg.h"
#include "vos/VTimer.h"

namespace {

using _tamsu_framework::CAppLocation;
using _tamsu_framework::CLocationEngine;
using _tamsu_framework::CVComServer;
using _tamsu_framework::IVLocationFactory;
using _tamsu_framework::IVLocationInterface;
using _tamsu_framework::kLocationClsid;
using _tamsu_framework::kLocationIid;
using _tamsu_framework::kOffsetFailure;
using _tamsu_framework::V_S_OK;
using _tamsu_framework::wgtochina_lb;
using _tamsu_vi::_VDPoint;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVGpsDetailInfo;
using _tamsu_vi::CVGpsMan;
using _tamsu_vi::CVString;

// (116.4, 39.9) in units of 1/3686400 degree, and the reference's first two
// transforms of it after seeding with t 0.
constexpr uint32_t kX = 429096960;
// 39.9 * 3686400 = 147087360, as 116.4 * 3686400 = 429096960 for kX.
constexpr uint32_t kY = 147087360;
// The two calls after seeding differ from each other, because each call moves the offset's state
// on.
constexpr uint32_t kFirstX = 429120009, kFirstY = 147092553;
constexpr uint32_t kSecondX = 429120015, kSecondY = 147092554;
// The reference's chain for a WGS-84 (116.4, 39.9) on a fresh engine: offset,
// kq09, Mercator; then the next call's.
constexpr double kChainX = 12959136.282711040, kChainY = 4824874.232285283;
constexpr double kNextChainX = 12959137.133732706, kNextChainY = 4824874.225802996;

// The expected point for coordinate types that get neither kq09 nor the offset: Mercator of the
// input as given.
_VDPoint Mercator(double x, double y) {
    _VDPoint p;
    p.x = x;
    p.y = y;
    return _tamsu_vi::ll2mc(p);
}

// The expected point for GCJ02 input and for fixes outside the offset region: kq_encrypt first,
// then Mercator.
_VDPoint KqMercator(double x, double y) {
    _VDPoint p;
    p.x = x;
    p.y = y;
    _VDPoint kq;
    _tamsu_vi::kq_encrypt(p, &kq);
    return _tamsu_vi::ll2mc(kq);
}

// Puts one GPS fix where the engine reads it; direction 90, speed 3.5 and altitude 20 are the
// values the records are later checked for.
void StoreFix(int status, float lon, float lat, float radius = 10, int satellites = 5) {
    CVGpsDetailInfo fix;
    fix.nStatus = status;
    fix.fLongitude = lon;
    fix.fLatitude = lat;
    fix.fDirection = 90;
    fix.fSpeed = 3.5f;
    fix.fAltitude = 20;
    fix.fRadius = radius;
    fix.usSatellites = static_cast<uint16_t>(satellites);
    CVGpsMan::SetDetailInfo(fix);
}

// The listener is a plain function with no context, so records gather in a global that SetUp and
// TearDown clear.
std::vector<CVBundle> g_records;
long RecordListener(CVBundle& record) {
    g_records.push_back(record);
    return 0;
}

// Scans the live timer queue for an id; null means no timer with that id is scheduled, which is
// how release is shown to cancel polling.
const _tamsu_vi::tagCTimerData* FindTimer(unsigned long id) {
    for (const auto& t : _tamsu_vi::CVTimer::s_TimerQueue) {
        if (t.ulId == id) return &t;
    }
    return nullptr;
}

class LocationEngineJvmTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test needs the posted-message machinery running before an engine is made.
        ASSERT_TRUE(messages.Started());
        // Registered once per process; a second registration is refused.
        static const bool registered =
            CVComServer::ComRegist(CVString(kLocationClsid), IVLocationFactory::CreateInstance) == V_S_OK;
        ASSERT_TRUE(registered);
        // A new engine per test, so each starts with an unseeded offset and the first WGS-84
        // result is kChainX, kChainY.
        Make();
        g_records.clear();
    }
    void TearDown() override {
        if (engine != nullptr) engine->Release();
        g_records.clear();
    }
    void Make() {
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString(kLocationClsid), CVString(kLocationIid), &out));
        engine = static_cast<CLocationEngine*>(static_cast<IVLocationInterface*>(out));
    }
    // Every type, even an unknown one, must give back 1; the point is read from the "x" and "y"
    // keys of the output.
    _VDPoint Encrypt(float x, float y, const char* type) {
        CVBundle out;
        EXPECT_EQ(1, engine->Coordinate_encryptEx(x, y, out, CVString(type)));
        _VDPoint p;
        p.x = out.GetDouble(CVString("x"));
        p.y = out.GetDouble(CVString("y"));
        return p;
    }

    vitest::PostedMessages messages;
    CLocationEngine* engine = nullptr;
};

// Longitude 72.0, latitude 205811712 / 3686400 = 55.83 and height 5001 each fail; whether seeded
// or not, both outputs change from 7 to 0.
TEST(LocationOffsetTest, FailuresZeroBothOutputs) {
    struct Case {
        const char* what;
        uint32_t x, y;
        int h;
    } cases[] = {
        {"longitude 72.0", 72u * 3686400u, kY, 0},
        {"latitude 55.83", kX, 205811712u, 0},
        {"height 5001", kX, kY, 5001},
    };
    for (const Case& c : cases) {
        for (int started : {0, 1}) {
            uint32_t xo = 7, yo = 7;
            EXPECT_EQ(kOffsetFailure, wgtochina_lb(started, c.x, c.y, c.h, 0, 0, &xo, &yo)) << c.what;
            EXPECT_EQ(0u, xo) << c.what;
            EXPECT_EQ(0u, yo) << c.what;
        }
    }
}

TEST(LocationOffsetTest, SeedingCopiesThenEachCallAdvancesTheState) {
    uint32_t xo = 0, yo = 0;
    // Seeding with started 0 returns the input unchanged; only calls with started 1 apply the
    // offset.
    ASSERT_EQ(0, wgtochina_lb(0, kX, kY, 0, 0, 0, &xo, &yo));
    EXPECT_EQ(kX, xo);
    EXPECT_EQ(kY, yo);
    ASSERT_EQ(0, wgtochina_lb(1, kX, kY, 0, 0, 0, &xo, &yo));
    EXPECT_EQ(kFirstX, xo);
    EXPECT_EQ(kFirstY, yo);
    ASSERT_EQ(0, wgtochina_lb(1, kX, kY, 0, 0, 0, &xo, &yo));
    EXPECT_EQ(kSecondX, xo);
    EXPECT_EQ(kSecondY, yo);
    // Seeding again starts the same sequence over.
    ASSERT_EQ(0, wgtochina_lb(0, kX, kY, 0, 0, 0, &xo, &yo));
    ASSERT_EQ(0, wgtochina_lb(1, kX, kY, 0, 0, 0, &xo, &yo));
    EXPECT_EQ(kFirstX, xo);
    EXPECT_EQ(kFirstY, yo);
}

TEST_F(LocationEngineJvmTest, CoordinateTypes) {
    const float x = 116.4f, y = 39.9f;
    const _VDPoint mc = Mercator(x, y);
    // "kq09ll" in either case, and the empty type, give plain Mercator; "GCJ02" gets kq09 before
    // Mercator; an unknown type gives (0, 0).
    for (const char* type : {"kq09ll", "KQ09LL", ""}) {
        _VDPoint p = Encrypt(x, y, type);
        EXPECT_EQ(mc.x, p.x) << type;
        EXPECT_EQ(mc.y, p.y) << type;
    }
    const _VDPoint kq = KqMercator(x, y);
    _VDPoint p = Encrypt(x, y, "GCJ02");
    EXPECT_EQ(kq.x, p.x);
    EXPECT_EQ(kq.y, p.y);
    p = Encrypt(x, y, "other");
    EXPECT_EQ(0.0, p.x);
    EXPECT_EQ(0.0, p.y);

    // WGS-84: the first call on a fresh engine seeds, then converts; the next
    // differs, as the offset's state has moved on.
    p = Encrypt(x, y, "wgs84");
    EXPECT_NEAR(kChainX, p.x, 1e-6);
    EXPECT_NEAR(kChainY, p.y, 1e-6);
    p = Encrypt(x, y, "Wgs84");
    EXPECT_NEAR(kNextChainX, p.x, 1e-6);
    EXPECT_NEAR(kNextChainY, p.y, 1e-6);
    // Outside the offset region, and values with no unit value at all: no
    // offset.
    for (const auto& q :
         {std::make_pair(10.0f, 10.0f), std::make_pair(-120.0f, 30.0f), std::make_pair(2000.0f, 30.0f)}) {
        p = Encrypt(q.first, q.second, "wgs84");
        const _VDPoint want = Mercator(q.first, q.second);
        EXPECT_EQ(want.x, p.x) << q.first;
        EXPECT_EQ(want.y, p.y) << q.first;
    }

    // A new engine seeds again: the first result repeats.
    engine->Release();
    engine = nullptr;
    Make();
    p = Encrypt(x, y, "wgs84");
    EXPECT_NEAR(kChainX, p.x, 1e-6);
    EXPECT_NEAR(kChainY, p.y, 1e-6);
}

TEST_F(LocationEngineJvmTest, ModesAndTheCurrentRecord) {
    CAppLocation& poller = engine->Poller();
    // Modes 5 and 0 are refused with 0 and leave mode 1 in place.
    ASSERT_EQ(1, poller.SetLocationMode(1));
    EXPECT_EQ(0, poller.SetLocationMode(5));
    EXPECT_EQ(0, poller.SetLocationMode(0));
    EXPECT_EQ(1, poller.GetLocationMode());

    CVBundle out;
    // In mode 1 the record has Locationtype 1 and Signalstate 2.
    ASSERT_EQ(1, engine->GetLocInfo(out));
    EXPECT_EQ(1, out.GetInt(CVString("Locationtype")));
    EXPECT_EQ(2, out.GetInt(CVString("Signalstate")));

    ASSERT_EQ(1, poller.SetLocationMode(2));
    ASSERT_NE(nullptr, CVGpsMan::m_hHandle) << "modes 2 and 4 start GPS";
    // A state-1 fix does not change what mode 2 reports: the cell record with type 0, state 0 and
    // no point.
    StoreFix(1, 116.4f, 39.9f);
    out.Clear();
    engine->GetLocInfo(out);
    EXPECT_EQ(0, out.GetInt(CVString("Locationtype"))) << "the cell record";
    EXPECT_EQ(0, out.GetInt(CVString("Signalstate")));
    EXPECT_EQ(0.0, out.GetDouble(CVString("Locationptx")));

    ASSERT_EQ(1, poller.SetLocationMode(4));
    out.Clear();
    engine->GetLocInfo(out);
    // Mode 4 reports the GPS record, with Signalstate 2 while no state-3 fix is stored.
    EXPECT_EQ(2, out.GetInt(CVString("Signalstate"))) << "the GPS record without a fix";

    // Radius 3500 comes back as 2000, and the point is the chain result for a first offset call on
    // this engine.
    StoreFix(3, 116.4f, 39.9f, 3500, 7);
    out.Clear();
    engine->GetLocInfo(out);
    EXPECT_EQ(4, out.GetInt(CVString("Locationtype")));
    EXPECT_EQ(3, out.GetInt(CVString("Signalstate")));
    EXPECT_EQ(2000, out.GetInt(CVString("Radius")));
    EXPECT_EQ(7, out.GetInt(CVString("Satllitenum")));
    EXPECT_NEAR(kChainX, out.GetDouble(CVString("Locationptx")), 1e-6);
    EXPECT_NEAR(kChainY, out.GetDouble(CVString("Locationpty")), 1e-6);
    EXPECT_EQ(90.0f, out.GetFloat(CVString("Direction")));
    EXPECT_EQ(3.5f, out.GetFloat(CVString("Veloctiy")));
    EXPECT_EQ(20.0f, out.GetFloat(CVString("Altitude")));

    // A fix at (0, 0) stays there; one outside the region, or with no unit
    // value, gets kq09 and Mercator without the offset.
    StoreFix(3, 0, 0);
    out.Clear();
    engine->GetLocInfo(out);
    EXPECT_EQ(0.0, out.GetDouble(CVString("Locationptx")));
    EXPECT_EQ(0.0, out.GetDouble(CVString("Locationpty")));
    // Longitudes 10, -1 and 5000 at latitude 30 get kq09 and Mercator but no offset.
    for (float lon : {10.0f, -1.0f, 5000.0f}) {
        StoreFix(3, lon, 30.0f);
        out.Clear();
        engine->GetLocInfo(out);
        const _VDPoint want = KqMercator(lon, 30.0f);
        EXPECT_EQ(want.x, out.GetDouble(CVString("Locationptx"))) << lon;
        EXPECT_EQ(want.y, out.GetDouble(CVString("Locationpty"))) << lon;
    }

    ASSERT_EQ(1, poller.SetLocationMode(3));
    // Switching to mode 3 closes the GPS handle.
    EXPECT_EQ(nullptr, CVGpsMan::m_hHandle) << "cell only stops GPS";
    out.Clear();
    engine->GetLocInfo(out);
    EXPECT_EQ(0, out.GetInt(CVString("Locationtype")));
}

TEST_F(LocationEngineJvmTest, PollingCallsTheListenerWithStateThreeFixesOnly) {
    // A null listener is refused with 0.
    EXPECT_EQ(0, engine->SetLocListener(nullptr));
    ASSERT_EQ(1, engine->SetLocListener(RecordListener));
    CVBundle options;
    // Scan span 1000 becomes both the timer's first and repeat interval, and nLocType 4 becomes
    // the poller's mode.
    options.SetInt(CVString("nServiceMode"), 2);
    options.SetInt(CVString("nScanSpan"), 1000);
    options.SetInt(CVString("nLocType"), 4);
    ASSERT_EQ(1, engine->SetLocOption(options));
    const _tamsu_vi::tagCTimerData* timer = FindTimer(CLocationEngine::kTimerId);
    ASSERT_NE(nullptr, timer);
    EXPECT_EQ(1000u, timer->uInterval);
    EXPECT_EQ(1000u, timer->uRepeatInterval);
    EXPECT_EQ(4, engine->Poller().GetLocationMode());
    EXPECT_EQ(1000, engine->Poller().GetInterval());

    StoreFix(1, 116.4f, 39.9f);
    // Message 17 with the engine's timer id drives one poll; a state-1 fix calls no listener.
    _tamsu_vi::CVMsg::SendMessage(17, CLocationEngine::kTimerId, 0);
    EXPECT_TRUE(g_records.empty()) << "state 1 is not a fix";

    StoreFix(3, 116.4f, 39.9f, 12, 6);
    // A message for another timer id does not poll, even with a state-3 fix stored.
    _tamsu_vi::CVMsg::SendMessage(17, CLocationEngine::kTimerId + 1, 0);
    EXPECT_TRUE(g_records.empty()) << "another timer";
    _tamsu_vi::CVMsg::SendMessage(17, CLocationEngine::kTimerId, 0);
    ASSERT_EQ(1u, g_records.size());
    const char* keys[] = {"Locationtype", "Signalstate", "Countrycode", "Networkcode", "Areacode",
                          "Cellid",       "Locationptx", "Locationpty", "Radius",      "Direction",
                          "Veloctiy",     "Altitude",    "Satllitenum"};
    for (const char* key : keys) EXPECT_TRUE(g_records[0].ContainsKey(CVString(key))) << key;
    CVArray<CVString> all;
    g_records[0].GetKeys(all);
    // The record has exactly the 13 keys listed, no more.
    EXPECT_EQ(13, all.GetSize());
    EXPECT_EQ(4, g_records[0].GetInt(CVString("Locationtype")));
    EXPECT_EQ(12, g_records[0].GetInt(CVString("Radius")));
    EXPECT_EQ(6, g_records[0].GetInt(CVString("Satllitenum")));

    ASSERT_EQ(1, engine->Poller().SetLocationMode(3));
    // In mode 3 a poll calls no listener.
    _tamsu_vi::CVMsg::SendMessage(17, CLocationEngine::kTimerId, 0);
    EXPECT_EQ(1u, g_records.size()) << "cell only polls nothing";

    // GPS is started again so that release must stop it: afterwards the timer is gone, the handle
    // is null and a late message reaches no listener.
    ASSERT_EQ(1, engine->Poller().SetLocationMode(4));
    engine->Release();
    engine = nullptr;
    EXPECT_EQ(nullptr, FindTimer(CLocationEngine::kTimerId));
    EXPECT_EQ(nullptr, CVGpsMan::m_hHandle);
    _tamsu_vi::CVMsg::SendMessage(17, CLocationEngine::kTimerId, 0);
    EXPECT_EQ(1u, g_records.size());
}

}  // namespace
