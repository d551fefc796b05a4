// Download missions writing their segment files and completing them, and the
// mission queue's order, omitted types and removals.
#include <gtest/gtest.h>

#include "DataTestSupport.h"
#include "data/BVDBMission.h"

using namespace _tamsu_framework;
using datatest::FileExists;
using datatest::FreshDir;
using datatest::Narrow;
using datatest::ReadFile;
using datatest::S;
using datatest::WriteFile;

namespace {

// Sets only type, name and url on an otherwise default mission. The default url is non-empty so
// that IsValid can pass; an empty url makes the mission invalid, as checked further down.
CBVDBMission Mission(int32_t type, const char* name, const char* url = "http://x.invalid/f") {
    CBVDBMission m;
    m.m_eType = type;
    m.m_strName = name;
    m.m_strUrl = url;
    return m;
}

// Type 3 takes the ".cfg" suffix. Each chunk is appended to the name, the suffix and "_seg" in the
// directory. Completion then renames that file to "_svc", replacing any older one there.
TEST(MissionTest, HotCitySegmentGrowsAndCompletesUnderItsSuffix) {
    // File names are concatenated straight onto the directory, so FreshDir is expected to return
    // it with a trailing separator. An empty result means no directory could be made.
    std::string dir = FreshDir("mission");
    ASSERT_FALSE(dir.empty());
    CBVDBMission m = Mission(3, "DVHotcity");
    EXPECT_EQ(1, m.IsValid());
    // With no segment file on disk there is nothing to resume, so Refresh answers 0.
    EXPECT_EQ(0, m.Refresh(S(dir.c_str()))) << "nothing received yet";

    // A last argument of 0 marks a partial chunk. The 5-byte and 2-byte chunks are appended in
    // order, giving the 7 bytes checked below.
    ASSERT_EQ(1, m.Recevied(S(dir.c_str()), "{\"a\":", 5, 0));
    ASSERT_EQ(1, m.Recevied(S(dir.c_str()), "1}", 2, 0));
    EXPECT_EQ("{\"a\":1}", ReadFile(dir + "DVHotcity.cfg_seg"));
    // Refresh finds the segment, answers 1 and takes m_nRecevied from it: 5 + 2 = 7.
    ASSERT_EQ(1, m.Refresh(S(dir.c_str())));
    EXPECT_EQ(7, m.m_nRecevied);

    // A stale finished file is written first, so the rename must replace it rather than fail.
    WriteFile(dir + "DVHotcity.cfg_svc", "an older download");
    // Completion flag 1 with null data and length 0 writes nothing more; the segment is only
    // renamed.
    ASSERT_EQ(1, m.Recevied(S(dir.c_str()), nullptr, 0, 1)) << "completion without data only renames";
    EXPECT_EQ("{\"a\":1}", ReadFile(dir + "DVHotcity.cfg_svc"));
    EXPECT_FALSE(FileExists(dir + "DVHotcity.cfg_seg"));
    // Once renamed, no segment is left to resume, so Refresh is back to 0.
    EXPECT_EQ(0, m.Refresh(S(dir.c_str())));

    ASSERT_EQ(1, m.Recevied(S(dir.c_str()), "xy", 2, 0));
    // RmCache deletes an unfinished segment and answers 1 when there was one.
    EXPECT_EQ(1, m.RmCache(S(dir.c_str())));
    EXPECT_FALSE(FileExists(dir + "DVHotcity.cfg_seg"));
}

TEST(MissionTest, MissionsThatCannotHaveFilesAnswerZero) {
    std::string dir = FreshDir("mission_refused");
    struct Case {
        const char* what;
        int32_t type;
        const char* name;
        const char* dir;
    } cases[] = {
        {"traffic events", 12, "events", dir.c_str()},
        {"traffic history", 13, "backs", dir.c_str()},
        {"version check", 1, "DVVersion", dir.c_str()},
        {"type 7", 7, "x", dir.c_str()},
        {"type 27", 27, "x", dir.c_str()},
        {"empty name", 8, "", dir.c_str()},
        {"empty directory", 8, "city", ""},
        {"a name with a slash", 8, "../escape", dir.c_str()},
        {"a name with a backslash", 8, "a\\b", dir.c_str()},
        {"a name with two dots", 9, "city..1", dir.c_str()},
        {"a name that is two dots", 10, "..", dir.c_str()},
    };
    // Every case must be refused by all four file operations: partial and final receipt, Refresh
    // and RmCache all answer 0.
    for (const Case& c : cases) {
        CBVDBMission m = Mission(c.type, c.name);
        EXPECT_EQ(0, m.Recevied(S(c.dir), "data", 4, 0)) << c.what;
        EXPECT_EQ(0, m.Recevied(S(c.dir), "data", 4, 1)) << c.what;
        EXPECT_EQ(0, m.Refresh(S(c.dir))) << c.what;
        EXPECT_EQ(0, m.RmCache(S(c.dir))) << c.what;
    }
    // Had the "../escape" name of type 8 been accepted, its ".dat_seg" would have landed in the
    // parent of dir. Checking that path shows no file was made outside the directory.
    EXPECT_FALSE(FileExists(dir.substr(0, dir.size() - 1) + "/../escape.dat_seg"));
    // A default mission is invalid. So is an otherwise complete hot-city mission whose url is
    // empty.
    EXPECT_EQ(0, CBVDBMission().IsValid());
    EXPECT_EQ(0, Mission(3, "DVHotcity", "").IsValid());
}

TEST(MissionTest, SuffixOfEveryType) {
    // The array is zero-initialised, so every type not assigned below expects a null suffix.
    const char* expected[28] = {};
    for (int t : {2, 3, 18}) expected[t] = ".cfg";
    for (int t : {4, 5, 6, 17, 19, 21, 22, 23, 24, 25, 26}) expected[t] = ".sty";
    expected[8] = ".dat";
    expected[9] = ".b";
    expected[10] = ".p";
    expected[14] = ".rs";
    // The range runs from one below zero through every index of expected. Type -1 therefore also
    // expects null.
    for (int t = -1; t < 28; ++t) {
        const char* s = CBVDBMission::Suffix(t);
        const char* e = t >= 0 ? expected[t] : nullptr;
        // Nullness is compared first, so a missing suffix is reported without EXPECT_STREQ being
        // handed a null pointer.
        EXPECT_EQ(e == nullptr, s == nullptr) << t;
        if (e != nullptr && s != nullptr) {
            EXPECT_STREQ(e, s) << t;
        }
    }
}

// Drains the queue through GetHead, concatenating names. Missions of omitted types are not
// returned by GetHead and so stay queued.
std::string Names(CBVDBMissionQueue& queue) {
    std::string names;
    CBVDBMission m;
    while (queue.GetHead(m)) names += Narrow(m.m_strName);
    return names;
}

TEST(MissionQueueTest, HeadInsertionAndArrayAppendOrder) {
    CBVDBMissionQueue queue;
    queue.AddTail(Mission(2, "a"));
    queue.AddTail(Mission(2, "b"));
    // With a and b at the tail, a single AddHead puts h in front. The expected "habxyz" shows that
    // the x, y pair and the later z both end up after b, in array order.
    EXPECT_EQ(1, queue.AddHead(Mission(2, "h")));
    CVArray<CBVDBMission> pair;
    pair.Add(Mission(2, "x"));
    pair.Add(Mission(2, "y"));
    EXPECT_EQ(1, queue.AddHead(pair));
    // The same array is reused, so only z is added by AddTail.
    pair.RemoveAll();
    pair.Add(Mission(2, "z"));
    EXPECT_EQ(1, queue.AddTail(pair));
    // Empty arrays answer 0 and add nothing to either end.
    EXPECT_EQ(0, queue.AddHead(CVArray<CBVDBMission>()));
    EXPECT_EQ(0, queue.AddTail(CVArray<CBVDBMission>()));
    EXPECT_EQ("habxyz", Names(queue));
}

TEST(MissionQueueTest, OmittedTypesStayQueuedUntilReleased) {
    CBVDBMissionQueue queue;
    queue.AddTail(Mission(8, "dat", "u1"));
    queue.AddTail(Mission(9, "b", "u2"));
    queue.AddTail(Mission(3, "hot", "u3"));
    queue.AddTail(Mission(10, "p", "u4"));
    queue.AddTail(Mission(2, "dir", "u5"));

    // With type 8 omitted, GetHead skips "dat" and returns the first mission of another type.
    // "dat" stays findable by its url.
    EXPECT_EQ(1, queue.SetOmit(8));
    CBVDBMission m;
    ASSERT_EQ(1, queue.GetHead(m));
    EXPECT_EQ("b", Narrow(m.m_strName)) << "the first mission of another type";
    EXPECT_EQ(1, queue.IsExisted(S("u1"))) << "type 8 stays queued";

    // Omitting 9 and 10 adds to 8 rather than replacing it: "dat" and "p" remain and GetHead runs
    // dry after "hot" and "dir".
    queue.SetOmit(9);
    queue.SetOmit(10);
    ASSERT_EQ(1, queue.GetHead(m));
    EXPECT_EQ("hot", Narrow(m.m_strName));
    ASSERT_EQ(1, queue.GetHead(m));
    EXPECT_EQ("dir", Narrow(m.m_strName));
    EXPECT_EQ(0, queue.GetHead(m)) << "only omitted missions remain";

    // Passing -1 clears every omitted type, so the two held missions come out in queue order,
    // "datp".
    EXPECT_EQ(1, queue.SetOmit(-1));
    EXPECT_EQ("datp", Names(queue));
}

// A request built twice differs only in its "ctm" time stamp: it is one
// request, so a queued one is found and is not sent twice.
TEST(MissionQueueTest, UrlsDifferingOnlyInTheirTimeStampAreOneRequest) {
    struct Case {
        const char* a;
        const char* b;
        int same;
    };
    // Only a differing ctm value counts as the same request, wherever ctm stands among the
    // parameters. A differing city, an extra time parameter, or "ctm" inside the path before the
    // query all make the requests different.
    const Case cases[] = {
        {"/its.php?qt=etra&c=131&ctm=100", "/its.php?qt=etra&c=131&ctm=101", 1},
        {"/its.php?qt=etra&c=131&ctm=100&x=1", "/its.php?qt=etra&c=131&ctm=7&x=1", 1},
        {"/its.php?ctm=1&qt=etra", "/its.php?ctm=2&qt=etra", 1},
        {"/its.php?qt=etra&c=131&ctm=100", "/its.php?qt=etra&c=132&ctm=100", 0},
        {"/its.php?qt=etra&c=131&time=501&ctm=1", "/its.php?qt=etra&c=131&ctm=1", 0},
        {"/actm=1?q=1", "/actm=2?q=1", 0},
    };
    for (const Case& c : cases) {
        // The queue's IsExisted must agree with BVDBSameRequestUrl, so a queued url is matched by
        // this rule and not by exact text.
        EXPECT_EQ(c.same, BVDBSameRequestUrl(S(c.a), S(c.b))) << c.a << " / " << c.b;
        CBVDBMissionQueue queue;
        queue.AddTail(Mission(8, "c", c.a));
        EXPECT_EQ(c.same, queue.IsExisted(S(c.b))) << c.a << " / " << c.b;
    }
}

TEST(MissionQueueTest, RemovalByTypeAndByNameAndLookupByUrl) {
    CBVDBMissionQueue queue;
    queue.AddTail(Mission(8, "c1", "u1"));
    queue.AddTail(Mission(9, "c1", "u2"));
    queue.AddTail(Mission(8, "c2", "u3"));
    queue.AddTail(Mission(8, "c1", "u4"));
    EXPECT_EQ(1, queue.IsExisted(S("u3")));
    EXPECT_EQ(0, queue.IsExisted(S("u")));
    // Only the first mission with both the name and the type is removed, u1. u4 shares both and
    // stays.
    EXPECT_EQ(1, queue.RemoveAt(S("c1"), 8)) << "only the first of the type with the name";
    EXPECT_EQ(0, queue.RemoveAt(S("c3"), 8));
    EXPECT_EQ(0, queue.IsExisted(S("u1")));
    EXPECT_EQ(1, queue.IsExisted(S("u4")));
    // Removing by type drops every remaining type-8 mission (u3 and u4), leaving only the type-9
    // "c1". A second call finds none and answers 0.
    EXPECT_EQ(1, queue.RemoveAt(8));
    EXPECT_EQ(0, queue.RemoveAt(8));
    EXPECT_EQ("c1", Names(queue));
    queue.AddTail(Mission(3, "x"));
    // "x" would now be held by the omit. Release empties the queue and the omitted types, so the
    // later "y" of the same type comes out.
    queue.SetOmit(3);
    queue.Release();
    queue.AddTail(Mission(3, "y"));
    EXPECT_EQ("y", Names(queue)) << "Release empties the omitted types too";
}

}  // namespace
