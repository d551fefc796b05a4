// The map control's services over doubles: the data-engine commands with
// their arguments, the record and city bundles, the city at the centre, the
// caches, the switches, the indoor calls, and what happens without a data
// engine. The overlay routing runs over the real overlay layers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ConfigWriter.h"
#include "MapControlFakes.h"
#include "data/BVDCDirectory.h"
#include "data/BVDCUserdat.h"
#include "data/BVDEDataCfg.h"
#include "data/BVDEDataDOM.h"
#include "data/BVDEDataIDM.h"
#include "data/BVDEDataITS.h"
#include "data/BVDEDataMap.h"
#include "data/BVDBBuffer.h"
#include "data/BVIDDataset.h"
#include "view/VExtensionLayer.h"
#include "view/VItemLayer.h"
#include "view/VLocationLayer.h"
#include "core/VComServer.h"
#include "view/VMapControl.h"
#include "view/VPopupLayer.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using vitest::PlainControlLayer;

std::string Narrow(const CVString* text) {
    std::string out;
    if (text == nullptr) return "<none>";
    for (int i = 0; i < text->GetLength(); ++i) out += static_cast<char>(text->GetBuffer()[i]);
    return out;
}

// One command as the data engine saw it: the code and the int its in
// pointer held (-1 for none).
struct Sent {
    int code;
    long long in;
    bool operator==(const Sent& o) const { return code == o.code && in == o.in; }
};

// SetUp builds the control over fakes through MakeControlOverFakes and routes every data engine
// command to Answer, so each test steers the engine only by filling pointers_ and answers_.
// TearDown destroys the control, requires every fake to be released, and puts m_lastTicket back to
// 0xFFFFFFFF. The switch tests treat a change from that value as frames having been asked for.
class MapServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        control_ = vitest::MakeControlOverFakes(480, 800, 1000, 2000, 15);
        ASSERT_NE(nullptr, control_);
        Data()->script = [this](int code, void* in, void** out) { return Answer(code, in, out); };
    }
    void TearDown() override {
        control_.reset();
        EXPECT_EQ(0, vitest::MapControlFakesAlive());
        CVMapControl::m_lastTicket.store(0xFFFFFFFFu);
    }
    // Looks up the fake data engine the control was built over by its class id, so tests can
    // script it and read its call log.
    vitest::FakeControlDataEngine* Data() {
        return static_cast<vitest::FakeControlDataEngine*>(vitest::MapControlFake(VI_MAPDATA_CLSID));
    }
    template <class T = PlainControlLayer>
    static T* Fake(const char* clsid) {
        return static_cast<T*>(vitest::MapControlFake(clsid));
    }
    // Records the command and answers from the tables below.
    int Answer(int code, void* in, void** out) {
        // The in pointer of codes 100, 101 and 109 is not read as an int, so -1 is recorded for
        // it. For code 100 it is read as a CVString, whose text is kept in keyword_ for the search
        // test.
        const bool intIn = code != 100 && code != 101 && code != 109 && in != nullptr;
        sent_.push_back(Sent{code, intIn ? *static_cast<int32_t*>(in) : -1});
        if (code == 100 && in != nullptr) keyword_ = Narrow(static_cast<CVString*>(in));
        auto found = pointers_.find(code);
        // A code listed in pointers_ writes its pointer to out and answers 1 only when that
        // pointer is non-null. With no out it answers 0. Codes in neither table answer 0.
        if (found != pointers_.end()) {
            if (out == nullptr) return 0;
            *out = found->second;
            return found->second != nullptr ? 1 : 0;
        }
        auto answer = answers_.find(code);
        return answer != answers_.end() ? answer->second : 0;
    }

    std::unique_ptr<CVMapControl> control_;
    std::vector<Sent> sent_;
    std::map<int, void*> pointers_;  // what commands hand out
    std::map<int, int> answers_;     // what other commands answer
    std::string keyword_;
};

// Each case clears sent_, makes one call and expects exactly one command with the listed code and
// int argument. The mode argument picks the code: start with 1 sends 213 and suspend with 2 sends
// 214, each carrying the last argument, 4, instead of the id. Most of these calls answer 1 even
// though the engine answers 0 for their codes. The wifi log passes the engine's 7 through, and the
// message interval passes only when the engine answers 1.
TEST_F(MapServicesTest, RecordCommandsSendTheirCodeAndArgument) {
    answers_[215] = 1;
    answers_[102] = 7;
    const struct {
        const char* what;
        std::function<int(CVMapControl&)> call;
        Sent sent;
        int answer;
    } cases[] = {
        {"add", [](CVMapControl& c) { return c.OnRecordAdd(31); }, {202, 31}, 1},
        {"start by id", [](CVMapControl& c) { return c.OnRecordStart(31, 0, 4); }, {204, 31}, 1},
        {"start all", [](CVMapControl& c) { return c.OnRecordStart(31, 1, 4); }, {213, 4}, 1},
        {"suspend by id", [](CVMapControl& c) { return c.OnRecordSuspend(31, 0, 4); }, {206, 31}, 1},
        {"suspend all", [](CVMapControl& c) { return c.OnRecordSuspend(31, 2, 4); }, {214, 4}, 1},
        {"reload one", [](CVMapControl& c) { return c.OnRecordReload(5, 0); }, {205, 5}, 1},
        {"reload all sends 1, not the id", [](CVMapControl& c) { return c.OnRecordReload(5, 1); }, {213, 1}, 1},
        {"remove", [](CVMapControl& c) { return c.OnRecordRemove(31, 0); }, {207, 31}, 1},
        {"clean", [](CVMapControl& c) { return c.OnRecordRemove(31, 1); }, {209, 31}, 1},
        {"message interval", [](CVMapControl& c) { return c.OnUsrcityMsgInterval(30); }, {215, 30}, 1},
        {"wifi log", [](CVMapControl& c) { return c.OnWifilogRecordAdd(12); }, {102, 12}, 7},
    };
    for (const auto& c : cases) {
        sent_.clear();
        EXPECT_EQ(c.answer, c.call(*control_)) << c.what;
        EXPECT_EQ(std::vector<Sent>{c.sent}, sent_) << c.what;
    }
    // With the engine answering 2, the message interval call must answer 0.
    answers_[215] = 2;
    EXPECT_EQ(0, control_->OnUsrcityMsgInterval(30)) << "only an engine answer of 1 is success";

    // The import: the batch flag 1 in, a pointer to the value beside it.
    Data()->ClearCalls();
    EXPECT_EQ(1, control_->OnRecordImport(9));
    EXPECT_EQ((std::vector<long long>{210, 1, 1}), Data()->Calls().back().args);
}

// With the engine pointer cleared, every service returns without reaching the engine. Most answer
// 0, but CleanCache and CloseCache still answer 1. The checks afterwards show that no command was
// recorded, that out keeps only its "keep" key, and that info gains no "rst".
TEST_F(MapServicesTest, WithoutADataEngineNothingIsSentOrWritten) {
    IVMapDataengineInterface* engine = control_->m_pDataEngine;
    control_->m_pDataEngine = nullptr;
    CVBundle out;
    out.SetInt(CVString("keep"), 1);
    CVBundle info = out;
    info.SetString(CVString("querytype"), CVString("map"));
    const CVBundle infoBefore = info;
    short floor = 1;
    (void)floor;
    EXPECT_EQ(0, control_->OnRecordAdd(1));
    EXPECT_EQ(0, control_->OnRecordStart(1, 0, 0));
    EXPECT_EQ(0, control_->OnRecordSuspend(1, 1, 0));
    EXPECT_EQ(0, control_->OnRecordReload(1, 1));
    EXPECT_EQ(0, control_->OnRecordRemove(1, 0));
    EXPECT_EQ(0, control_->OnRecordImport(1));
    EXPECT_EQ(0, control_->OnUsrcityMsgInterval(1));
    EXPECT_EQ(0, control_->OnWifilogRecordAdd(1));
    EXPECT_EQ(0, control_->OnRecordGetAt(1, out));
    EXPECT_EQ(0, control_->OnRecordGetAll(out));
    EXPECT_EQ(0, control_->OnHotcityGet(out));
    EXPECT_EQ(0, control_->OnSchcityGet(CVString("a"), out));
    EXPECT_EQ(0, control_->GetVMPMapCityInfo(info));
    EXPECT_EQ(0, control_->GetCacheSize(MAPLAYER_TYPE_BASE));
    EXPECT_EQ(1, control_->CleanCache(MAPLAYER_TYPE_STREET));
    EXPECT_EQ(0, control_->SaveCache());
    EXPECT_EQ(1, control_->CloseCache());
    EXPECT_EQ(0, control_->ResumeCache());
    // The engine goes back into the control before the checks, so the control holds it again when
    // TearDown destroys the control.
    control_->m_pDataEngine = engine;
    EXPECT_TRUE(sent_.empty());
    CVArray<CVString> keys;
    out.GetKeys(keys);
    EXPECT_EQ(1, keys.GetSize()) << "the bundle is untouched";
    EXPECT_FALSE(info.ContainsKey(CVString("rst")));
}

// Two user records that differ only in id and update flag. Only the first, id 131, is marked for
// update.
TEST_F(MapServicesTest, RecordBundles) {
    CBVDCUserdatRecord updated;
    updated.m_local.m_nId = 131;
    updated.m_local.m_strName = CVString("Harbour");
    updated.m_local.m_strFile = CVString("harbour");
    updated.m_local.m_strSearch = CVString("h");
    updated.m_local.m_nVersion = 3;
    updated.m_local.m_nSize = 5000;
    updated.m_local.m_nRatio = 40;
    updated.m_local.m_nState = 2;
    updated.m_local.m_nX = 11;
    updated.m_local.m_nY = 12;
    updated.m_local.m_nKind = 4;
    updated.m_local.m_nUpdate = 1;
    updated.m_server.m_nSize = 6000;
    CBVDCUserdatRecord current = updated;
    current.m_local.m_nId = 132;
    current.m_local.m_nUpdate = 0;

    // Nothing came back: both answer 0 and leave the bundle.
    CVBundle out;
    EXPECT_EQ(0, control_->OnRecordGetAt(131, out));
    EXPECT_EQ(0, control_->OnRecordGetAll(out));
    EXPECT_FALSE(out.ContainsKey(CVString("id")) || out.ContainsKey(CVString("dataset")));

    // Once code 201 points at a record, OnRecordGetAt sends 201 with the id and fills the bundle
    // under fixed short keys. m_nState appears as status, m_nKind as lev, m_nUpdate as up, the
    // file name as pinyin and the search text as headchar.
    pointers_[201] = &updated;
    ASSERT_EQ(1, control_->OnRecordGetAt(131, out));
    EXPECT_EQ((std::vector<Sent>{{201, 131}}), std::vector<Sent>(sent_.end() - 1, sent_.end()));
    const struct {
        const char* key;
        int value;
    } ints[] = {{"id", 131}, {"ver", 3}, {"size", 5000}, {"ratio", 40}, {"status", 2},
                {"x", 11},   {"y", 12},  {"cty", 2},     {"lev", 4},    {"up", 1}};
    for (const auto& k : ints) EXPECT_EQ(k.value, out.GetInt(CVString(k.key))) << k.key;
    EXPECT_EQ("Harbour", Narrow(out.GetString(CVString("name"))));
    EXPECT_EQ("harbour", Narrow(out.GetString(CVString("pinyin"))));
    EXPECT_EQ("h", Narrow(out.GetString(CVString("headchar"))));

    // Once code 200 points at an empty record set, OnRecordGetAll answers 0 and writes no dataset.
    // With two records it writes one bundle per record, in add order. Only the record marked for
    // update also carries its server size, 6000, as svr_size.
    CBVDCUserdat all;
    pointers_[200] = &all;
    CVBundle none;
    EXPECT_EQ(0, control_->OnRecordGetAll(none)) << "no record";
    EXPECT_FALSE(none.ContainsKey(CVString("dataset")));
    ASSERT_EQ(1, all.Add(updated));
    ASSERT_EQ(1, all.Add(current));
    CVBundle list;
    ASSERT_EQ(1, control_->OnRecordGetAll(list));
    CVArray<CVBundle>* dataset = list.GetBundleArray(CVString("dataset"));
    ASSERT_NE(nullptr, dataset);
    ASSERT_EQ(2, dataset->GetSize());
    EXPECT_EQ(6000, (*dataset)[0].GetInt(CVString("svr_size"))) << "an update carries the server size";
    EXPECT_FALSE((*dataset)[1].ContainsKey(CVString("svr_size")));
    EXPECT_EQ(132, (*dataset)[1].GetInt(CVString("id")));
    EXPECT_EQ(2, (*dataset)[1].GetInt(CVString("cty")));
}

// A city directory read from its file: a province with two cities, a city
// with traffic, and a country record.
class CityServicesTest : public MapServicesTest {
protected:
    // Writes a directory file into a fresh temporary folder and loads it into directory_. The
    // country spans -100000 to 100000 on both axes. The province holds East (x 0 to 3000, y 0 to
    // 4000, no traffic) and West (x -3000 to 600, same y, with its and dom set). TearDown removes
    // the file and the folder before the base teardown runs.
    void SetUp() override {
        MapServicesTest::SetUp();
        char dir[] = "/tmp/mapservicesXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        dir_ = std::string(dir) + "/";
        vitest::mapdata::CityRecord country;
        country.id = 1;
        country.name = "Country";
        country.file = "country";
        country.treeLevel = 0;
        country.left = -100000, country.top = 100000, country.right = 100000, country.bottom = -100000;
        vitest::mapdata::CityRecord province;
        province.id = 20;
        province.name = "Province";
        province.file = "province";
        province.treeLevel = 1;
        vitest::mapdata::CityRecord east;
        east.id = 21, east.name = "East", east.file = "east", east.size = 300, east.kind = 3;
        east.left = 0, east.top = 4000, east.right = 3000, east.bottom = 0;
        vitest::mapdata::CityRecord west = east;
        west.id = 22, west.name = "West", west.file = "west", west.its = 1, west.dom = 1;
        west.left = -3000, west.right = 600;
        province.children = {east, west};
        std::ofstream(dir_ + "DVDirectory.cfg") << vitest::mapdata::CityFileJson(1, 1, {country, province});
        ASSERT_EQ(1, directory_.Init(CVString(dir_.c_str())));
        ASSERT_NE(nullptr, directory_.GetAt(22));
    }
    void TearDown() override {
        std::remove((dir_ + "DVDirectory.cfg").c_str());
        rmdir(dir_.c_str());
        MapServicesTest::TearDown();
    }
    // Starts from the current status, so only the centre and the level change, and applies it
    // through SetMapStatus with 0 and 0 for the last two arguments.
    void Centre(double x, double y, float level) {
        CMapStatus s = control_->GetMapStatus();
        s.centerptx = x;
        s.centerpty = y;
        s.level = level;
        control_->SetMapStatus(s, 0, 0);
    }

    std::string dir_;
    CBVDCDirectory directory_;
};

// With no pointer set for 101 or 100, both lists answer 0 and add no dataset. Once 101 points at a
// list, even an empty list is an answer: 1, with an empty dataset. Each city in the list becomes a
// bundle holding its id, size and name.
TEST_F(CityServicesTest, CityLists) {
    CVBundle out;
    EXPECT_EQ(0, control_->OnHotcityGet(out)) << "no list came back";
    EXPECT_EQ(0, control_->OnSchcityGet(CVString("east"), out));
    EXPECT_FALSE(out.ContainsKey(CVString("dataset")));

    CVArray<CBVDCDirectoryRecord*> hot;
    pointers_[101] = &hot;
    ASSERT_EQ(1, control_->OnHotcityGet(out)) << "an empty list is an answer";
    ASSERT_NE(nullptr, out.GetBundleArray(CVString("dataset")));
    EXPECT_EQ(0, out.GetBundleArray(CVString("dataset"))->GetSize());
    hot.Add(directory_.GetAt(21));
    ASSERT_EQ(1, control_->OnHotcityGet(out));
    const CVBundle& first = (*out.GetBundleArray(CVString("dataset")))[0];
    EXPECT_EQ(21, first.GetInt(CVString("id")));
    EXPECT_EQ(300, first.GetInt(CVString("size")));
    EXPECT_EQ("East", Narrow(first.GetString(CVString("name"))));

    // The search hands its keyword over and answers the directory's matches.
    CVArray<CBVDCDirectoryRecord*> matches;
    pointers_[100] = &matches;
    CVBundle empty;
    EXPECT_EQ(0, control_->OnSchcityGet(CVString("nowhere"), empty)) << "no city matched";
    EXPECT_FALSE(empty.ContainsKey(CVString("dataset")));
    EXPECT_EQ("nowhere", keyword_);
    // A province match comes back with cty 1 and a child array of its two cities, West second. A
    // city match comes back with cty 2 and no child array. The keyword handed over is the one
    // given, read back through keyword_.
    matches.Add(directory_.GetAt(20));
    matches.Add(directory_.GetAt(22));
    CVBundle found;
    ASSERT_EQ(1, control_->OnSchcityGet(CVString("w"), found));
    CVArray<CVBundle>* cities = found.GetBundleArray(CVString("dataset"));
    ASSERT_NE(nullptr, cities);
    ASSERT_EQ(2, cities->GetSize());
    EXPECT_EQ(1, (*cities)[0].GetInt(CVString("cty")));
    CVArray<CVBundle>* children = (*cities)[0].GetBundleArray(CVString("child"));
    ASSERT_NE(nullptr, children) << "a province lists its cities";
    ASSERT_EQ(2, children->GetSize());
    EXPECT_EQ("west", Narrow((*children)[1].GetString(CVString("pinyin"))));
    EXPECT_EQ(2, (*cities)[1].GetInt(CVString("cty")));
    EXPECT_FALSE((*cities)[1].ContainsKey(CVString("child")));
}

// Code 109 hands the control the directory. Traced: centre (1000, 2000) at level 15 lies in East,
// so code 21; at level 8 it gives the country, code 1. For "its" at x 200 both cities contain the
// point but only West has traffic, so 22; at x 2800 only East contains it and it has none, so rst
// is 0. (50000, 50000) is outside both cities, so rst is -1 with answer 1. An unknown or missing
// querytype answers 0.
TEST_F(CityServicesTest, CityAtTheCentre) {
    pointers_[109] = &directory_;
    struct Case {
        const char* what;
        const char* type;  // null: no "querytype"
        double x, y;
        float level;
        int answer, rst, code;
    };
    const Case cases[] = {
        {"map, a city", "map", 1000, 2000, 15, 1, 1, 21},
        {"map, the country below the threshold", "map", 1000, 2000, 8, 1, 1, 1},
        {"traffic where only the west has it", "its", 200, 2000, 15, 1, 1, 22},
        {"traffic where no city has it", "its", 2800, 2000, 15, 1, 0, 0},
        {"satellite", "sat", 200, 2000, 15, 1, 1, 22},
        {"nothing there", "map", 50000, 50000, 15, 1, -1, 0},
        {"unknown type", "road", 1000, 2000, 15, 0, -1, 0},
        {"no type", nullptr, 1000, 2000, 15, 0, -1, 0},
    };
    for (const Case& c : cases) {
        Centre(c.x, c.y, c.level);
        CVBundle info;
        if (c.type != nullptr) info.SetString(CVString("querytype"), CVString(c.type));
        EXPECT_EQ(c.answer, control_->GetVMPMapCityInfo(info)) << c.what;
        EXPECT_EQ(c.rst, info.GetInt(CVString("rst"))) << c.what;
        if (c.rst == 1) {
            EXPECT_EQ(c.code, info.GetInt(CVString("code"))) << c.what;
        } else {
            EXPECT_FALSE(info.ContainsKey(CVString("code"))) << c.what;
        }
    }
    // A matched city also writes its name and level, and East's kind of 3 is read back as level 3.
    CVBundle map;
    map.SetString(CVString("querytype"), CVString("map"));
    Centre(1000, 2000, 15);
    ASSERT_EQ(1, control_->GetVMPMapCityInfo(map));
    EXPECT_EQ("East", Narrow(map.GetString(CVString("name"))));
    EXPECT_EQ(3, map.GetInt(CVString("level")));

    // A 109 answer without a directory is a failed query.
    pointers_[109] = nullptr;
    CVBundle none;
    none.SetString(CVString("querytype"), CVString("map"));
    EXPECT_EQ(1, control_->GetVMPMapCityInfo(none));
    EXPECT_EQ(-1, none.GetInt(CVString("rst")));
}

// answers_ gives each cache kind its size codes and cleaning codes. The street size, 7, is the sum
// of the answers set for 701, 710 and 706 (1 + 2 + 4), and cleaning the street cache sends three
// codes. Kinds 6 and 0 report size 0 and send nothing, yet CleanCache still answers 1. SaveCache
// must send four commands and answer 3.
TEST_F(MapServicesTest, Caches) {
    answers_ = {{301, 10}, {500, 20}, {400, 30}, {601, 40}, {701, 1}, {710, 2},
                {706, 4},  {303, 0},  {502, 2},  {405, 0},  {605, 1}};
    const struct {
        EN_MAPLAYER_TYPE type;
        int size;
        std::vector<int> cleaned;
    } cases[] = {
        {MAPLAYER_TYPE_BASE, 10, {302}},
        {MAPLAYER_TYPE_SATELLITE, 20, {501}},
        {MAPLAYER_TYPE_TRAFFIC, 30, {401}},
        {MAPLAYER_TYPE_INDOOR, 40, {602}},
        {MAPLAYER_TYPE_STREET, 7, {702, 711, 707}},
        {static_cast<EN_MAPLAYER_TYPE>(6), 0, {}},
        {static_cast<EN_MAPLAYER_TYPE>(0), 0, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.size, control_->GetCacheSize(c.type)) << c.type;
        sent_.clear();
        EXPECT_EQ(1, control_->CleanCache(c.type)) << c.type;
        std::vector<int> codes;
        for (const Sent& s : sent_) codes.push_back(s.code);
        EXPECT_EQ(c.cleaned, codes) << c.type;
    }
    sent_.clear();
    EXPECT_EQ(3, control_->SaveCache());
    EXPECT_EQ(4u, sent_.size());
}

// The operation names of a call log in call order, so a store's activity can be compared as one
// vector.
std::vector<std::string> Ops(const vitest::CallLog& log) {
    std::vector<std::string> ops;
    for (const vitest::FakeCall& call : log.Calls()) ops.push_back(call.op);
    return ops;
}

// The temporary stores of the traffic, base-map, satellite and indoor parts
// are closed and reopened; the parts' other stores (the traffic states kept
// in memory, the map's background and label stores) stay as they are.
TEST_F(MapServicesTest, CloseAndResumeCacheReachTheFourTemporaryStores) {
    // The casts below treat the stores the data parts use as recording stores, which is what lets
    // each Close and Open be read back.
    ASSERT_TRUE(vitest::RegisterRecordingStorage());
    char dir[] = "/tmp/mapcacheXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    CBVDEDataCfg cfg;
    CBVDBBuffer buffer;
    auto its = std::make_unique<CBVDEDataITS>();
    // The traffic part is initialised against the temporary folder, where it leaves an ITTempdat
    // file that is removed at the end. The other three parts are used as constructed.
    ASSERT_EQ(
        1, its->Init(CVString("cfg"), CVString("vmp"), CVString(dir), CVString(""), &cfg, &buffer, 10, 10, 10, 0, 10));
    auto map = std::make_unique<CBVDEDataMap>();
    auto dom = std::make_unique<CBVDEDataDOM>();
    auto idm = std::make_unique<CBVDEDataIDM>();
    // wanted holds the four temporary stores. Every other recording store goes into others once
    // all logs are cleared, and there must be at least three of them, so the no-calls check on
    // others covers the traffic states and the map's other stores.
    const std::vector<vitest::RecordingStorage*> wanted = {
        static_cast<vitest::RecordingStorage*>(its->Dataset().Tmp().FileStore()),
        static_cast<vitest::RecordingStorage*>(map->Dataset().Store(EBVDB_DESCRIBE_UNIT).Storage()),
        static_cast<vitest::RecordingStorage*>(dom->Dataset().Store().Storage()),
        static_cast<vitest::RecordingStorage*>(idm->Dataset().Store().Storage()),
    };
    for (auto* store : wanted) ASSERT_NE(nullptr, store);
    EXPECT_EQ("ITTempdat", wanted[0]->name);
    std::vector<vitest::RecordingStorage*> others;
    for (auto* store : vitest::RecordingStorages()) {
        store->ClearCalls();
        if (std::find(wanted.begin(), wanted.end(), store) == wanted.end()) others.push_back(store);
    }
    ASSERT_GE(others.size(), 3u) << "the traffic states and the map's other stores";

    // Without the parts there is nothing to close or reopen.
    EXPECT_EQ(1, control_->CloseCache());
    EXPECT_EQ(0, control_->ResumeCache());

    // Once the fake engine hands out the four parts, one CloseCache logs exactly one Close on each
    // temporary store.
    Data()->its = its.get();
    Data()->map = map.get();
    Data()->dom = dom.get();
    Data()->idm = idm.get();
    EXPECT_EQ(1, control_->CloseCache());
    for (auto* store : wanted) EXPECT_EQ(std::vector<std::string>{"Close"}, Ops(*store)) << store->name;
    for (auto* store : wanted) store->ClearCalls();

    // ResumeCache answers the OR of the reopenings.
    const struct {
        std::vector<int> answers;
        int expected;
    } cases[] = {{{1, 1, 1, 1}, 1}, {{0, 0, 0, 1}, 1}, {{0, 0, 0, 0}, 0}};
    // Traced: with answers {0, 0, 0, 1} only the indoor store reopens, and ResumeCache still
    // answers 1; all zeros give 0. Every store logs one Open per call, whatever its answer.
    for (const auto& c : cases) {
        for (size_t i = 0; i < wanted.size(); ++i) wanted[i]->reopenAnswer = c.answers[i];
        EXPECT_EQ(c.expected, control_->ResumeCache());
        for (auto* store : wanted) {
            EXPECT_EQ(std::vector<std::string>{"Open"}, Ops(*store)) << store->name;
            store->ClearCalls();
        }
    }
    // Through every close and reopen, the stores outside wanted stay untouched.
    for (auto* store : others) EXPECT_TRUE(store->Calls().empty()) << store->name;

    // Downloads write the traffic store from the HTTP thread under its lock:
    // closing waits for that lock rather than pulling the store away.
    _tamsu_vi::CVMutex& storeLock = its->Dataset().Tmp().FileStoreMutex();
    // The test holds the traffic store's lock, starts CloseCache on another thread, and after 50
    // ms expects no Close yet. Only after Unlock and join does the single Close appear. If the
    // closer has not reached the lock within the sleep, the first check still passes, so the sleep
    // can hide a missed wait but cannot fail the test on its own.
    ASSERT_EQ(1, storeLock.Lock());
    std::thread closer([this] { control_->CloseCache(); });
    usleep(50 * 1000);
    EXPECT_TRUE(wanted[0]->Calls().empty()) << "closed while a writer held the store";
    storeLock.Unlock();
    closer.join();
    EXPECT_EQ(std::vector<std::string>{"Close"}, Ops(*wanted[0]));

    // The parts are taken out of the fake engine before they are destroyed, in reverse order of
    // making, so the control no longer reaches them. Then the file and the folder are removed.
    Data()->its = nullptr;
    Data()->map = nullptr;
    Data()->dom = nullptr;
    Data()->idm = nullptr;
    idm.reset();
    dom.reset();
    map.reset();
    its.reset();
    std::remove((std::string(dir) + "/ITTempdat").c_str());
    rmdir(dir);
}

// Setting normal mode answers 1 and clears nothing. Switching to night clears each of the four
// base layers once, passes the mode to each of them and marks each dirty. The street grid layer is
// never given a mode.
TEST_F(MapServicesTest, StyleModeClearsTheBaseLayersOnlyOnAChange) {
    const char* const base[] = {"tamsu_map_vbaselayer_0", "tamsu_map_vbasepoilayer_0", "tamsu_map_vtrafficlayer_0",
                                "tamsu_map_vtrafficeventlayer_0"};
    EXPECT_EQ(1, control_->SetStyleMode(MAPSTYLE_MODE_NORMAL));
    for (const char* id : base) EXPECT_EQ(0, Fake(id)->Count("ClearLayer")) << id;
    EXPECT_EQ(1, control_->SetStyleMode(MAPSTYLE_MODE_NAVI_NIGHT));
    EXPECT_EQ(MAPSTYLE_MODE_NAVI_NIGHT, control_->GetStyleMode());
    for (const char* id : base) {
        EXPECT_EQ(1, Fake(id)->Count("ClearLayer")) << id;
        EXPECT_EQ(MAPSTYLE_MODE_NAVI_NIGHT, Fake(id)->GetStyleMode()) << id;
        EXPECT_EQ(EXTENSION_UPDATA_DIRTY, Fake(id)->m_iReloadReason.load()) << id;
    }
    EXPECT_EQ(0, Fake("tamsu_map_gstreetlayer_0")->Count("SetStyleMode"));
}

// Showing traffic shows both traffic layers, sets the global switch, marks the traffic layer dirty
// and asks for frames, seen as m_lastTicket leaving 0xFFFFFFFF. Repeating the call leaves the
// ticket alone. Hiding clears both layers once. The global switch is reset at the end because it
// is a global and outlives the control.
TEST_F(MapServicesTest, SwitchesActOnChanges) {
    auto* traffic = Fake<vitest::FakeTrafficLayer>("tamsu_map_vtrafficlayer_0");
    PlainControlLayer* events = Fake("tamsu_map_vtrafficeventlayer_0");
    g_bItsSwitchToShow.store(0);
    control_->ShowTrafficMap(1);
    EXPECT_EQ(1, traffic->m_bShow.load());
    EXPECT_EQ(1, events->m_bShow.load());
    EXPECT_EQ(1, g_bItsSwitchToShow.load());
    EXPECT_EQ(EXTENSION_UPDATA_DIRTY, traffic->m_iReloadReason.load());
    EXPECT_NE(0xFFFFFFFFu, CVMapControl::m_lastTicket.load()) << "frames asked for";
    CVMapControl::m_lastTicket.store(0xFFFFFFFFu);
    control_->ShowTrafficMap(1);
    EXPECT_EQ(0xFFFFFFFFu, CVMapControl::m_lastTicket.load()) << "the second call changes nothing";
    control_->ShowTrafficMap(0);
    EXPECT_EQ(0, traffic->m_bShow.load());
    EXPECT_EQ(1, traffic->Count("ClearLayer"));
    EXPECT_EQ(1, events->Count("ClearLayer"));
    g_bItsSwitchToShow.store(0);

    // Hiding the indoor layer while it is already hidden asks for no frame. Showing it sets its
    // show flag and marks it dirty.
    auto* indoor = Fake<vitest::FakeIndoorPoiLayer>("tamsu_map_vindoormappoilayer_0");
    CVMapControl::m_lastTicket.store(0xFFFFFFFFu);
    control_->ShowIndoorMap(0);
    EXPECT_EQ(0xFFFFFFFFu, CVMapControl::m_lastTicket.load()) << "hidden already";
    control_->ShowIndoorMap(1);
    EXPECT_EQ(1, indoor->m_bShow.load());
    EXPECT_EQ(EXTENSION_UPDATA_DIRTY, indoor->m_iReloadReason.load());

    // The street grid hidden and cleared; the satellite switch marks the
    // grid and POI layers.
    PlainControlLayer* streetGrid = Fake("tamsu_map_gstreetlayer_0");
    control_->ShowStreetRoadMap(1);
    EXPECT_EQ(1, streetGrid->m_bShow.load());
    control_->ShowStreetRoadMap(0);
    EXPECT_EQ(0, streetGrid->m_bShow.load());
    EXPECT_EQ(1, streetGrid->Count("ClearLayer"));
    // The reload reasons are zeroed first, so the dirty marks read afterwards come from
    // ShowSatelliteMap alone.
    for (const char* id : {"tamsu_map_vbaselayer_0", "tamsu_map_vbasepoilayer_0"}) Fake(id)->m_iReloadReason.store(0);
    control_->ShowSatelliteMap(1, 0);
    for (const char* id : {"tamsu_map_vbaselayer_0", "tamsu_map_vbasepoilayer_0"})
        EXPECT_EQ(EXTENSION_UPDATA_DIRTY, Fake(id)->m_iReloadReason.load()) << id;

    // Traffic ahead: the traffic cache cleaned, the layer cleared, loading
    // running again afterwards.
    traffic->ClearCalls();
    sent_.clear();
    // OnResume runs first. SetItsPreTime must then send 401 with no int argument, clear the
    // traffic layer once, pass both arguments to it and leave m_bPaused at 0.
    control_->OnResume();
    EXPECT_EQ(1, control_->SetItsPreTime(1, 30));
    EXPECT_EQ((std::vector<Sent>{{401, -1}}), sent_);
    EXPECT_EQ(1, traffic->Count("ClearLayer"));
    EXPECT_EQ(1, traffic->Count("SetItsPreTime 1 30"));
    EXPECT_EQ(0, control_->m_bPaused.load());
}

// The fake POI layer reports floors -2 to 3. Floor 0 answers 0 and sets no detail. Floors at
// either end of the range answer 1 and update each plan layer once. Floors 4 and -3 answer 0 and
// update nothing, though the POI layer still gets one SetIndoorDetail for them.
TEST_F(MapServicesTest, IndoorCallsGoThroughTheIndoorLayers) {
    auto* poi = Fake<vitest::FakeIndoorPoiLayer>("tamsu_map_vindoormappoilayer_0");
    auto* plan = Fake<vitest::FakeIndoorMapLayer>("tamsu_map_vindoormaplayer_0");
    auto* marker = Fake<vitest::FakeIndoorMarkerLayer>("tamsu_map_vindoormapmarkerlayer_0");
    poi->lowestFloor = -2;
    poi->highestFloor = 3;
    const struct {
        short floor;
        int answer;
        int updates;  // floor updates of each plan layer
    } cases[] = {{0, 0, 0}, {-2, 1, 1}, {3, 1, 1}, {4, 0, 0}, {-3, 0, 0}};
    for (const auto& c : cases) {
        poi->ClearCalls();
        plan->ClearCalls();
        marker->ClearCalls();
        short floor = c.floor;
        EXPECT_EQ(c.answer, control_->SwitchFloor(floor)) << c.floor;
        EXPECT_EQ(c.floor == 0 ? 0 : 1, poi->Count("SetIndoorDetail")) << c.floor;
        EXPECT_EQ(c.updates, plan->Count("UpdataFloor")) << c.floor;
        EXPECT_EQ(c.updates, marker->Count("UpdataFloor")) << c.floor;
    }

    // SetCurFocus first asks the POI layer about the point. With no building found it answers 0
    // and sets no detail. When the POI layer answers 1, it sees exactly two calls: the point (5,
    // 6), then floor 1.
    poi->ClearCalls();
    EXPECT_EQ(0, control_->SetCurFocus(_tamsu_vi::_VPoint{5, 6})) << "no building there";
    EXPECT_EQ(0, poi->Count("SetIndoorDetail"));
    poi->focusAnswer = 1;
    poi->ClearCalls();
    EXPECT_EQ(1, control_->SetCurFocus(_tamsu_vi::_VPoint{5, 6}));
    ASSERT_EQ(2u, poi->Calls().size());
    EXPECT_EQ((std::vector<long long>{5, 6}), poi->Calls()[0].args);
    EXPECT_EQ((std::vector<long long>{1}), poi->Calls()[1].args) << "floor 1 chosen";

    // GetIndoorDetail answers 0 before the POI layer's detail holds anything. Once curfloor is set
    // there, it answers 1 and copies curfloor into the caller's bundle.
    CVBundle detail;
    EXPECT_EQ(0, control_->GetIndoorDetail(detail));
    poi->detail.SetInt(CVString("curfloor"), 2);
    EXPECT_EQ(1, control_->GetIndoorDetail(detail));
    EXPECT_EQ(2, detail.GetInt(CVString("curfloor")));
}

// ---------------------------------------------------------------- overlays

int NoLayerData(CVBundle&, unsigned long, unsigned long&) { return 0; }

// The control over doubles but for the real overlay layers, made by tag.
class OverlayRoutingTest : public ::testing::Test {
protected:
    // Registers the real factories for the extension, location, popup and item layers, with fakes
    // for everything else. m_bStartLoadThread is cleared before OnCreate, and TearDown requires
    // every fake to be released after the control is destroyed.
    void SetUp() override {
        ASSERT_TRUE(vitest::RegisterMapControlFakesAround({
            {VI_EXTENSIONLAYER_CLSID, IVExtensionFactory::CreateInstance},
            {VI_LOCATIONLAYER_CLSID, IVLocationLayerFactory::CreateInstance},
            {VI_POPUPLAYER_CLSID, IVPopupFactory::CreateInstance},
            {VI_ITEMLAYER_CLSID, IVItemFactory::CreateInstance},
        }));
        control_ = std::make_unique<CVMapControl>();
        control_->m_bStartLoadThread = false;
        ASSERT_EQ(V_S_OK, control_->OnCreate());
    }
    void TearDown() override {
        control_.reset();
        EXPECT_EQ(0, vitest::MapControlFakesAlive());
    }
    // Answers the load-list layer of a handle, or null when GetLayerPos answers a negative
    // position.
    CBaseLayer* Listed(unsigned int handle) {
        const int i = control_->GetLayerPos(handle);
        return i < 0 ? nullptr : control_->m_loadList[i];
    }
    // Allocates a 16-byte buffer, a 2 x 2 image at four bytes per pixel, fills it with 255 and
    // carries its address as a double, because the bundles hold image buffers as doubles. Free
    // turns that double back into the pointer it came from.
    static double Pixels() {
        auto* p = static_cast<uint8_t*>(_tamsu_vi::CVMem::Allocate(16, __FILE__, __LINE__));
        for (int i = 0; i < 16; ++i) p[i] = 255;
        return static_cast<double>(reinterpret_cast<uintptr_t>(p));
    }
    static void Free(double pixels) {
        _tamsu_vi::CVMem::Deallocate(reinterpret_cast<void*>(static_cast<uintptr_t>(pixels)));
    }
    // A popup of two 2 x 2 images (normal, pressed) for the layer of handle.
    static CVBundle PopupBundle(unsigned int handle) {
        CVBundle b;
        b.SetInt(CVString("layeraddr"), static_cast<int>(handle));
        b.SetInt(CVString("x"), 100);
        b.SetInt(CVString("y"), 200);
        b.SetInt(CVString("w"), 2);
        b.SetInt(CVString("h"), 2);
        b.SetString(CVString("name"), CVString("p"));
        CVArray<double> images;
        images.Add(Pixels());
        images.Add(Pixels());
        b.SetDoubleArray(CVString("imgdata"), images);
        return b;
    }
    // One item of a 2 x 2 image for the layer of handle.
    static CVBundle ItemBundle(unsigned int handle) {
        CVBundle one;
        one.SetDouble(CVString("imgdata"), Pixels());
        one.SetInt(CVString("w"), 2);
        one.SetInt(CVString("h"), 2);
        one.SetString(CVString("name"), CVString("i"));
        CVArray<CVBundle> list;
        list.Add(one);
        CVBundle b;
        b.SetBundleArray(CVString("itemdatas"), list);
        b.SetInt(CVString("itemaddr"), static_cast<int>(handle));
        return b;
    }
    // The buffers of a refused bundle stay the caller's.
    static void FreeBuffers(CVBundle& b) {
        if (const CVArray<double>* images = b.GetDoubleArray(CVString("imgdata")))
            for (int i = 0; i < images->GetSize(); ++i) Free((*images)[i]);
        if (const CVArray<CVBundle>* items = b.GetBundleArray(CVString("itemdatas")))
            for (int i = 0; i < items->GetSize(); ++i) Free((*items)[i].GetDouble(CVString("imgdata")));
    }
    // The popup and item stores are static and shared, so they are read under their own locks. The
    // test empties them with UnInit at its end.
    static int Popups() {
        std::lock_guard<std::mutex> hold(CPopupUIDataControl::Lock());
        return CPopupUIDataControl::PopupData.GetSize();
    }
    static int Items() {
        std::lock_guard<std::mutex> hold(CItemUIDataControl::Lock());
        return CItemUIDataControl::PopupData.GetSize();
    }

    std::unique_ptr<CVMapControl> control_;
};

// AddLayer makes the real layer for each tag, and "results" gets the extension layer. Each layer
// must answer QueryInterface for its own kind's id, and the reference the query adds is given back
// with Release.
TEST_F(OverlayRoutingTest, LayersAreMadeByTagAndDataReachesOnlyItsKind) {
    const unsigned int popup = control_->AddLayer(NoLayerData, EXTENSION_UPDATA_BOUND, 0, CVString("popup"));
    const unsigned int item = control_->AddLayer(NoLayerData, EXTENSION_UPDATA_BOUND, 0, CVString("item"));
    const unsigned int location = control_->AddLayer(NoLayerData, EXTENSION_UPDATA_BOUND, 0, CVString("location"));
    const unsigned int other = control_->AddLayer(NoLayerData, EXTENSION_UPDATA_BOUND, 0, CVString("results"));
    ASSERT_NE(0u, popup);
    ASSERT_NE(0u, item);
    ASSERT_NE(0u, location);
    ASSERT_NE(0u, other);
    const struct {
        unsigned int handle;
        const char* iid;
    } kinds[] = {{popup, VI_POPUPLAYER_IID},
                 {item, VI_ITEMLAYER_IID},
                 {location, "tamsu_map_vlocationlayer_control"},
                 {other, VI_EXTENSIONLAYER_IID}};
    for (const auto& k : kinds) {
        CBaseLayer* layer = Listed(k.handle);
        ASSERT_NE(nullptr, layer) << k.iid;
        void* out = nullptr;
        EXPECT_EQ(V_S_OK, layer->QueryInterface(CVString(k.iid), &out)) << "the real layer of " << k.iid;
        if (out != nullptr) layer->Release();
    }

    // Data for a layer of another kind, an unknown or no handle: refused,
    // nothing added, the buffers left to the bundle's owner.
    const struct {
        const char* what;
        unsigned int handle;
        bool popupData;
    } refused[] = {
        {"popup data for the extension layer", other, true},
        {"popup data for the item layer", item, true},
        {"item data for the popup layer", popup, false},
        {"item data for the location layer", location, false},
        {"unknown handle", 0x7FFF0000u, true},
        {"no handle", 0, false},
    };
    // A refused bundle still owns its image buffers, so FreeBuffers releases them. After all six
    // refusals, neither store has grown.
    for (const auto& r : refused) {
        CVBundle b = r.popupData ? PopupBundle(r.handle) : ItemBundle(r.handle);
        EXPECT_EQ(0, r.popupData ? control_->AddPopupData(b) : control_->AddItemData(b)) << r.what;
        FreeBuffers(b);
    }
    EXPECT_EQ(0, Popups());
    EXPECT_EQ(0, Items());

    // Data sent to a layer of the matching kind is accepted and adds one entry to that store. Its
    // buffers are not freed here, and the stores are emptied by UnInit at the end.
    CVBundle p = PopupBundle(popup);
    EXPECT_EQ(1, control_->AddPopupData(p));
    EXPECT_EQ(1, Popups());
    CVBundle i = ItemBundle(item);
    EXPECT_EQ(1, control_->AddItemData(i));
    EXPECT_EQ(1, Items());

    CMapStatus status;
    CVPoint point(10, 10);
    // A press at (10, 10) finds no popup for handle 0, for a negative handle, for the extension
    // layer or for the item layer.
    for (int handle : {0, -3, static_cast<int>(other), static_cast<int>(item)})
        EXPECT_EQ(0, control_->IsPressedOnPopup(status, point, handle)) << handle;
    CPopupUIDataControl::UnInit();
    CItemUIDataControl::UnInit();
}

// The item layer's class id is registered first with the extension factory, and
// RegisterOverlayFactories leaves that registration in place. Asking it for the item interface
// then fails with V_E_NOTIMPL, while the other three overlay classes are made and released again.
TEST(OverlayFactoriesTest, TheControlRegistersTheOverlayLayersUnlessTaken) {
    ASSERT_EQ(V_S_OK, CVComServer::InitComServer());
    ASSERT_EQ(V_S_OK, CVComServer::ComRegist(CVString(VI_ITEMLAYER_CLSID), IVExtensionFactory::CreateInstance));
    CVMapControl::RegisterOverlayFactories();
    const struct {
        const char* clsid;
        const char* iid;
        VHRESULT made;
    } cases[] = {
        {VI_EXTENSIONLAYER_CLSID, VI_EXTENSIONLAYER_IID, V_S_OK},
        {VI_LOCATIONLAYER_CLSID, VI_LOCATIONLAYER_IID, V_S_OK},
        {VI_POPUPLAYER_CLSID, VI_POPUPLAYER_IID, V_S_OK},
        {VI_ITEMLAYER_CLSID, VI_ITEMLAYER_IID, V_E_NOTIMPL},  // the earlier factory stays
    };
    for (const auto& c : cases) {
        void* out = nullptr;
        EXPECT_EQ(c.made, CVComServer::ComCreateInstance(CVString(c.clsid), CVString(c.iid), &out)) << c.clsid;
        if (out != nullptr) static_cast<CBaseLayer*>(out)->Release();
    }
}

}  // namespace
