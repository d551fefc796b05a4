// The data engine component: one object through the registry, Init's
// refusals and a repeated Init, what is left after DataRelease, the routing
// of queries and commands to the parts, and the choice of the street-view
// city with a stand-in map control.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "DataTestSupport.h"
#include "EngineComponents.h"
#include "FakeMapControl.h"
#include "LoopbackAddresses.h"
#include "LoopbackServer.h"
#include "MapDataServer.h"
#include "MapDataWriter.h"
#include "PostedMessages.h"
#include "StreetTestServer.h"
#include "core/VComServer.h"
#include "core/VDataStorageInterface.h"
#include "data/BVDBEntiy.h"
#include "data/BVDCStreetCfg.h"
#include "data/BVDEDataMap.h"
#include "data/BVMTTools.h"
#include "data/BVDEQuery.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVString;
using datatest::Narrow;
using vitest::FakeMapControl;
using vitest::PostedMessage;

// Builds an axis-aligned quadrangle from left, bottom, right and top: View(0, 0, 1000, 1000) puts
// lb at (0, 0), lt at (0, 1000), rt at (1000, 1000) and rb at (1000, 0).
tagQuadrangle View(int32_t l, int32_t b, int32_t r, int32_t t) {
    tagQuadrangle q;
    q.lb = CVPoint(l, b);
    q.lt = CVPoint(l, t);
    q.rt = CVPoint(r, t);
    q.rb = CVPoint(r, b);
    return q;
}

class DataEngine : public ::testing::Test {
protected:
    // The steps run in order: the message listener must be running, the components are registered
    // with the fake map control overriding the real one, the street file lists two cities, and the
    // loopback server answers from street_ before the engine is created.
    void SetUp() override {
        ASSERT_TRUE(messages_.Started());
        ASSERT_TRUE(vitest::RegisterEngineComponents({FakeMapControl::Override()}));
        FakeMapControl::SetAvailable(true);
        dir_ = datatest::FreshDir("dataengine");
        ASSERT_FALSE(dir_.empty());
        ASSERT_EQ(0, ::mkdir((dir_ + "cfg").c_str(), 0755));
        datatest::WriteFile(dir_ + "cfg/DVStreet.cfg",
                            "{\"fver\":1,\"dver\":1,\"cities\":["
                            "{\"i\":131,\"n\":\"Gridtown\",\"bl\":0,\"bt\":100000,\"br\":100000,\"bb\":0},"
                            "{\"i\":289,\"n\":\"Farville\",\"bl\":500000,\"bt\":600000,\"br\":600000,\"bb\":500000}]}");
        // The handler captures this and calls street_, which is declared before server_ and so
        // outlives it.
        ASSERT_TRUE(server_.Start([this](const vitest::HttpRequestRecord& r) { return street_.Answer(r); }));
        ASSERT_TRUE(vitest::UseLoopbackServer(server_));
        void* out = nullptr;
        // The engine comes from ComCreateInstance by class and interface id; TearDown releases
        // this reference.
        ASSERT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString(VI_MAPDATA_CLSID), CVString(VI_MAPDATA_IID), &out));
        engine_ = static_cast<IVMapDataengineInterface*>(out);
    }
    void TearDown() override {
        if (engine_ != nullptr) engine_->Release();
        // After the last release, the query class's static engine pointer must be cleared.
        EXPECT_EQ(nullptr, CBVDEQuery::m_DataEngine);
        server_.Stop();
    }

    CVString S(const std::string& sub) const { return CVString((dir_ + sub).c_str()); }
    // Init always uses cfg/, vmp/, tmp/ and past/ under the fresh directory with fixed trailing
    // arguments; only the import root and screen size vary between calls.
    int Init(const CVString& importRoot, int cx, int cy) {
        return engine_->Init(S("cfg/"), S("vmp/"), S("tmp/"), S("past/"), importRoot, CVSize(cx, cy), 1, -1, -1, -1,
                             -1);
    }
    // True only when all six part getters return non-null.
    bool PartsAlive() const {
        return engine_->GetMap() && engine_->GetDom() && engine_->GetSsg() && engine_->GetIts() && engine_->GetIdm() &&
               engine_->GetSsd();
    }
    // True only when all six part getters return null.
    bool NoPart() const {
        return !engine_->GetMap() && !engine_->GetDom() && !engine_->GetSsg() && !engine_->GetIts() &&
               !engine_->GetIdm() && !engine_->GetSsd();
    }

    vitest::PostedMessages messages_;
    std::string dir_;
    streettest::StreetServer street_;
    vitest::LoopbackHttpServer server_;
    IVMapDataengineInterface* engine_ = nullptr;
};

TEST_F(DataEngine, OneObjectInitRefusalsAndRelease) {
    void* second = nullptr;
    // The factory hands back the same object that SetUp made; releasing this extra reference
    // answers 1, and the engine stays in CBVDEQuery::m_DataEngine.
    ASSERT_EQ(V_S_OK, IVMapDataengineFactory::CreateInstance(CVString(VI_MAPDATA_IID), &second));
    EXPECT_EQ(engine_, second);
    // A wrong interface id or a null out pointer is refused with V_E_NOTIMPL.
    EXPECT_EQ(V_E_NOTIMPL, IVMapDataengineFactory::CreateInstance(CVString("other"), &second));
    EXPECT_EQ(V_E_NOTIMPL, IVMapDataengineFactory::CreateInstance(CVString(VI_MAPDATA_IID), nullptr));
    EXPECT_EQ(1, static_cast<IVMapDataengineInterface*>(second)->Release());
    EXPECT_NE(nullptr, CBVDEQuery::m_DataEngine);

    EXPECT_TRUE(NoPart());
    // An empty import root, a zero width or a zero height makes Init answer 0 and build no part.
    EXPECT_EQ(0, Init(CVString(), 1080, 1920));
    EXPECT_TRUE(NoPart());
    EXPECT_EQ(0, Init(S("import/"), 0, 1920));
    EXPECT_EQ(0, Init(S("import/"), 1080, 0));
    EXPECT_TRUE(NoPart());
    ASSERT_EQ(1, Init(S("import/"), 1080, 1920));
    EXPECT_TRUE(PartsAlive());
    EXPECT_EQ(1, CBVDEQuery::s_bIntanceOK.load());
    ASSERT_EQ(1, Init(S("import/"), 1080, 1920)) << "a repeated Init starts from scratch";
    EXPECT_TRUE(PartsAlive());

    // DataRelease drops every part and clears s_bIntanceOK. After it, each listed query type
    // answers 0 or null, these actions answer -1, and the street-view services answer 0.
    EXPECT_EQ(1, engine_->DataRelease());
    EXPECT_TRUE(NoPart());
    EXPECT_EQ(0, CBVDEQuery::s_bIntanceOK.load());
    tagQuadrangle view = View(0, 0, 1000, 1000);
    CVArray<CBVDBID> ids;
    for (EBVDEQueryType type : {EBVDE_QUERY_MAP, EBVDE_QUERY_ITS, EBVDE_QUERY_SATELLITE, EBVDE_QUERY_SATELLITE_ROAD,
                                EBVDE_QUERY_IDM, EBVDE_QUERY_STREET, EBVDE_QUERY_STREETGRID}) {
        CVBundle position;
        EXPECT_EQ(0, engine_->GetIDSet(type, 17, &view, ids, 1, &position)) << type;
        CBVDBID id;
        EXPECT_EQ(nullptr, engine_->GetBacks(type, &id, 1, nullptr)) << type;
    }
    for (int action : {100, 103, 112, 200, 300, 400, 500, 600, 700, 701}) {
        EXPECT_EQ(-1, engine_->OnCommand(static_cast<EBVDBAction>(action), nullptr, nullptr)) << action;
    }
    CVString id;
    EXPECT_EQ(0, engine_->GetCurrentStreetId(id));
    EXPECT_EQ(0, engine_->QueryThumbImage(_VPoint3()));
    CVBundle in, out;
    EXPECT_EQ(0, engine_->GetDescription(EBVDB_DES_QUERY_XYDES, in, out));
}

TEST_F(DataEngine, QueriesAndCommandsReachTheirParts) {
    ASSERT_EQ(1, Init(S("import/"), 1080, 1920));
    CVArray<CBVDBID> ids;
    CVBundle position;
    // flat has equal bottom and top, so the view has no height; each type answers 0 and gives no
    // label for it.
    tagQuadrangle flat = View(1000, 1000, 2000, 1000);
    for (EBVDEQueryType type : {EBVDE_QUERY_MAP, EBVDE_QUERY_STREETGRID, EBVDE_QUERY_STREET}) {
        EXPECT_EQ(0, engine_->GetIDSet(type, 19, &flat, ids, 0, &position)) << type;
        EXPECT_EQ(nullptr, engine_->GetLable(type, 19, &flat, EBVDE_LABLE_POINT, &position)) << type;
    }
    // A null view and query types outside the enum (-1, 12345) answer 0.
    EXPECT_EQ(0, engine_->GetIDSet(EBVDE_QUERY_STREETGRID, 19, nullptr, ids, 0, nullptr));
    tagQuadrangle view = View(1000, 1000, 1500, 1500);
    EXPECT_EQ(0, engine_->GetIDSet(static_cast<EBVDEQueryType>(-1), 19, &view, ids, 0, nullptr));
    EXPECT_EQ(0, engine_->GetIDSet(static_cast<EBVDEQueryType>(12345), 19, &view, ids, 0, nullptr));
    // The street grid answers through the facade.
    ASSERT_EQ(1, engine_->GetIDSet(EBVDE_QUERY_STREETGRID, 19, &view, ids, 0, nullptr));
    // The 500 by 500 view at level 19 must give 25 street-grid ids.
    EXPECT_EQ(25, ids.GetSize());
    CVArray<CBVDBID> tab;
    EXPECT_EQ(1, engine_->GetIDTab(EBVDE_QUERY_STREETGRID, 19, &view, ids, tab, nullptr));
    EXPECT_EQ(0, engine_->GetIDThumb(EBVDE_QUERY_SATELLITE, 17, &view, ids, 0)) << "vector map only";
    // Commands.
    for (int action : {708, 709, -1, 713, 99}) {
        EXPECT_EQ(-1, engine_->OnCommand(static_cast<EBVDBAction>(action), nullptr, nullptr)) << action;
    }
    EXPECT_GE(engine_->OnCommand(static_cast<EBVDBAction>(500), nullptr, nullptr), 0) << "satellite store size";
    EXPECT_GE(engine_->OnCommand(static_cast<EBVDBAction>(710), nullptr, nullptr), 0) << "street-view store size";
    EXPECT_GE(engine_->OnCommand(static_cast<EBVDBAction>(701), nullptr, nullptr), 0) << "street-grid store size";
    CBVDCStreetCfg* street = nullptr;
    // The handle is the configuration loaded from SetUp's DVStreet.cfg, so it holds two cities.
    EXPECT_EQ(1, engine_->OnCommand(EBVDB_ACTION_STREET_GETHANDLE, nullptr, reinterpret_cast<void**>(&street)));
    ASSERT_NE(nullptr, street);
    EXPECT_EQ(2, street->GetSize());
    // Street-view services.
    CVBundle in, out;
    // An unknown description type answers 0, while the XY query with x 1, y 2, z 0 answers 3.
    EXPECT_EQ(0, engine_->GetDescription(static_cast<EBVDBDescriptionQueryType>(99), in, out));
    in.SetInt(CVString("x"), 1);
    in.SetInt(CVString("y"), 2);
    in.SetInt(CVString("z"), 0);
    EXPECT_EQ(3, engine_->GetDescription(EBVDB_DES_QUERY_XYDES, in, out));
    CVString current("unchanged");
    // The call answers 1 and leaves the string empty, replacing "unchanged".
    EXPECT_EQ(1, engine_->GetCurrentStreetId(current));
    EXPECT_TRUE(current.IsEmpty());
    EXPECT_EQ(1, engine_->CancelThumbImageRequest());
    // Overlay ids of an unknown kind give nothing.
    CBVDBID odd;
    odd.m_describe = 16;
    // The same null answer comes with a count of 1 and with a count of 0.
    EXPECT_EQ(nullptr, engine_->GetBacks(EBVDE_QUERY_SATELLITE_ROAD, &odd, 1, nullptr));
    EXPECT_EQ(nullptr, engine_->GetBacks(EBVDE_QUERY_SATELLITE_ROAD, &odd, 0, nullptr));
}

TEST_F(DataEngine, TheStreetViewCity) {
    ASSERT_EQ(1, Init(S("import/"), 1080, 1920));
    // The fake control's reference count is taken first, so the end of the test can check that
    // every lookup gave the control back.
    const int refs = FakeMapControl::Instance().References();
    CMapStatus status;
    status.level = 15;
    status.centerptx = 50000;
    status.centerpty = 50000;
    status.mapRound = View(40000, 40000, 60000, 60000);
    // The status places the centre at (50000, 50000), inside Gridtown's 0 to 100000 bounds.
    // street_ is given an area count of 3.
    FakeMapControl::SetStatus(status);
    street_.SetAreaCount(3);

    CVBundle byCode;
    byCode.SetInt(CVString("code"), 289);
    // Looking up code 289 fills in its name from the street configuration. The call also makes the
    // grid ask the server about the view, and this shows up as a posted message within 15 seconds.
    ASSERT_EQ(1, engine_->GetStreetCityInfo(byCode));
    EXPECT_EQ("Farville", Narrow(*byCode.GetString(CVString("name"))));
    PostedMessage m{};
    ASSERT_TRUE(messages_.Next(m, 15000));
    EXPECT_EQ((PostedMessage{65289, 61, 1}), m) << "the grid asked about the view";

    // Each question about the view asks about another one: the client takes
    // the same URL asked again at once for the request it has just served.
    status.mapRound = View(40500, 40500, 59500, 59500);
    FakeMapControl::SetStatus(status);
    CVBundle byName;
    byName.SetString(CVString("name"), CVString("Gridtown"));
    // Looking up by name gives back the city's code, 131.
    ASSERT_EQ(1, engine_->GetStreetCityInfo(byName));
    EXPECT_EQ(131, byName.GetInt(CVString("code")));
    ASSERT_TRUE(messages_.Next(m, 15000));

    status.mapRound = View(41000, 41000, 59000, 59000);
    FakeMapControl::SetStatus(status);
    CVBundle nearCentre;
    // With neither code nor name, the city is chosen from the map centre: (50000, 50000) lies in
    // Gridtown, so its code and name are filled in.
    ASSERT_EQ(1, engine_->GetStreetCityInfo(nearCentre));
    EXPECT_EQ(131, nearCentre.GetInt(CVString("code")));
    EXPECT_EQ("Gridtown", Narrow(*nearCentre.GetString(CVString("name"))));
    ASSERT_TRUE(messages_.Next(m, 15000));

    // Nothing within 500 map units of the centre, an unknown code, no control.
    status.centerptx = 300000;
    FakeMapControl::SetStatus(status);
    CVBundle nothing;
    EXPECT_EQ(0, engine_->GetStreetCityInfo(nothing));
    EXPECT_FALSE(nothing.ContainsKey(CVString("code")));
    CVBundle unknown;
    unknown.SetInt(CVString("code"), 7);
    EXPECT_EQ(0, engine_->GetStreetCityInfo(unknown));
    // With the control unavailable, even the known code 289 answers 0.
    FakeMapControl::SetAvailable(false);
    EXPECT_EQ(0, engine_->GetStreetCityInfo(byCode));
    FakeMapControl::SetAvailable(true);
    EXPECT_EQ(refs, FakeMapControl::Instance().References()) << "the control is given back every time";
    // Three qmdata requests reached the server, as many as the lookups that answered 1.
    EXPECT_EQ(3u, street_.Targets(server_, "qmdata").size());
}

// The map part fills a set through an out-parameter and the facade hands
// that set back: a tile in the store comes back as a set holding it, for
// the base map and for the roads over the satellite view.
TEST_F(DataEngine, AStoredTileComesBackThroughTheFacade) {
    // DVVersion.cfg holds MapDataServer::kDataVersion, the same value that the stored record below
    // carries.
    datatest::WriteFile(dir_ + "cfg/DVVersion.cfg",
                        "{\"d\":" + std::to_string(vitest::MapDataServer::kDataVersion) + "}");
    ASSERT_EQ(1, Init(S("import/"), 480, 800));
    const CVRect inside(10, 20, 20, 10);
    CVArray<CBVDBID> ids;
    // The id of the tile covering a small rectangle at level 18 is the key that the record is
    // stored under.
    ASSERT_EQ(1, CBVMDID_Query(18, &inside, ids, 0));
    CBVDBID id = ids[0];
    namespace md = vitest::mapdata;
    md::TileWriter w;
    const int lines = w.AddLayer(md::kLine);
    w.AddObject(lines, w.AddSet(lines, 1), md::Line(0xFF, {{0, 0}, {9, 0}}));
    // A version 1000 record, not packed, holding one line layer with one set.
    const md::Bytes stored = md::StoredRecord(1000, vitest::MapDataServer::kDataVersion, w.Build(), false);
    std::string copy(stored.begin(), stored.end());
    CVString key;
    // GetMapCID gives the key text for the id. The record goes straight into the unit store's
    // storage, so no download is involved.
    ASSERT_TRUE(id.GetMapCID(key));
    ASSERT_TRUE(engine_->GetMap()
                    ->Dataset()
                    .Store(EBVDB_DESCRIBE_UNIT)
                    .Storage()
                    ->SetKey(key, &copy[0], static_cast<int>(copy.size())));

    struct Case {
        EBVDEQueryType type;
        const char* what;
    };
    for (const Case& c : {Case{EBVDE_QUERY_MAP, "base map"}, Case{EBVDE_QUERY_SATELLITE_ROAD, "roads"}}) {
        CBVDBID asked = id;
        // Both cases ask with m_describe set to the map query type, and each must return a set
        // holding exactly one entity with the stored tile's id.
        asked.m_describe = EBVDE_QUERY_MAP;
        CBVDBEntiySet* set = engine_->GetBacks(c.type, &asked, 1, nullptr);
        ASSERT_NE(nullptr, set) << c.what;
        ASSERT_EQ(1, set->GetData().GetSize()) << c.what;
        EXPECT_TRUE(id == set->GetData()[0]->GetID()) << c.what;
    }
}

}  // namespace
