// Traffic events: answers read into per-city lists, the redraw message,
// refresh intervals, the number of cities kept and the lookup of a tapped
// event by its text id.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PostedMessages.h"
#include "TrafficPackageWriter.h"
#include "TrafficTestClock.h"
#include "data/BVDBBuffer.h"
#include "data/BVDEDataCfg.h"
#include "data/BVIDCache.h"
#include "data/BVIDDataEVT.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVString;
namespace md = vitest::mapdata;
using vitest::PostedMessage;

// The redraw message expected after each answer that installs a new list; tests compare it whole
// against what Drain returns.
const PostedMessage kRedraw{65289, 21, 0};

// Builds n events whose titles, positions and times depend on seed and index, so lists from
// different answers can be told apart; for example seed 2, i 1 gives title "event 2-1", x
// 12951652, y 4825138, start 1002, end 2002.
std::vector<md::TrafficEvent> Events(int n, int seed) {
    std::vector<md::TrafficEvent> out;
    for (int i = 0; i < n; ++i) {
        md::TrafficEvent e;
        e.title = "event " + std::to_string(seed) + "-" + std::to_string(i);
        e.des = "works";
        e.x = 12951552 + 100 * i;
        e.y = 4825088 + 50 * i;
        e.start = 1000 + seed;
        e.end = 2000 + seed;
        out.push_back(e);
    }
    return out;
}

class TrafficEvents : public ::testing::Test {
protected:
    void SetUp() override {
        // The message sink has to be running before Init, or the redraws posted by answers would
        // not be captured; Init must return 1, and the 10 it gets is the limit the capacity test
        // works against.
        ASSERT_TRUE(messages_.Started());
        ASSERT_EQ(1, events_.Init(CVString("/tmp/"), &cfg_, &buffer_, 10, &cache_));
    }

    // Names the city by its decimal code and hands the raw answer bytes to RstParse; the tests
    // read 0 as a new list installed and -1 as unchanged or rejected, with any parse error code
    // left in error.
    int Answer(int city, const std::string& json, int& error) {
        return events_.RstParse(Name(city), json.data(), json.size(), error);
    }
    static CVString Name(int city) {
        // For example, 131 becomes "131", the same number Query later takes as the city key.
        CVString name;
        name.Format(VTEXT("%d"), city);
        return name;
    }
    // Each call takes what was posted since the previous one, which is why later checks can expect
    // an empty result.
    std::vector<PostedMessage> Drain() { return messages_.Drain(300); }

    vitest::PostedMessages messages_;
    // Declared before events_, so the manual clock is installed before the events object exists;
    // list update times are then read from it and equal clock_.Secs().
    traffictest::TestClock clock_;
    CBVDEDataCfg cfg_;
    CBVDBBuffer buffer_;
    CBVIDCache cache_;
    CBVIDDataEVT events_;
};

TEST_F(TrafficEvents, AnswersReplaceRenewOrLeaveTheList) {
    int error = 0;
    // Result "0" with time 500 installs a list of two labels for city 131, each stamped with that
    // city code.
    EXPECT_EQ(0, Answer(131, md::TrafficEventAnswer("0", 500, 131, Events(2, 1)), error));
    EXPECT_EQ(std::vector<PostedMessage>{kRedraw}, Drain());
    EXPECT_EQ(300, events_.OnEVTIntervalGet()) << "no Interval: the default stays";
    CBVIDDataEVTElement list;
    ASSERT_EQ(1, events_.Query(131, list));
    EXPECT_EQ(2, list.m_arrLables.GetSize());
    EXPECT_EQ(500, list.m_nDataTime);
    EXPECT_EQ(131, list.m_arrLables[0]->m_nCityCode);
    const uint32_t first = list.m_nUpdateTime;
    EXPECT_EQ(clock_.Secs(), first);

    // Unchanged: the list stays, nothing is posted, its update time moves on.
    clock_.AdvanceSecs(400);
    // Result "1" counts as "unchanged": RstParse returns -1 as it does for errors, yet the old
    // list and its data time stay and only the update time moves to the advanced clock.
    EXPECT_EQ(-1, Answer(131, md::TrafficEventAnswer("1", 0, 0, {}), error));
    EXPECT_TRUE(Drain().empty());
    ASSERT_EQ(1, events_.Query(131, list));
    EXPECT_EQ(2, list.m_arrLables.GetSize());
    EXPECT_EQ(500, list.m_nDataTime);
    EXPECT_EQ(first + 400, list.m_nUpdateTime);

    // New content with an interval in minutes.
    EXPECT_EQ(0, Answer(131, md::TrafficEventAnswer("0", 600, 131, Events(3, 2), "5"), error));
    EXPECT_EQ(300, events_.OnEVTIntervalGet());
    EXPECT_EQ(0, Answer(131, md::TrafficEventAnswer("0", 700, 131, Events(1, 3), "2"), error));
    EXPECT_EQ(120, events_.OnEVTIntervalGet());
    EXPECT_EQ(0, Answer(131, md::TrafficEventAnswer("0", 800, 131, Events(1, 4)), error));
    EXPECT_EQ(120, events_.OnEVTIntervalGet()) << "an answer without Interval keeps the last one";
    // Every answer named city 131, so replacing answers never add a second list.
    EXPECT_EQ(1, events_.GetCount());
    ASSERT_EQ(1, events_.Query(131, list));
    EXPECT_EQ(800, list.m_nDataTime);
    // The three replacing answers since the last drain each posted one redraw.
    EXPECT_EQ(3u, Drain().size());
}

TEST_F(TrafficEvents, BadAnswersLeaveTheListsUntouched) {
    int error = 0;
    ASSERT_EQ(0, Answer(131, md::TrafficEventAnswer("0", 500, 131, Events(2, 1)), error));
    Drain();
    struct Case {
        const char* name;
        std::string json;
    } cases[] = {
        {"not JSON", "{\"result\":"},
        {"not an object", "[1,2]"},
        {"result missing", "{\"time\":1}"},
        {"result a number", "{\"result\":0}"},
        {"result -1", "{\"result\":\"-1\"}"},
        {"time missing", "{\"result\":\"0\",\"city_code\":\"131\",\"content\":[]}"},
        {"time a string", "{\"result\":\"0\",\"time\":\"5\",\"city_code\":\"131\",\"content\":[]}"},
        {"city a number", "{\"result\":\"0\",\"time\":5,\"city_code\":131,\"content\":[]}"},
        {"content an object", "{\"result\":\"0\",\"time\":5,\"city_code\":\"131\",\"content\":{}}"},
        {"label missing a key", "{\"result\":\"0\",\"time\":5,\"city_code\":\"131\",\"content\":[{\"title\":\"a\"}]}"},
        {"label not an object", "{\"result\":\"0\",\"time\":5,\"city_code\":\"131\",\"content\":[3]}"},
    };
    // error is reset per case, so each case shows the code it set itself: every malformed answer
    // here gives 3.
    for (const Case& c : cases) {
        error = 0;
        EXPECT_EQ(-1, Answer(131, c.json, error)) << c.name;
        EXPECT_EQ(3, error) << c.name;
    }
    CBVIDDataEVTElement list;
    ASSERT_EQ(1, events_.Query(131, list));
    EXPECT_EQ(2, list.m_arrLables.GetSize());
    EXPECT_EQ(500, list.m_nDataTime);
    EXPECT_TRUE(Drain().empty());
    error = 0;
    // An empty city name or null data is refused before parsing: -1 is returned and error stays 0.
    EXPECT_EQ(-1, events_.RstParse(CVString(""), "{}", 2, error));
    EXPECT_EQ(-1, events_.RstParse(Name(131), nullptr, 2, error));
    EXPECT_EQ(0, error);
}

TEST_F(TrafficEvents, CapacityTenKeepsElevenAndDropsTheOldest) {
    int error = 0;
    for (int city = 1; city <= 11; ++city) {
        // City c answers with data time c; with a limit of 10 the array still grows to 11, so the
        // check for dropping comes before adding.
        ASSERT_EQ(0, Answer(city, md::TrafficEventAnswer("0", city, city, Events(1, city)), error));
    }
    EXPECT_EQ(11, events_.GetCount());
    CBVIDDataEVTElement list;
    EXPECT_EQ(1, events_.Query(1, list));
    // The array already holds 11, more than ten, so city 1, the oldest, is dropped and city 12
    // appended, keeping the count at 11.
    ASSERT_EQ(0, Answer(12, md::TrafficEventAnswer("0", 12, 12, Events(1, 12)), error));
    EXPECT_EQ(11, events_.GetCount());
    EXPECT_EQ(0, events_.Query(1, list));
    EXPECT_EQ(1, events_.Query(2, list));
    EXPECT_EQ(1, events_.Query(12, list));
    // A city answering again replaces its list, wherever it stands (the
    // oldest still goes first, as the array held more than ten).
    ASSERT_EQ(0, Answer(5, md::TrafficEventAnswer("0", 55, 5, Events(2, 5)), error));
    // Count 11 again exceeds ten, so city 2, now the oldest, goes; city 5's list is replaced
    // rather than added, so the count falls to 10.
    EXPECT_EQ(10, events_.GetCount());
    EXPECT_EQ(0, events_.Query(2, list));
    ASSERT_EQ(1, events_.Query(5, list));
    EXPECT_EQ(55, list.m_nDataTime);
    // No list is keyed by -1.
    EXPECT_EQ(0, events_.Query(-1, list));
}

TEST_F(TrafficEvents, TappedEventFoundByItsTextId) {
    int error = 0;
    ASSERT_EQ(0, Answer(131, md::TrafficEventAnswer("0", 500, 131, Events(3, 1)), error));
    CBVIDDataEVTElement list;
    ASSERT_EQ(1, events_.Query(131, list));
    // Each label's text id is 31 bytes and starts with the city code and an underscore.
    std::string id = list.m_arrLables[1]->m_szKey;
    ASSERT_EQ(31u, id.size());
    ASSERT_EQ(0u, id.find("131_"));
    CBVDBGeoMEventLable* label = nullptr;
    // The generic command entry with kBVIDActionEventGetAt does the same lookup as OnEventGetAt
    // and writes the found label through the third argument.
    ASSERT_EQ(
        1, events_.OnCommand(kBVIDActionEventGetAt, const_cast<char*>(id.c_str()), reinterpret_cast<void**>(&label)));
    ASSERT_NE(nullptr, label);
    EXPECT_EQ(list.m_arrLables[1]->m_nStartTime, label->m_nStartTime);
    EXPECT_EQ(list.m_arrLables[1]->m_nEndTime, label->m_nEndTime);
    EXPECT_EQ(0, label->m_strDes.Compare("works"));

    // Both ids have a valid shape except for the length before the underscore: 32 ones are refused
    // by form, 31 ones by there being no such city.
    const std::string longPrefix = std::string(32, '1') + "_abc";
    const std::string prefix31 = std::string(31, '1') + "_abc";
    struct Case {
        const char* name;
        std::string id;
    } rejected[] = {
        {"30 bytes", id.substr(0, 30)},
        {"no underscore", std::string(31, '1')},
        {"leading underscore", "_" + id.substr(1)},
        {"prefix of 32 bytes", longPrefix},
        {"unknown event", id.substr(0, 30) + (id[30] == 'x' ? "y" : "x")},
        {"prefix of 31 bytes, no such city", prefix31},
        {"city -1", "-1_" + std::string(28, '0')},
    };
    // Each refused id gives 0 and leaves the output pointer null.
    for (const Case& c : rejected) {
        label = nullptr;
        EXPECT_EQ(0, events_.OnEventGetAt(c.id.c_str(), &label)) << c.name;
        EXPECT_EQ(nullptr, label) << c.name;
    }
    // A null output pointer gives 0 even for an id that exists.
    EXPECT_EQ(0, events_.OnEventGetAt(id.c_str(), nullptr));
    // The interval command returns the interval itself, still the 300 default here; an unhandled
    // code such as 403 returns 0.
    EXPECT_EQ(300, events_.OnCommand(kBVIDActionEVTIntervalGet, nullptr, nullptr));
    EXPECT_EQ(0, events_.OnCommand(403, nullptr, nullptr));
}

}  // namespace
