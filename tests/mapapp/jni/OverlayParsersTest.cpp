// The extension layers' data: the callback asking Java through the VM (which
// answers, which threads it attaches and detaches), and the overlay parsers
// on answers written here, "geo" texts made from chosen points.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AllocFaultSweep.h"
#include "BridgeTestSupport.h"
#include "JNIBaseMap.h"
#include "JniClassCalls.h"
#include "JvmEnvironment.h"
#include "OverlayParsers.h"
#include "com/util/spatial/ComplexPt.h"

using namespace bridgetest;
using _tamsu_vi::_VPoint;
using _tamsu_vi::CComplexPt;
using _tamsu_vi::CVArray;

namespace {

using Points = std::vector<std::pair<int, int>>;

// The geometry text of a line (or, for one point, a point), in geometry
// units.
std::string Geo(const Points& pts) {
    // A single point becomes a point geometry, anything else one line part; a negative
    // ComplexPtToJson result fails the expectation, and the text is narrowed so it can be spliced
    // into JSON.
    CComplexPt g;
    if (pts.size() == 1) {
        _VPoint p;
        p.x = pts[0].first;
        p.y = pts[0].second;
        g = CComplexPt(p);
    } else {
        CVArray<_VPoint> part;
        for (const auto& xy : pts) {
            _VPoint p;
            p.x = xy.first;
            p.y = xy.second;
            part.Add(p);
        }
        g.SetType(_tamsu_vi::VECTOR_TYPE_LINE);
        g.AddPart(&part);
    }
    CVString text;
    EXPECT_GE(g.ComplexPtToJson(&text), 0);
    return Narrow(text);
}

// The points of every part of a geometry text, parts one after the other.
Points PointsOf(const CVString* text) {
    // A null text, or one JsonToComplexPt rejects with 0, gives an empty list, which is how an
    // absent or unreadable "geo" compares.
    Points out;
    CComplexPt g;
    if (text == nullptr || g.JsonToComplexPt(text) == 0) return out;
    for (int i = 0; i < g.GetPartSize(); ++i) {
        for (int j = 0; j < g.GetPartContentSize(i); ++j) out.push_back({g.GetPartPt(i, j).x, g.GetPartPt(i, j).y});
    }
    return out;
}

// A JSON string literal of the text.
std::string Q(const std::string& s) {
    // Only quote and backslash are escaped, enough for the geometry texts spliced in here; a"b
    // becomes "a\"b".
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

// One element as "key=value" for the style and label keys it has, in a fixed
// order; "geo" is compared on its own.
std::string Describe(const CVBundle& el) {
    // Integer keys come first in the listed order, then tx and ud; a string key present but empty
    // still shows, as "ud=" with nothing after it. The trailing space is dropped, and an element
    // with none of the keys gives an empty string.
    std::string out;
    for (const char* key : {"in", "ty", "nst", "fst", "of", "dir", "align"}) {
        if (el.ContainsKey(CVString(key)))
            out += std::string(key) + "=" + std::to_string(el.GetInt(CVString(key))) + " ";
    }
    for (const char* key : {"tx", "ud"}) {
        const CVString* s = el.GetString(CVString(key));
        if (s != nullptr) out += std::string(key) + "=" + Narrow(*s) + " ";
    }
    if (!out.empty()) out.pop_back();
    return out;
}

// An out bundle without "dataset" gives an empty list.
std::vector<std::string> Elements(const CVBundle& out) {
    std::vector<std::string> list;
    const CVArray<CVBundle>* set = out.GetBundleArray(CVString("dataset"));
    for (int i = 0; set != nullptr && i < set->GetSize(); ++i) list.push_back(Describe(set->GetData()[i]));
    return list;
}

// No "dataset" or an index at or past its end gives no points.
Points ElementGeo(const CVBundle& out, int i) {
    const CVArray<CVBundle>* set = out.GetBundleArray(CVString("dataset"));
    if (set == nullptr || i >= set->GetSize()) return {};
    return PointsOf(set->GetData()[i].GetString(CVString("geo")));
}

CVBundle Param(std::initializer_list<std::pair<const char*, int>> values) {
    CVBundle p;
    for (const auto& v : values) p.SetInt(CVString(v.first), v.second);
    return p;
}

// Start and end geometries; every step's start and end location reuses them too.
const std::string kStart = Geo({{100, 100}});
const std::string kEnd = Geo({{900, 100}});

// A car route of three steps; paths join end to start only through the
// parser.
std::string CarRoute(const std::string& startPoint) {
    // Paths run 100 to 300, 400 to 500 and 600 to 900 along y 100, with gaps between, so any
    // joining seen in the output comes from the parser; directions run 1 to 3.
    std::string steps;
    const Points paths[3] = {{{100, 100}, {300, 100}}, {{400, 100}, {500, 100}}, {{600, 100}, {900, 100}}};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) steps += ",";
        steps += "{\"direction\":" + std::to_string(i + 1) + ",\"start_desc\":\"from" + std::to_string(i) +
                 "\",\"start_loc\":" + Q(kStart) + ",\"end_desc\":\"to" + std::to_string(i) +
                 "\",\"end_loc\":" + Q(kEnd) + ",\"path\":" + Q(Geo(paths[i])) + "}";
    }
    // result_type 20 is the car route; the start point is passed in whole so callers can give a
    // geometry, a uid and name, or nothing.
    return std::string("{\"result_type\":20,\"start_point\":") + startPoint +
           ",\"end_point\":{\"uid\":\"e1\",\"geo\":" + Q(kEnd) + "},\"routes\":{\"legs\":{\"steps\":[" + steps + "]}}}";
}

// The text of "起点", "终点" and "到达终点" as the parsers' labels print.
const std::string kStartLabel = Narrow(CVString(reinterpret_cast<const unsigned short*>(u"起点")));
const std::string kEndLabel = Narrow(CVString(reinterpret_cast<const unsigned short*>(u"终点")));
const std::string kArrival = Narrow(CVString(reinterpret_cast<const unsigned short*>(u"到达终点")));

TEST(OverlayParsersTest, CarRouteGivesStartTurnsEndAndJoinedPaths) {
    CVBundle out;
    ASSERT_EQ(1, ParseRouteOverlay(out, Str(CarRoute("{\"geo\":" + Q(kStart) + "}")), CVBundle()));
    // One turn per step start plus one for the last end: the direction times 30 lands on the turn
    // at that step's start, so 1, 2, 3 give 30, 60, 90; the first turn takes step 0's start text,
    // later ones the previous step's end text, and the final one has no dir.
    const std::vector<std::string> want = {
        "in=0 ty=1 nst=17 fst=17 of=16 tx=" + kStartLabel + " ud=",
        "in=1 ty=8 nst=37 fst=37 of=8 dir=30 tx=from0",
        "in=2 ty=8 nst=37 fst=37 of=8 dir=60 tx=to0",
        "in=3 ty=8 nst=37 fst=37 of=8 dir=90 tx=to1",
        "in=4 ty=8 nst=37 fst=37 of=8 tx=to2",
        "in=5 ty=2 nst=18 fst=18 of=16 tx=" + kEndLabel + " ud=e1",
        "in=6 ty=2 nst=63 fst=68",
        "in=7 ty=2 nst=63 fst=68",
        "in=8 ty=2 nst=63 fst=68",
    };
    EXPECT_EQ(want, Elements(out));
    EXPECT_EQ((Points{{100, 100}, {300, 100}}), ElementGeo(out, 6));
    // Each later path begins with the previous path's last point: the second gains 300,100 before
    // its own points, the third gains 500,100.
    EXPECT_EQ((Points{{300, 100}, {400, 100}, {500, 100}}), ElementGeo(out, 7));
    EXPECT_EQ((Points{{500, 100}, {600, 100}, {900, 100}}), ElementGeo(out, 8));

    // Foot routes are drawn as car routes; a named start keeps its name.
    CVBundle foot;
    std::string json = CarRoute("{\"uid\":\"s1\",\"name\":\"Gate\"}");
    // The first "20" in the text is the result_type value, so the answer becomes type 31.
    json.replace(json.find("20"), 2, "31");
    ASSERT_EQ(1, ParseRouteOverlay(foot, Str(json), CVBundle()));
    EXPECT_EQ("in=0 ty=1 nst=17 fst=17 of=16 tx=Gate ud=s1", Elements(foot).at(0));

    // Answers of other kinds leave out alone.
    CVBundle other;
    // Neither another result type nor text that isn't JSON adds a dataset; both answer 0.
    other.SetInt(CVString("kept"), 1);
    EXPECT_EQ(0, ParseRouteOverlay(other, Str("{\"result_type\":7}"), CVBundle()));
    EXPECT_EQ(0, ParseRouteOverlay(other, Str("not json"), CVBundle()));
    EXPECT_FALSE(other.ContainsKey(CVString("dataset")));
}

// One step holding one segment; only type 3 gets a vehicle, whose type and on/off uids shape the
// stop elements.
std::string BusStep(int type, int distance, int vehicleType) {
    std::string seg = "{\"type\":" + std::to_string(type) + ",\"distance\":" + std::to_string(distance) +
                      ",\"instructions\":\"seg" + std::to_string(type) + "\",\"start_location\":" + Q(kStart) +
                      ",\"end_location\":" + Q(kEnd) + ",\"path_geo\":" + Q(Geo({{1, 1}, {2, 2}}));
    if (type == 3)
        seg += ",\"vehicle\":{\"type\":" + std::to_string(vehicleType) + ",\"start_uid\":\"on\",\"end_uid\":\"off\"}";
    return "{\"busline\":[" + seg + "}]}";
}

TEST(OverlayParsersTest, BusRouteGivesStopsWalksAndTheArrival) {
    // Route 0 walks 50 m, rides 500 m on vehicle type 1 and walks 20 m; route 1 is one 5 m ride on
    // type 2. The end point is empty, which is why the end element shows "ud=" without a value.
    const std::string json =
        "{\"result_type\":14,\"start_point\":{\"uid\":\"s\",\"name\":\"S\"},\"end_point\":{},"
        "\"routes\":[{\"legs\":{\"steps\":[" +
        BusStep(5, 50, 0) + "," + BusStep(3, 500, 1) + "," + BusStep(5, 20, 0) + "]}},{\"legs\":{\"steps\":[" +
        BusStep(3, 5, 2) + "]}}]}";
    CVBundle out;
    ASSERT_EQ(1, ParseRouteOverlay(out, Str(json), Param({{"routeIndex", 0}})));
    // Vehicle type 1 stops take style 16, the arrival label follows the stops, walks draw style 62
    // with their instructions and the ride draws 61 without text.
    const std::vector<std::string> want = {
        "in=0 ty=1 nst=17 fst=17 of=16 tx=S ud=s",
        "in=0 ty=1 nst=17 fst=17 of=16 tx=S ud=s",
        "in=2 ty=8 nst=16 fst=16 of=11 tx=seg3 ud=on",
        "in=3 ty=8 nst=16 fst=16 of=11 tx=seg3 ud=off",
        "in=4 ty=2 nst=18 fst=18 of=16 tx=" + kArrival,
        "in=5 ty=2 nst=18 fst=18 of=16 tx=" + kEndLabel + " ud=",
        "in=6 ty=2 nst=62 fst=68 tx=seg5",
        "in=7 ty=2 nst=61 fst=68",
        "in=8 ty=2 nst=62 fst=68 tx=seg5",
    };
    EXPECT_EQ(want, Elements(out));

    // Any vehicle but type 1 stops with style 15; a ride of 10 m or less
    // draws no path.
    CVBundle second;
    // Route 1 also gets no arrival element, so its list ends at the end point.
    ASSERT_EQ(1, ParseRouteOverlay(second, Str(json), Param({{"routeIndex", 1}})));
    const std::vector<std::string> stops = {
        "in=0 ty=1 nst=17 fst=17 of=16 tx=S ud=s",
        "in=1 ty=8 nst=15 fst=15 of=11 tx=seg3 ud=on",
        "in=2 ty=8 nst=15 fst=15 of=11 tx=seg3 ud=off",
        "in=3 ty=2 nst=18 fst=18 of=16 tx=" + kEndLabel + " ud=",
    };
    EXPECT_EQ(stops, Elements(second));

    // An index outside "routes" reads nothing and answers 0; so does a
    // missing "param" (index 0) over an answer without routes.
    for (int index : {2, -1, 1 << 30}) {
        CVBundle none;
        EXPECT_EQ(0, ParseRouteOverlay(none, Str(json), Param({{"routeIndex", index}}))) << index;
        EXPECT_FALSE(none.ContainsKey(CVString("dataset")));
    }
    CVBundle empty;
    // No "param" reads routeIndex 0, and an answer with no routes then answers 0.
    EXPECT_EQ(0, ParseRouteOverlay(empty, Str("{\"result_type\":14}"), CVBundle()));
}

// One route step of five points with the traffic of its pieces; the traffic
// lists more steps and statuses than the route has.
std::string TrafficAnswer(bool withRoutes) {
    // Traffic step 0 ends its pieces at 3 and 0 with statuses 1, 2 and 3, and a second step
    // follows; the route has one five-point step, so the third status and the second traffic step
    // have nothing to cut.
    std::string json = "{\"start_point\":{\"name\":\"A\",\"geo\":" + Q(kStart) + "},\"end_point\":{\"geo\":" + Q(kEnd) +
                       "},\"traffic\":{\"legs\":{\"steps\":[{\"end\":[3,0],\"status\":[1,2,3]},"
                       "{\"end\":[1],\"status\":[0]}]}}";
    if (withRoutes) {
        json += ",\"routes\":{\"legs\":{\"steps\":[{\"direction\":0,\"path\":" +
                Q(Geo({{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}})) + "}]}}";
    }
    return json + "}";
}

TEST(OverlayParsersTest, TrafficRouteCutsEachStepIntoStatusPieces) {
    CVBundle out;
    ASSERT_EQ(1, ParseITSRouteOverlay(out, Str(TrafficAnswer(true))));
    // Two pieces share index 4: status 1 draws 73/77 and status 2 draws 74/78; the third status
    // gets no element.
    const std::vector<std::string> want = {
        "in=0 ty=1 nst=17 fst=17 of=16 tx=A",
        "in=1 ty=8 nst=37 fst=37 of=8 dir=0",
        "in=2 ty=8 nst=37 fst=37 of=8",
        "in=3 ty=2 nst=18 fst=18 of=16",
        "in=4 ty=2 nst=73 fst=77",
        "in=4 ty=2 nst=74 fst=78",
    };
    EXPECT_EQ(want, Elements(out));
    // An end value of 3 gives the first three points.
    EXPECT_EQ((Points{{0, 0}, {10, 0}, {20, 0}}), ElementGeo(out, 4));
    // The whole path, continuing from where the first piece ended.
    EXPECT_EQ((Points{{20, 0}, {0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}}), ElementGeo(out, 5));

    // An answer without routes draws the routes kept from the last one.
    CVBundle again;
    // Routes are kept in state shared between calls, so this call depends on the one above; the
    // allocation test's teardown clears that state through mRouteBundle.
    ASSERT_EQ(1, ParseITSRouteOverlay(again, Str(TrafficAnswer(false))));
    EXPECT_EQ(want, Elements(again));

    // Without traffic the answer is a car route, or nothing without routes.
    CVBundle plain;
    // A car-route answer without traffic gives the same nine elements ParseRouteOverlay draws.
    EXPECT_EQ(1, ParseITSRouteOverlay(plain, Str(CarRoute("{}"))));
    EXPECT_EQ(9u, Elements(plain).size());
    // Without traffic the kept routes are not used, so an answer with no routes answers 0.
    EXPECT_EQ(0, ParseITSRouteOverlay(plain, Str("{\"start_point\":{}}")));
}

TEST(OverlayParsersTest, PoiResultsKeepAccurateOnesAndTheCentre) {
    // POI a is not accurate but has a position, b is accurate with no geo, c is accurate but of
    // type 2, and d is of type 4 with no flag.
    const std::string json =
        "{\"result_type\":11,\"pois\":[{\"uid\":\"a\",\"name\":\"A\",\"acc_flag\":0,\"geo\":" + Q(kStart) +
        "},{\"uid\":\"b\",\"name\":\"B\",\"acc_flag\":1},{\"uid\":\"c\",\"type\":2,\"acc_flag\":1},"
        "{\"uid\":\"d\",\"type\":4}]}";
    struct Case {
        CVBundle param;
        std::vector<std::string> want;
    } cases[] = {
        {Param({}), {"in=0 ty=3 nst=1 fst=1 of=15 align=2 tx=A ud=a", "in=1 ty=3 nst=2 fst=2 of=15 align=2 tx=B ud=b"}},
        {Param({{"accFlag", 1}, {"centerX", 10}, {"centerY", 20}}),
         {"in=1 ty=3 nst=1 fst=1 of=15 align=2 tx=B ud=b", "in=-1 ty=25 nst=12 fst=12 of=15 tx="}},
    };
    for (const Case& c : cases) {
        CVBundle out;
        ASSERT_EQ(1, ParsePoiOverlay(out, Str(json), c.param));
        EXPECT_EQ(c.want, Elements(out));
    }
    CVBundle centred;
    ParsePoiOverlay(centred, Str(json), cases[1].param);
    // The centre is centerX and centerY scaled by 100: 10 and 20 become 1000 and 2000.
    EXPECT_EQ((Points{{1000, 2000}}), ElementGeo(centred, 1));

    // One address; empty lists and other answers give nothing.
    CVBundle addr;
    // result_type 21 with op_addr true draws one type-13 element from addrinfo.
    ASSERT_EQ(
        1, ParsePoiOverlay(
               addr, Str("{\"result_type\":21,\"op_addr\":true,\"addrinfo\":{\"name\":\"X\",\"geo\":" + Q(kEnd) + "}}"),
               CVBundle()));
    EXPECT_EQ(std::vector<std::string>{"in=0 ty=13 nst=23 fst=23 of=15 tx=X"}, Elements(addr));
    CVBundle none;
    // An empty list and result_type 5 both answer 0 and add no dataset.
    EXPECT_EQ(0, ParsePoiOverlay(none, Str("{\"result_type\":11,\"pois\":[]}"), CVBundle()));
    EXPECT_EQ(0, ParsePoiOverlay(none, Str("{\"result_type\":5,\"pois\":[{}]}"), CVBundle()));
    EXPECT_FALSE(none.ContainsKey(CVString("dataset")));
}

TEST(OverlayParsersTest, SmallerOverlaysCountAsTheAnswerSays) {
    // Favourites keep their list index in "in", skip entries with nactiontype 2, take tx from
    // addtimesec whether string or number, stop at the list's end when the count is higher, and
    // answer 0 for a count of 0 whatever the list holds.
    struct Case {
        const char* what;
        int (*parse)(CVBundle&, const CVString&);
        std::string json;
        int answer;
        std::vector<std::string> want;
    } cases[] = {
        {"favourites skip those being deleted",
         ParseFavOverlay,
         "{\"favpoinum\":3,\"favcontents\":[{\"addtimesec\":\"t0\",\"pt\":{\"x\":1,\"y\":2}},{\"nactiontype\":2},"
         "{\"addtimesec\":17}]}",
         1,
         {"in=0 ty=6 nst=22 fst=22 of=8 tx=t0", "in=2 ty=6 nst=22 fst=22 of=8 tx=17"}},
        {"favourites stop at the list's end",
         ParseFavOverlay,
         "{\"favpoinum\":5,\"favcontents\":[{},{}]}",
         1,
         {"in=0 ty=6 nst=22 fst=22 of=8", "in=1 ty=6 nst=22 fst=22 of=8"}},
        {"no favourites", ParseFavOverlay, "{\"favpoinum\":0,\"favcontents\":[{}]}", 0, {}},
        {"background POIs by group",
         ParsePoiBKGOverlay,
         "{\"result_type\":510,\"dataelem\":[{\"data\":[{\"uid\":\"p\"},{\"uid\":\"q\"}]},{\"data\":[{\"uid\":\"r\"},"
         "{\"uid\":\"s\"}]}]}",
         1,
         {"in=0 ty=4 nst=25 fst=25 of=11 align=2 ud=p", "in=1 ty=4 nst=25 fst=25 of=11 align=2 ud=q",
          "in=2 ty=4 nst=25 fst=25 of=11 align=2 ud=r", "in=3 ty=4 nst=25 fst=25 of=11 align=2 ud=s"}},
        {"bus line after its stations",
         ParseBusLineOverlay,
         "{\"result_type\":18,\"details\":[{\"uid\":\"L\",\"name\":\"Line\",\"stations\":[{\"uid\":\"s1\"},{\"uid\":"
         "\"s2\"}]}]}",
         1,
         {"in=0 ty=23 nst=14 fst=14 of=8 ud=s1", "in=1 ty=23 nst=14 fst=14 of=8 ud=s2",
          "in=2 ty=11 nst=61 fst=61 of=0 tx=Line ud=L"}},
        {"bus line of another answer", ParseBusLineOverlay, "{\"result_type\":17,\"details\":[{}]}", 0, {}},
        {"one measured point",
         ParseCalDisOverlay,
         "{\"dataset\":[{\"x\":3,\"y\":4}]}",
         1,
         {"in=0 ty=25 nst=35", "in=1 ty=25 nst=70 fst=70 of=11"}},
        {"three measured points",
         ParseCalDisOverlay,
         "{\"dataset\":[{\"x\":0,\"y\":0},{\"x\":1,\"y\":0},{\"x\":2}]}",
         1,
         {"in=0 ty=25 nst=34", "in=1 ty=25 nst=36", "in=2 ty=25 nst=35", "in=3 ty=25 nst=70 fst=70 of=11"}},
        {"unreadable measurement", ParseCalDisOverlay, "[", 1, {}},
        {"location without data", ParaseLocationOverlay, "{\"type\":1}", 0, {}},
    };
    // Background POIs share one running index across groups; a bus line's stations come first and
    // the line takes the next index; one measured point gives styles 35 and 70, three give 34, 36,
    // 35 then 70; text that isn't JSON still answers 1 with no elements.
    for (const Case& c : cases) {
        CVBundle out;
        EXPECT_EQ(c.answer, c.parse(out, Str(c.json))) << c.what;
        EXPECT_EQ(c.want, Elements(out)) << c.what;
    }
    // Measured points are scaled by 100, so 3, 4 becomes 300, 400, and both elements of a single
    // point sit there.
    CVBundle one;
    ParseCalDisOverlay(one, Str("{\"dataset\":[{\"x\":3,\"y\":4}]}"));
    EXPECT_EQ((Points{{300, 400}}), ElementGeo(one, 0));
    EXPECT_EQ((Points{{300, 400}}), ElementGeo(one, 1));
    CVBundle three;
    // The missing y reads 0, and the style-70 line holds the first two points each twice, then
    // 200,0.
    ParseCalDisOverlay(three, Str("{\"dataset\":[{\"x\":0,\"y\":0},{\"x\":1,\"y\":0},{\"x\":2}]}"));
    EXPECT_EQ((Points{{0, 0}, {0, 0}, {100, 0}, {100, 0}, {200, 0}}), ElementGeo(three, 3));

    // Compass and location answers go through as they are.
    CVBundle compass;
    ASSERT_EQ(1, ParseCompassOverlay(compass, Str("{\"x\":5,\"icon\":\"n\"}")));
    EXPECT_EQ(5, compass.GetInt(CVString("x")));
    EXPECT_EQ("n", Narrow(*compass.GetString(CVString("icon"))));
    CVBundle location;
    // With "data" a location answer reads 1, unlike the table's case without it.
    ASSERT_EQ(1, ParaseLocationOverlay(location, Str("{\"type\":1,\"data\":[{\"ptx\":1}]}")));
    EXPECT_NE(nullptr, location.GetBundleArray(CVString("data")));
}

TEST(OverlayParsersTest, GeocodingPlaceByItsType) {
    const std::string near =
        "{\"result_type\":44,\"surround_poi\":[{\"uid\":\"u\",\"name\":\"N\",\"point\":{\"x\":1,"
        "\"y\":2}},{\"uid\":\"v\"}]}";
    // rgcType 0 takes surround_poi at rgcIndex, where an entry without a point answers 1 and draws
    // nothing and an index past the list answers 0; 1 takes baseinfo; 2 accepts result_type 33 but
    // not 34; 3 takes the element type from the answer's "type"; an unknown rgcType answers 1 with
    // nothing.
    struct Case {
        std::string json;
        CVBundle param;
        int answer;
        std::vector<std::string> want;
    } cases[] = {
        {near, Param({{"rgcType", 0}, {"rgcIndex", 0}}), 1, {"in=0 ty=14 nst=24 fst=24 of=15 tx=N ud=u"}},
        {near, Param({{"rgcType", 0}, {"rgcIndex", 1}}), 1, {}},
        {near, Param({{"rgcType", 0}, {"rgcIndex", 2}}), 0, {}},
        {"{\"result_type\":6,\"baseinfo\":{\"uid\":\"b\",\"name\":\"B\"}}",
         Param({{"rgcType", 1}}),
         1,
         {"in=0 ty=16 nst=24 fst=24 of=15 tx=B ud=b"}},
        {"{\"result_type\":33,\"x\":1,\"y\":1,\"name\":\"C\"}",
         Param({{"rgcType", 2}}),
         1,
         {"in=0 ty=15 nst=24 fst=24 of=15 tx=C"}},
        {"{\"result_type\":34,\"x\":1,\"y\":1}", Param({{"rgcType", 2}}), 0, {}},
        {"{\"x\":1,\"y\":1,\"type\":7}", Param({{"rgcType", 3}}), 1, {"in=0 ty=7 nst=24 fst=24 of=15"}},
        {"{}", Param({{"rgcType", 9}}), 1, {}},
    };
    for (const Case& c : cases) {
        CVBundle out;
        EXPECT_EQ(c.answer, ParseRGCOverlay(out, Str(c.json), c.param)) << c.json;
        EXPECT_EQ(c.want, Elements(out)) << c.json;
    }
}

// Out of memory, a parser answers 0 and leaves out as it was, or answers 1
// with the list it could build; it never crashes or leaks.
TEST(OverlayParsersTest, RunningOutOfMemoryLeavesOutWholeOrUntouched) {
    // A traffic route of one step: start, turns, end and two status pieces.
    const CVString traffic =
        Str("{\"traffic\":{\"legs\":{\"steps\":[{\"end\":[2,0],\"status\":[1,2]}]}},"
            "\"routes\":{\"legs\":{\"steps\":[{\"path\":" +
            Q(Geo({{0, 0}, {10, 0}, {20, 0}})) + "}]}}}");
    CVBundle out;
    int answer = 0;
    vitest::AllocFaultSweep sweep;
    sweep.name = "overlay parsers";
    sweep.mayRecover = true;
    // Each round starts with only "kept" in out; verify expects it to survive either way, so the
    // parser adds to out rather than replacing it.
    sweep.setup = [&] {
        out.Clear();
        out.SetInt(CVString("kept"), 1);
    };
    sweep.run = [&] {
        answer = ParseITSRouteOverlay(out, traffic);
        // A round counts as complete only with answer 1 and all six elements: start, two turns,
        // end and two status pieces.
        return answer == 1 && Elements(out).size() == 6u;
    };
    sweep.verify = [&](bool) {
        EXPECT_EQ(1, out.GetInt(CVString("kept")));
        if (answer == 0) EXPECT_FALSE(out.ContainsKey(CVString("dataset")));
    };
    // Clears out and the routes the parsers keep, so a route stored in one round can't stand in
    // for a missing one in the next.
    sweep.teardown = [&] {
        out.Clear();
        mRouteBundle.Clear();
    };
    // At least one failure must have been injected, otherwise the sweep checks nothing.
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

// The data callback through the VM, with a BaseMapCallback registered.
class ReqLayerDataTest : public ::testing::Test {
protected:
    // The bridge is loaded and initialised, then a BaseMapCallback object is held as a global
    // reference and registered through SetCallback, which answers 1.
    void SetUp() override {
        ASSERT_TRUE(LoadBridge());
        ASSERT_EQ(1, InitClass(NewBundle(), 0));
        callback = Env()->NewGlobalRef(NewObject("com/tamsu/platform/comjni/map/basemap/BaseMapCallback"));
        ASSERT_EQ(1, api.Int("SetCallback", "(ILjava/lang/Object;)I", 0, callback));
    }
    void TearDown() override {
        // The callback goes as the map control's last Release drops it.
        jnibasemap::ReqLayerDataMethod = nullptr;
        Env()->DeleteGlobalRef(callback);
    }
    static JNIEnv* Env() { return vitest::env(); }

    // Scripts the callback's answer; a null json puts no "jsondata".
    void Answer(int type, const char* json, jobject param = nullptr) {
        JNIEnv* env = Env();
        jclass c = env->GetObjectClass(callback);
        jmethodID set = env->GetMethodID(c, "set", "(ILjava/lang/String;Landroid/os/Bundle;)V");
        // The layer type and json are handed to the Java "set" method unchanged; param may be
        // null.
        jstring text = json != nullptr ? env->NewStringUTF(json) : nullptr;
        env->CallVoidMethod(callback, set, type, text, param);
        env->DeleteLocalRef(c);
    }
    // Reads a named int field of the callback object, such as its call count or the layer it last
    // saw.
    int Field(const char* name) {
        jclass c = Env()->GetObjectClass(callback);
        int v = Env()->GetIntField(callback, Env()->GetFieldID(c, name, "I"));
        Env()->DeleteLocalRef(c);
        return v;
    }
    // The name of the thread that last ran the callback, as UTF-8.
    std::string LastThread() {
        jclass c = Env()->GetObjectClass(callback);
        auto s = static_cast<jstring>(
            Env()->GetObjectField(callback, Env()->GetFieldID(c, "lastThread", "Ljava/lang/String;")));
        Env()->DeleteLocalRef(c);
        return JniClass::Utf8(s);
    }

    JniClass api{"com/tamsu/platform/comjni/map/basemap/JNIBaseMap"};
    jobject callback = nullptr;
};

TEST_F(ReqLayerDataTest, AnswersOnlyForTypesWithAParserAndJson) {
    // Types 8 and 25 answer 0 even with JSON, type 7 answers 0 without JSON and 1 with it, and
    // type 20 answers 1.
    struct Case {
        int type;
        const char* json;
        int answer;
    } cases[] = {
        {8, "{\"type\":1,\"data\":1}", 0},
        {25, "{\"type\":1,\"data\":1}", 0},
        {7, nullptr, 0},
        {7, "{\"type\":1,\"data\":1}", 1},
        {20, "{\"type\":1}", 1},
    };
    for (const Case& c : cases) {
        Answer(c.type, c.json);
        CVBundle out;
        out.SetInt(CVString("kept"), 1);
        unsigned long cookie = 77;
        // out keeps "kept" exactly when the answer is 0, so a successful answer replaces the
        // bundle's content; the layer id reaches the callback and the cookie stays at 77.
        EXPECT_EQ(c.answer, JNI_ReqLayerData(out, 0x1234, cookie)) << c.type;
        EXPECT_EQ(c.answer == 0, out.ContainsKey(CVString("kept"))) << c.type;
        EXPECT_EQ(77ul, cookie);
        EXPECT_EQ(1, Field("calls"));
        EXPECT_EQ(0x1234, Field("lastLayer"));
        EXPECT_EQ(0, Field("lastZero"));
    }
    // Without a registered callback nothing is asked.
    Answer(20, "{}");
    // The method is saved and restored around the check; while it is cleared the call answers 0
    // and the callback count stays 0.
    jmethodID saved = jnibasemap::ReqLayerDataMethod;
    jnibasemap::ReqLayerDataMethod = nullptr;
    CVBundle out;
    unsigned long cookie = 0;
    EXPECT_EQ(0, JNI_ReqLayerData(out, 1, cookie));
    EXPECT_EQ(0, Field("calls"));
    jnibasemap::ReqLayerDataMethod = saved;
}

TEST_F(ReqLayerDataTest, RouteParamsReachTheParserAndMissingParamsReadAsZero) {
    jobject param = NewBundle();
    PutInt(param, "routeIndex", 1);
    const std::string bus = "{\"result_type\":14,\"routes\":[{},{\"legs\":{\"steps\":[]}}]}";
    // Type 12 reaches the route parser, and routeIndex 1 picks the second route, whose steps list
    // is empty.
    Answer(12, bus.c_str(), param);
    CVBundle out;
    unsigned long cookie = 0;
    EXPECT_EQ(1, JNI_ReqLayerData(out, 1, cookie));
    EXPECT_EQ(2u, Elements(out).size());  // start and end

    // Without "param" the index reads 0: the first route, which is empty of
    // steps but present.
    Answer(12, bus.c_str());
    CVBundle first;
    EXPECT_EQ(1, JNI_ReqLayerData(first, 1, cookie));

    jobject poi = NewBundle();
    PutInt(poi, "accFlag", 0);
    PutInt(poi, "centerFlag", 1);
    PutInt(poi, "centerX", 4);
    PutInt(poi, "centerY", 5);
    // Type 14 reaches the POI parser with its centre, so element 1 is the centre scaled by 100: 4
    // and 5 become 400 and 500.
    Answer(14, "{\"result_type\":11,\"pois\":[{\"uid\":\"a\"}]}", poi);
    CVBundle pois;
    EXPECT_EQ(1, JNI_ReqLayerData(pois, 1, cookie));
    EXPECT_EQ((Points{{400, 500}}), ElementGeo(pois, 1));
}

// A native thread is attached for the call and detached after it; a thread
// attached before the call stays attached.
TEST_F(ReqLayerDataTest, DetachesOnlyTheThreadsItAttached) {
    Answer(20, "{\"x\":1}");
    JavaVM* vm = vitest::vm();
    int answer = -1;
    jint after = JNI_OK;
    // A thread unknown to the VM: the call attaches it, runs the callback on it rather than on
    // main, and detaches it before returning, so GetEnv afterwards reports JNI_EDETACHED.
    std::thread native([&] {
        CVBundle out;
        unsigned long cookie = 0;
        answer = JNI_ReqLayerData(out, 1, cookie);
        JNIEnv* env = nullptr;
        after = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
    });
    native.join();
    EXPECT_EQ(1, answer);
    EXPECT_EQ(JNI_EDETACHED, after);
    EXPECT_NE("main", LastThread());

    // Attached beforehand as "loader": the callback sees that name and GetEnv still answers JNI_OK
    // after the call, so the thread detaches itself; an ASSERT failing in the lambda only leaves
    // the lambda.
    std::thread attached([&] {
        JNIEnv* env = nullptr;
        JavaVMAttachArgs args{JNI_VERSION_1_6, const_cast<char*>("loader"), nullptr};
        ASSERT_EQ(JNI_OK, vm->AttachCurrentThread(reinterpret_cast<void**>(&env), &args));
        CVBundle out;
        unsigned long cookie = 0;
        answer = JNI_ReqLayerData(out, 1, cookie);
        after = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
        vm->DetachCurrentThread();
    });
    attached.join();
    EXPECT_EQ(1, answer);
    EXPECT_EQ(JNI_OK, after);
    EXPECT_EQ("loader", LastThread());
}

}  // namespace
