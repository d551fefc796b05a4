// The map data servers' stand-in answers the engine's version checks with
// what an installation of the synthetic city holds: the engine reads every
// answer, and finds nothing newer to download.
#include <gtest/gtest.h>

#include <string>

#include "DataTestSupport.h"
#include "MapDataServer.h"
#include "MapDataVersions.h"
#include "data/BVDCVersion.h"

using namespace _tamsu_framework;

namespace {

TEST(VersionAnswersTest, EngineReadsEachCheckAndFindsTheInstalledVersions) {
    const std::string dir = datatest::FreshDir("version_answers");
    datatest::WriteFile(dir + "DVVersion.cfg", "{\"d\":" + std::to_string(vitest::MapDataServer::kDataVersion) + "}");
    CBVDCVersion v;
    ASSERT_EQ(1, v.Init(datatest::S(dir.c_str())));
    CVArray<CBVDCUserdatElement> elements;

    const std::string map = vitest::VersionAnswer("/low/?qt=vVer&c=131&v=1&vBak=2&vLab=3&p=map");
    // A return of 0 means the answer was usable; the body is streamed on failure so the text that
    // broke parsing shows in the log.
    ASSERT_EQ(0, v.RstParse(map.data(), static_cast<unsigned>(map.size()), elements)) << map;
    EXPECT_TRUE(v.m_server.EqualsGroupA(v.m_local)) << "no style, directory or data download follows";
    EXPECT_EQ(vitest::MapDataServer::kDataVersion, v.m_server.m_values[EBVDC_VER_MAP_DATA]);

    const std::string indoor = vitest::VersionAnswer("/idmap/low/?qt=vVer&p=map");
    ASSERT_EQ(0, v.IDMRstParse(indoor.data(), static_cast<unsigned>(indoor.size()), elements)) << indoor;
    const std::string street = vitest::VersionAnswer("/scape/?qt=ver");
    ASSERT_EQ(0, v.StreetVerRstParse(street.data(), static_cast<unsigned>(street.size()))) << street;
    // EqualsGroupA leaves the indoor and street values out, as the table test's reload shows, so
    // each of them is compared here by itself.
    for (int value : {EBVDC_VER_IDM_DATA, EBVDC_VER_IDM_STYLE, EBVDC_VER_STREET_CONFIG, EBVDC_VER_STREET_GRID,
                      EBVDC_VER_STREET_DATA})
        EXPECT_EQ(v.m_local.m_values[value], v.m_server.m_values[value]) << value;
    // The shared element list stays empty after all three parses, so no answer lists a city entry.
    EXPECT_EQ(0, elements.GetSize());
}

TEST(VersionAnswersTest, OnlyTheFourChecksAreVersionRoutes) {
    const struct {
        const char* target;
        bool check;
    } cases[] = {
        {"/low/?qt=vVer&p=map", true},
        {"/low/?qt=vVer&c=131&v=1000&p=map&cuid=x", true},
        {"/idmap/low/?qt=vVer&p=map", true},
        {"/scape/?qt=ver", true},
        {"/version.txt", true},
        {"/low/?qt=vUnit&c=131&p=map", false},
        {"/low/?qt=vVerx&p=map", false},
        {"/low/?qt=vVer", false},
        {"/scape/?qt=qsdata&x=1&y=2", false},
        {"/?qt=ver", false},
        {"/MMConfig.cfg", false},
        {"/version.txt.bak", false},
    };
    // The route predicate and the answer builder are both checked for each target, an empty answer
    // standing for not a version route; the false cases show that a longer qt value, a missing
    // p=map, a missing path prefix or a suffix on the file name all fall out.
    for (const auto& c : cases) {
        EXPECT_EQ(c.check, vitest::IsVersionCheck(c.target)) << c.target;
        EXPECT_EQ(c.check, !vitest::VersionAnswer(c.target).empty()) << c.target;
    }
    // The map-match configuration: the version the engine ships with, so
    // its file is not fetched again.
    const std::string config = vitest::VersionAnswer("/version.txt");
    // The configuration answer starts with "1.0;" and has 32 more bytes after those four.
    EXPECT_EQ(0u, config.find("1.0;"));
    EXPECT_EQ(4u + 32u, config.size());
}

}  // namespace
