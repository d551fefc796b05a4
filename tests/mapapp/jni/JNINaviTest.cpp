// The navigation natives through the VM, on the Java host object: what they
// answer before the engine is started, the one manager per process, and how
// route points and plans reach the (stand-in) engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "BridgeTestSupport.h"
#include "ExpandMapPackWriter.h"
#include "JvmEnvironment.h"
#include "NaviControlTestSupport.h"
#include "NaviStatisticsIF.h"
#include "util/CoordTransform.h"
#include "util/android/NaviJNI.h"
#include "vos/VMem.h"

using navitest::NaviControlFixture;

namespace {

// Every JNI call in this file goes through this one environment from the shared test VM.
JNIEnv* Env() { return vitest::env(); }

class JNINaviTest : public NaviControlFixture {
protected:
    // The class is initialised with an empty bundle before each test, and a fresh JNINavi object
    // becomes the host the int natives are called on.
    void SetUp() override {
        NaviControlFixture::SetUp();
        ASSERT_EQ(1, bridgetest::InitClass(bridgetest::NewBundle(), 0));
        host = bridgetest::NewObject("com/tamsu/platform/comjni/map/navi/JNINavi");
        ASSERT_NE(nullptr, host);
        cls = Env()->GetObjectClass(host);
    }
    // A manager left by the test is taken down through the native itself, so no manager carries
    // over into the next test.
    void TearDown() override {
        if (g_pGlobalMan != nullptr) Call("UnInitNaviEngine", "()I");
        NaviControlFixture::TearDown();
    }

    // A manager over the fixture's stand-ins, as InitNaviEngine leaves it.
    void StartManager() {
        // Builds the manager by hand over the fixture's engine, leaving g_pGlobalMan as
        // InitNaviEngine would without running that native.
        CVNaviGlobalMan* man = _tamsu_vi::VNew<CVNaviGlobalMan>(1, __FILE__, __LINE__);
        ASSERT_NE(nullptr, man);
        man->m_pNaviControl = _tamsu_vi::VNew<CNaviControl>(1, __FILE__, __LINE__);
        ASSERT_NE(nullptr, man->m_pNaviControl);
        // Equip comes from the fixture and is applied before Init, so the control starts on the
        // fixture's parts.
        Equip(*man->m_pNaviControl);
        ASSERT_EQ(1, man->m_pNaviControl->Init("/res"));
        g_pGlobalMan = man;
        // Drains the calls made during start-up, so each test's checks see only its own engine
        // calls.
        engine.TakeCalls();
    }

    // Looks the method up by name and signature on every call and forwards the variable arguments
    // to CallIntMethodV. Only int and object arguments are passed through it here.
    int Call(const char* name, const char* sig, ...) {
        va_list args;
        va_start(args, sig);
        const int r = Env()->CallIntMethodV(host, Env()->GetMethodID(cls, name, sig), args);
        va_end(args);
        return r;
    }
    // Puts each given int under its key and, when a keyword is given, adds it as the string
    // "keyword".
    jobject Bundle(const std::vector<std::pair<const char*, int>>& ints, const char* keyword = nullptr) {
        jobject b = bridgetest::NewBundle();
        for (const auto& kv : ints) bridgetest::PutInt(b, kv.first, kv.second);
        if (keyword != nullptr) bridgetest::PutString(b, "keyword", keyword);
        return b;
    }

    jobject host = nullptr;
    jclass cls = nullptr;
};

TEST_F(JNINaviTest, BeforeTheEngineStartsGuardedNativesAnswerTheirEmptyValue) {
    ASSERT_EQ(nullptr, g_pGlobalMan);
    const struct {
        const char* name;
        const char* sig;
        int answer;
    } cases[] = {
        {"getNavNodeLayerID", "()I", -1}, {"getNavRouteLayerID", "()I", -1},
        {"GetMapCenter", "()I", 1},       {"DeleteRoute", "()I", 0},
        {"StopNavi", "()I", 0},           {"UnInitNaviEngine", "()I", 0},
    };
    // Without a manager, each guarded native answers a fixed value instead of failing: -1 for
    // layer ids, 1 for GetMapCenter and 0 for the rest.
    for (const auto& c : cases) EXPECT_EQ(c.answer, Call(c.name, c.sig)) << c.name;
    // NaviControlProc's value without an engine is -1, unlike the 0 the other guarded natives
    // give.
    EXPECT_EQ(-1, Call("NaviControlProc", "(II)I", 0x0FE40004, 3));
    EXPECT_EQ(0, Call("AddNaviLayers", "(I)I", 5));
    EXPECT_EQ(0, Call("NaviStatusType", "(I)I", 7));
    EXPECT_EQ(0, Call("SetNaviLayerUpdateType", "(I)I", 1));
    EXPECT_EQ(0, Call("SetNaviStartPoint", "(Landroid/os/Bundle;)I", Bundle({{"ptx", 1}, {"pty", 2}})));
    // A missing track file is not even opened without an engine, and the answer is 0.
    EXPECT_EQ(0, Call("SetEndPointFromGPSTrack", "(Ljava/lang/String;)I", Env()->NewStringUTF("/no/such/track")));

    // Needs no engine.
    jobject point = Env()->CallObjectMethod(host, Env()->GetMethodID(cls, "CoordtransGC2MC", "(DD)Landroid/os/Bundle;"),
                                            116.30, 39.90);
    ASSERT_NE(nullptr, point);
    double x = 0, y = 0;
    ASSERT_EQ(0, coordtrans("gcj02ll", "kq09mc", 116.30, 39.90, x, y));
    // The native's point is the same conversion truncated to ints, so the truncated values of x
    // and y are compared.
    EXPECT_EQ(static_cast<int>(x), bridgetest::GetInt(point, "ptX"));
    EXPECT_EQ(static_cast<int>(y), bridgetest::GetInt(point, "ptY"));
}

TEST_F(JNINaviTest, ASecondStartKeepsTheFirstManager) {
    StartManager();
    CVNaviGlobalMan* first = g_pGlobalMan;
    // A second start answers 1 but keeps the running manager and makes no engine calls. It still
    // records the host object and the VM.
    EXPECT_EQ(1, Call("InitNaviEngine", "(Ljava/lang/String;)I", Env()->NewStringUTF("/res")));
    EXPECT_EQ(first, g_pGlobalMan);
    EXPECT_TRUE(engine.TakeCalls().empty()) << "the running engine is left alone";
    EXPECT_NE(nullptr, g_naviHostObject);
    EXPECT_NE(nullptr, g_naviJavaVM);

    // Tearing down answers 1, clears the global, and stops the engine along with the manager.
    EXPECT_EQ(1, Call("UnInitNaviEngine", "()I"));
    EXPECT_EQ(nullptr, g_pGlobalMan);
    const std::vector<std::string> calls = engine.TakeCalls();
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "Stop()")) << "the engine stops with the manager";
}

TEST_F(JNINaviTest, RoutePointsAndPlansReachTheEngine) {
    StartManager();
    using Calls = std::vector<std::string>;
    const std::string longKeyword(128, 'k');
    const struct {
        const char* native;
        jobject bundle;
        int answer;
        Calls calls;
    } cases[] = {
        {"SetNaviStartPoint", Bundle({{"ptx", 12958000}}), 0, {}},
        {"SetNaviStartPoint", Bundle({}, longKeyword.c_str()), 0, {}},
        {"SetNaviStartPoint", Bundle({}, "Park"), 1, {"SetStartPos()"}},
        {"SetNaviEndPoint", Bundle({{"ptx", 12958000}, {"pty", 4825000}, {"Viax", 12959000}}), 1, {"SetDests(1)"}},
        {"SetNaviEndPoint",
         Bundle({{"ptx", 12958000}, {"pty", 4825000}, {"Viax", 12959000}, {"Viay", 4826000}}),
         1,
         {"SetDests(2)"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.answer, Call(c.native, "(Landroid/os/Bundle;)I", c.bundle)) << c.native;
        EXPECT_EQ(c.calls, engine.TakeCalls()) << c.native;
    }

    const struct {
        jobject bundle;
        int mode;
    } plans[] = {{nullptr, 1}, {Bundle({{"routeplanmode", 8}}), 8}};
    for (const auto& p : plans) {
        Call("CalcNaviRoute", "(Landroid/os/Bundle;)I", p.bundle);
        EXPECT_EQ(p.mode, g_pGlobalMan->m_pNaviControl->GetCurRouteMode());
        const Calls calls = engine.TakeCalls();
        EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "CalcRoute()"));
    }

    // The stored mode 6 is answered as 1, while 16 and 32 come back as stored.
    const struct { int stored, answered; } modes[] = {{6, 1}, {16, 16}, {32, 32}};
    for (const auto& m : modes) {
        g_pGlobalMan->m_pNaviControl->MarkCurRouteMode(m.stored);
        jobject out = bridgetest::NewBundle();
        EXPECT_EQ(1, Call("GetCurRouteMode", "(Landroid/os/Bundle;)I", out));
        EXPECT_EQ(m.answered, bridgetest::GetInt(out, "routeplanmode")) << m.stored;
    }
}

TEST_F(JNINaviTest, CommandsWithoutEffectLeaveTheEngineAlone) {
    StartManager();
    EXPECT_EQ(1, Call("NaviStatusType", "(I)I", 7));
    // Neither command changes anything, so both answer 0 and no speed call reaches the engine.
    EXPECT_EQ(0, Call("NaviControlProc", "(II)I", 0x0FE40003, 5)) << "not browsing: nothing to leave";
    EXPECT_EQ(0, Call("NaviControlProc", "(II)I", 0x0FE4FFFF, 5));
    const std::vector<std::string> calls = engine.TakeCalls();
    for (const std::string& call : calls) EXPECT_EQ(std::string::npos, call.find("Speed")) << call;
    EXPECT_EQ(1, Call("GetMapCenter", "()I"));
}

TEST_F(JNINaviTest, ATrackThatCannotBeReadSetsNoDestination) {
    StartManager();
    // An unreadable track still answers 1 once the engine runs, but it sets no destination.
    EXPECT_EQ(1, Call("SetEndPointFromGPSTrack", "(Ljava/lang/String;)I", Env()->NewStringUTF("/no/such/track")));
    EXPECT_TRUE(engine.TakeCalls().empty());
}

TEST_F(JNINaviTest, QueriesWriteTheirKeys) {
    StartManager();
    jmethodID getNaviBundle = Env()->GetMethodID(cls, "getNaviBundle", "(III)Landroid/os/Bundle;");
    // This query code gives no bundle.
    EXPECT_EQ(nullptr, Env()->CallObjectMethod(host, getNaviBundle, 0x0FE30004, 0, 0));

    navi::_NE_RouteInfo_Item_t item{};
    item.enManeuverKind = 3;
    const char16_t road[] = u"East Ring";
    // The item was zeroed, so copying the characters without a terminator still leaves the name
    // ended.
    for (size_t i = 0; road[i] != 0; ++i) item.szNextRoadName[i] = road[i];
    item.unLength = 420;
    item.unTime = 60;
    item.dPtX = 116.3;
    item.dPtY = 39.9;
    item.unShapePointIdx = 7;
    item.nKeyOutLinkAngle = 90;
    // Route 2 is given two identical items, with a total length of 5000 and a time of 600;
    // GetRouteResult asks for route 2.
    engine.SetRouteInfo(2, 5000, 600, {item, item});
    jobject out = bridgetest::NewBundle();
    EXPECT_EQ(1, Call("GetRouteResult", "(ILandroid/os/Bundle;)I", 2, out));
    EXPECT_EQ(5000, bridgetest::GetInt(out, "uLength"));
    EXPECT_EQ(600, bridgetest::GetInt(out, "uTime"));
    EXPECT_EQ(2, bridgetest::GetInt(out, "uArrSize"));
    // Item bundles are numbered from 1, so "subud-2" is the second and last item and "subud-3"
    // does not exist.
    jobject second = bridgetest::GetBundle(out, "subud-2");
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(3, bridgetest::GetInt(second, "ukindType"));
    EXPECT_EQ("East Ring", bridgetest::GetString(second, "uNextRoadName"));
    EXPECT_EQ(420, bridgetest::GetInt(second, "uLength"));
    EXPECT_EQ(60, bridgetest::GetInt(second, "uTime"));
    EXPECT_DOUBLE_EQ(116.3, bridgetest::GetDouble(second, "uPtX"));
    EXPECT_DOUBLE_EQ(39.9, bridgetest::GetDouble(second, "uPtY"));
    EXPECT_EQ(7, bridgetest::GetInt(second, "uShapePointIdx"));
    EXPECT_EQ(90, bridgetest::GetInt(second, "ukeyOutLinkAngle"));
    EXPECT_EQ(nullptr, bridgetest::GetBundle(out, "subud-3"));

    // Both version strings are passed through unchanged.
    engine.SetVersion("13-04-10-10-16-22331", "1.0");
    jobject ver = Env()->CallObjectMethod(host, Env()->GetMethodID(cls, "GetEngineVer", "()Landroid/os/Bundle;"));
    ASSERT_NE(nullptr, ver);
    EXPECT_EQ("13-04-10-10-16-22331", bridgetest::GetString(ver, "EngineVer"));
    EXPECT_EQ("1.0", bridgetest::GetString(ver, "MMConfigVer"));
}

TEST_F(JNINaviTest, PositionsReachTheEngine) {
    StartManager();
    // The first five arguments are longitude, latitude, speed, angle and horizontal precision, as
    // the checks below read them back.
    Env()->CallVoidMethod(host, Env()->GetMethodID(cls, "UpdateLocationGPS", "(DDFFFDD)V"), 116.30, 39.90, 12.5f, 80.0f,
                          7.0f, 1.0, 2.0);
    const std::vector<navi::_NE_GPS_Pos_t> fixes = engine.Fixes();
    ASSERT_EQ(1u, fixes.size());
    EXPECT_FLOAT_EQ(12.5f, fixes[0].fSpeed);
    EXPECT_FLOAT_EQ(80.0f, fixes[0].fAngle);
    EXPECT_FLOAT_EQ(7.0f, fixes[0].fHPrecision);
    // The converted longitude stays within 0.01 of the input, so a coarse bound suffices.
    EXPECT_NEAR(116.30, fixes[0].stPos.x, 0.01) << "WGS-84 moved to GCJ-02";
}

TEST_F(JNINaviTest, ReturnRoutePlansBackFromOneHundredUnits) {
    StartManager();
    // Sets the start the return route is measured from.
    ASSERT_EQ(1, Call("SetNaviStartPoint", "(Landroid/os/Bundle;)I", Bundle({{"ptx", 12958000}, {"pty", 4825000}})));
    engine.TakeCalls();
    // The point is 99 units from the start (12958099 - 12958000). It is refused with 0 and the
    // engine gets no calls.
    EXPECT_EQ(0, Call("CalcReturnRoute", "(Landroid/os/Bundle;)I", Bundle({{"x", 12958099}, {"y", 4825000}})));
    EXPECT_TRUE(engine.TakeCalls().empty());
    // The point is 100 units from the start (4825100 - 4825000). It is accepted, and the route is
    // planned again: new start, one destination, then CalcRoute.
    EXPECT_EQ(1, Call("CalcReturnRoute", "(Landroid/os/Bundle;)I", Bundle({{"x", 12958000}, {"y", 4825100}})));
    const std::vector<std::string> calls = engine.TakeCalls();
    for (const char* call : {"SetStartPos()", "SetDests(1)", "CalcRoute()"})
        EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), call)) << call;
}

TEST_F(JNINaviTest, ManeuverSteppingStopsAtTheEnds) {
    StartManager();
    navi::_NE_RouteInfo_Item_t item{};
    item.dPtX = 116.30;
    item.dPtY = 39.90;
    item.unLength = 300;
    engine.SetRouteInfo(2, 900, 90, {item, item, item});
    jmethodID step = Env()->GetMethodID(cls, "NaviNodePreNext", "(II)Landroid/os/Bundle;");
    // With three maneuvers the indices are 0 to 2, so index 3 gives null.
    EXPECT_EQ(nullptr, Env()->CallObjectMethod(host, step, 2, 3)) << "an index past the last maneuver";
    const struct {
        int step, index, pre, next;
    } cases[] = {{2, 2, 1, 0}, {-2, 2, 1, 0}, {-3, 1, 1, 1}, {-3, 0, 0, 1}, {-3, 0, 0, 1}};
    for (const auto& c : cases) {
        jobject out = Env()->CallObjectMethod(host, step, 2, c.step);
        ASSERT_NE(nullptr, out) << c.step;
        EXPECT_EQ(c.index, bridgetest::GetInt(out, "index")) << c.step;
        EXPECT_EQ(c.pre, bridgetest::GetInt(out, "enablePre")) << c.step;
        EXPECT_EQ(c.next, bridgetest::GetInt(out, "enableNext")) << c.step;
        // Every item has length 300, so each answer's distance is 300.
        EXPECT_EQ(300, bridgetest::GetInt(out, "distance"));
        EXPECT_EQ(bridgetest::GetDouble(out, "ptX"), bridgetest::GetDouble(out, "dtX"));
        EXPECT_NE(0.0, bridgetest::GetDouble(out, "ptY"));
    }
}

TEST_F(JNINaviTest, GuidanceOnATrackThatCannotBeReadDoesNotStart) {
    StartManager();
    // An unreadable track stops guidance from starting: the answer is 0 and the engine gets no
    // calls.
    EXPECT_EQ(0, Call("StartNavi", "(ILjava/lang/String;)I", 2, Env()->NewStringUTF("/no/such/track")));
    EXPECT_TRUE(engine.TakeCalls().empty());
}

TEST_F(JNINaviTest, SampleCityListNeedsNoEngine) {
    ASSERT_EQ(nullptr, g_pGlobalMan);
    // Without a nodetype the native answers 0.
    EXPECT_EQ(0, Call("GetNaviNodeCitylist", "(Landroid/os/Bundle;)I", bridgetest::NewBundle()));
    jobject list = Bundle({{"nodetype", 2}});
    ASSERT_EQ(1, Call("GetNaviNodeCitylist", "(Landroid/os/Bundle;)I", list));
    EXPECT_EQ(5, bridgetest::GetInt(list, "size"));
    jmethodID getStrings =
        Env()->GetMethodID(Env()->GetObjectClass(list), "getStringArray", "(Ljava/lang/String;)[Ljava/lang/String;");
    jmethodID getInts = Env()->GetMethodID(Env()->GetObjectClass(list), "getIntArray", "(Ljava/lang/String;)[I");
    auto names =
        static_cast<jobjectArray>(Env()->CallObjectMethod(list, getStrings, Env()->NewStringUTF("citynamearr")));
    auto ids = static_cast<jintArray>(Env()->CallObjectMethod(list, getInts, Env()->NewStringUTF("cityidarr")));
    ASSERT_NE(nullptr, names);
    ASSERT_NE(nullptr, ids);
    ASSERT_EQ(5, Env()->GetArrayLength(names));
    ASSERT_EQ(5, Env()->GetArrayLength(ids));
    jint idValues[5];
    Env()->GetIntArrayRegion(ids, 0, 5, idValues);
    for (int i = 0; i < 5; ++i) {
        auto name = static_cast<jstring>(Env()->GetObjectArrayElement(names, i));
        const char* utf8 = Env()->GetStringUTFChars(name, nullptr);
        // Each of the five entries is "beijing(i)" with the same id, 131.
        EXPECT_EQ("beijing(" + std::to_string(i) + ")", std::string(utf8));
        Env()->ReleaseStringUTFChars(name, utf8);
        EXPECT_EQ(131, idValues[i]);
    }
}

TEST_F(JNINaviTest, NmeaTextReachesTheEngine) {
    StartManager();
    Env()->CallVoidMethod(host, Env()->GetMethodID(cls, "UpdateNmea", "(Ljava/lang/String;)V"),
                          Env()->NewStringUTF("$GPGGA,1,2"));
    EXPECT_EQ(std::vector<std::string>{"TriggerGPSNemaInfo($GPGGA,1,2)"}, engine.TakeCalls());
}

TEST_F(JNINaviTest, ImagesComeFromTheExpandMapPack) {
    StartManager();
    const std::string dir = testing::TempDir() + "jninavi_pack/";
    ::mkdir(dir.c_str(), 0755);
    std::string bg;
    ASSERT_TRUE(vitest::ExpandMapPackWriter::WriteTestCity(dir, &bg));
    Env()->CallVoidMethod(host, Env()->GetMethodID(cls, "initGridMap", "(Ljava/lang/String;)V"),
                          Env()->NewStringUTF(dir.c_str()));
    jmethodID image = Env()->GetMethodID(cls, "getImageBuffer", "(Ljava/lang/String;I)[B");
    auto bytes =
        static_cast<jbyteArray>(Env()->CallObjectMethod(host, image, Env()->NewStringUTF("testcity&bg_t2"), 1));
    ASSERT_NE(nullptr, bytes);
    std::string got(static_cast<size_t>(Env()->GetArrayLength(bytes)), '\0');
    Env()->GetByteArrayRegion(bytes, 0, static_cast<jsize>(got.size()), reinterpret_cast<jbyte*>(&got[0]));
    EXPECT_EQ(bg, got);
    EXPECT_EQ(nullptr, Env()->CallObjectMethod(host, image, Env()->NewStringUTF("testcity&absent"), 1));
}

TEST_F(JNINaviTest, CurrentRoadNameIsReadBack) {
    StartManager();
    navi::_NE_OutMessage_t m = vitest::FakeNaviEngine::Message(navi::NE_OutMessage_Type_CurRoadChange);
    const char16_t road[] = u"Changan Avenue";
    for (size_t i = 0; road[i] != 0; ++i) m.uContent.stCurRoad.szName[i] = road[i];
    Announce(m);
    jobject out = bridgetest::NewBundle();
    EXPECT_EQ(1, Call("GetCurRoadName", "(Landroid/os/Bundle;)I", out));
    EXPECT_EQ("Changan Avenue", bridgetest::GetString(out, "uRoadName"));
}

// The ints of the int[] under key.
std::vector<int> Ints(jobject bundle, const char* key) {
    auto array = static_cast<jintArray>(bridgetest::RawValue(bundle, key));
    std::vector<int> out;
    if (array == nullptr) return out;
    out.resize(static_cast<size_t>(Env()->GetArrayLength(array)));
    if (!out.empty()) Env()->GetIntArrayRegion(array, 0, static_cast<jsize>(out.size()), out.data());
    return out;
}

TEST_F(JNINaviTest, SamplePlaceListNeedsNoEngineAndFollowsTheNodeType) {
    ASSERT_EQ(nullptr, g_pGlobalMan);
    jobject without = bridgetest::NewBundle();
    // Without a nodetype the native answers 0 and writes nothing into the bundle.
    EXPECT_EQ(0, Call("GetNaviNodeAddrlist", "(Landroid/os/Bundle;)I", without));
    EXPECT_EQ(0, bridgetest::KeyCount(without));

    std::vector<std::string> namesSeen;
    // Types 2 and 7 each give ten identical, non-empty entries, and the two types give different
    // places.
    for (int type : {2, 7}) {
        jobject list = Bundle({{"nodetype", type}});
        ASSERT_EQ(1, Call("GetNaviNodeAddrlist", "(Landroid/os/Bundle;)I", list)) << type;
        EXPECT_EQ(10, bridgetest::GetInt(list, "size"));
        const std::vector<std::string> names = bridgetest::StringArray(list, "poinamearr");
        const std::vector<std::string> addresses = bridgetest::StringArray(list, "poiaddrarr");
        const std::vector<int> xs = Ints(list, "ptxarr");
        const std::vector<int> ys = Ints(list, "ptyarr");
        ASSERT_EQ(10u, names.size()) << type;
        ASSERT_EQ(10u, addresses.size());
        ASSERT_EQ(10u, xs.size());
        ASSERT_EQ(10u, ys.size());
        EXPECT_FALSE(names[0].empty());
        EXPECT_FALSE(addresses[0].empty());
        EXPECT_NE(0, xs[0]);
        for (int i = 1; i < 10; ++i) {
            EXPECT_EQ(names[0], names[i]);
            EXPECT_EQ(addresses[0], addresses[i]);
            EXPECT_EQ(xs[0], xs[i]);
            EXPECT_EQ(ys[0], ys[i]);
        }
        namesSeen.push_back(names[0]);
    }
    EXPECT_NE(namesSeen[0], namesSeen[1]) << "types 2 and 7 offer different places";

    // Any other type still answers 1, with ten empty names and addresses and zero coordinates.
    jobject other = Bundle({{"nodetype", 3}});
    ASSERT_EQ(1, Call("GetNaviNodeAddrlist", "(Landroid/os/Bundle;)I", other));
    EXPECT_EQ(std::vector<std::string>(10, ""), bridgetest::StringArray(other, "poinamearr"));
    EXPECT_EQ(std::vector<std::string>(10, ""), bridgetest::StringArray(other, "poiaddrarr"));
    EXPECT_EQ(std::vector<int>(10, 0), Ints(other, "ptxarr"));
    EXPECT_EQ(std::vector<int>(10, 0), Ints(other, "ptyarr"));
}

TEST_F(JNINaviTest, StatisticsNativesNeedNoEngineAndHoldTheHostObject) {
    ASSERT_EQ(nullptr, g_pGlobalMan);
    // The real collector comes back however the test ends.
    struct StandIn {
        explicit StandIn(CNaviStatisticsIF* s) { CNaviStatisticsIF::SetInstance(s); }
        ~StandIn() { CNaviStatisticsIF::SetInstance(nullptr); }
    } standIn(&statistics);
    statistics.TakeCalls();
    // The host object of an earlier native is dropped first, so that this
    // one is seen to take it.
    Env()->CallVoidMethod(host, Env()->GetMethodID(cls, "UnInitNaviStatistics", "()V"));
    EXPECT_EQ(nullptr, g_naviHostObject);
    EXPECT_EQ(std::vector<std::string>{"UnInit()"}, statistics.TakeCalls());

    // Init answers 1 and posts network status 2.
    EXPECT_EQ(1, Call("InitNaviStatistics", "()I"));
    EXPECT_EQ((std::vector<std::string>{"Init()", "PostNetStatusChangeEvent(2)"}), statistics.TakeCalls());
    ASSERT_NE(nullptr, g_naviHostObject);
    EXPECT_TRUE(Env()->IsSameObject(host, g_naviHostObject));
    EXPECT_NE(nullptr, g_naviJavaVM);

    // A later caller does not replace the host object.
    jobject other = bridgetest::NewObject("com/tamsu/platform/comjni/map/navi/JNINavi");
    // This native starts the collector again and posts the given status, but the host object it
    // finds already set is kept.
    Env()->CallVoidMethod(other, Env()->GetMethodID(cls, "ChangeLBSSRouteStatisticsNetworkStatus", "(I)V"), 1);
    EXPECT_EQ((std::vector<std::string>{"Init()", "PostNetStatusChangeEvent(1)"}), statistics.TakeCalls());
    EXPECT_TRUE(Env()->IsSameObject(host, g_naviHostObject));

    Env()->CallVoidMethod(host, Env()->GetMethodID(cls, "UnInitNaviStatistics", "()V"));
    EXPECT_EQ(std::vector<std::string>{"UnInit()"}, statistics.TakeCalls());
    EXPECT_EQ(nullptr, g_naviHostObject);
    // Until one of them runs again; then the caller becomes the host.
    Env()->CallVoidMethod(other, Env()->GetMethodID(cls, "ChangeLBSSRouteStatisticsNetworkStatus", "(I)V"), 2);
    // With the host object cleared, the next caller becomes the host.
    EXPECT_TRUE(Env()->IsSameObject(other, g_naviHostObject));
    EXPECT_EQ(nullptr, g_pGlobalMan) << "statistics start no engine";
}

TEST_F(JNINaviTest, ExpandAndSimpleMapsUnderTheNativesOwnKeys) {
    jobject untouched = Bundle({{"keep", 1}});
    // Without an engine both natives answer 0 and leave the bundle as it was.
    EXPECT_EQ(0, Call("GetRasterMapInfo", "(Landroid/os/Bundle;)I", untouched));
    EXPECT_EQ(0, Call("GetSimpleMapInfo", "(Landroid/os/Bundle;)I", untouched));
    StartManager();
    // No expand map shown yet: nothing is written.
    EXPECT_EQ(0, Call("GetRasterMapInfo", "(Landroid/os/Bundle;)I", untouched));
    EXPECT_EQ(1, bridgetest::KeyCount(untouched));

    // Copies characters without a terminator; the message comes from Message(), which is relied on
    // to be zeroed after the text.
    auto text = [](uint16_t* to, const char16_t* from) {
        for (size_t i = 0; from[i] != 0; ++i) to[i] = from[i];
    };
    navi::_NE_OutMessage_t expand = vitest::FakeNaviEngine::Message(navi::NE_OutMessage_Type_GridMap);
    // State 2 shows the expand map, so GetRasterMapInfo answers 1 below.
    expand.uContent.stRasterMap.nState = 2;
    text(expand.uContent.stRasterMap.szPicture[0], u"bg01");
    text(expand.uContent.stRasterMap.szPicture[1], u"arrow01");
    text(expand.uContent.stRasterMap.szPicture[2], u"progress01");
    text(expand.uContent.stRasterMap.szOtherInfo, u"Ring Road");
    expand.uContent.stRasterMap.anValue[0] = 900;
    expand.uContent.stRasterMap.anValue[1] = 300;
    expand.uContent.stRasterMap.anValue[2] = 40;
    Announce(expand);
    jobject raster = bridgetest::NewBundle();
    ASSERT_EQ(1, Call("GetRasterMapInfo", "(Landroid/os/Bundle;)I", raster));
    // Seven keys: three picture names, the road name and three ints.
    EXPECT_EQ(7, bridgetest::KeyCount(raster));
    EXPECT_EQ("bg01", bridgetest::GetString(raster, "uBackgroundMap"));
    EXPECT_EQ("arrow01", bridgetest::GetString(raster, "uArrowMap"));
    EXPECT_EQ("progress01", bridgetest::GetString(raster, "uProgressMap"));
    EXPECT_EQ("Ring Road", bridgetest::GetString(raster, "uNextRoadName"));
    EXPECT_EQ(900, bridgetest::GetInt(raster, "uStartDist"));
    EXPECT_EQ(300, bridgetest::GetInt(raster, "uRemainDist"));
    EXPECT_EQ(40, bridgetest::GetInt(raster, "uRemainTime"));

    // The expand map hidden again (state 3): 0, nothing written.
    expand.uContent.stRasterMap.nState = 3;
    Announce(expand);
    jobject hidden = bridgetest::NewBundle();
    EXPECT_EQ(0, Call("GetRasterMapInfo", "(Landroid/os/Bundle;)I", hidden));
    EXPECT_EQ(0, bridgetest::KeyCount(hidden));

    navi::_NE_OutMessage_t simple = vitest::FakeNaviEngine::Message(navi::NE_OutMessage_Type_SimpleMap);
    simple.uContent.stSimpleMap.nState = 1;
    simple.uContent.stSimpleMap.anValue[0] = 5;
    simple.uContent.stSimpleMap.anValue[1] = 250;
    simple.uContent.stSimpleMap.anValue[2] = 30;
    text(simple.uContent.stSimpleMap.szPicture, u"turn_right");
    text(simple.uContent.stSimpleMap.szOtherInfo, u"长安街");
    Announce(simple);
    jobject turn = bridgetest::NewBundle();
    ASSERT_EQ(1, Call("GetSimpleMapInfo", "(Landroid/os/Bundle;)I", turn));
    // Four keys: anValue[0] is not written, while anValue[1] and anValue[2] become the remaining
    // distance and time.
    EXPECT_EQ(4, bridgetest::KeyCount(turn));
    EXPECT_EQ(250, bridgetest::GetInt(turn, "uRemainDist"));
    EXPECT_EQ(30, bridgetest::GetInt(turn, "uRemainTime"));
    EXPECT_EQ("turn_right", bridgetest::GetString(turn, "uIconFileName"));
    // The non-ASCII road name survives the round trip from UTF-16 to a Java string.
    EXPECT_EQ("长安街", bridgetest::GetString(turn, "uNextRoadName"));
}

TEST_F(JNINaviTest, ViaPointIsValidWhileTheFirstOfTwoDestinationsIsAhead) {
    jmethodID valid = Env()->GetMethodID(cls, "isViaPointValid", "()Z");
    // Without an engine the via point is invalid.
    EXPECT_FALSE(Env()->CallBooleanMethod(host, valid));
    StartManager();
    // unSkip set to 1 marks a destination as already passed.
    auto node = [](double x, double y, uint32_t passed) {
        navi::_NE_RouteNode_t n{};
        n.unType = 1;
        n.stPos = {x, y};
        n.unSkip = passed;
        return n;
    };
    const struct {
        std::vector<navi::_NE_RouteNode_t> dests;
        bool valid;
    } cases[] = {
        {{}, false},
        {{node(116.3, 39.9, 0)}, false},
        {{node(116.3, 39.9, 0), node(116.4, 39.95, 0)}, true},
        {{node(116.3, 39.9, 1), node(116.4, 39.95, 0)}, false},
        {{node(116.3, 39.9, 0), node(116.35, 39.92, 0), node(116.4, 39.95, 1)}, true},
    };
    for (const auto& c : cases) {
        _tamsu_vi::CVArray<navi::_NE_RouteNode_t> dests;
        for (const auto& d : c.dests) dests.Add(d);
        engine.SetDests(dests);
        EXPECT_EQ(c.valid, Env()->CallBooleanMethod(host, valid) == JNI_TRUE) << c.dests.size();
    }
}

}  // namespace
