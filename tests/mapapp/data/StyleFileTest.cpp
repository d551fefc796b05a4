// Style files and the resource pack: download tests, replacement, missions
// and the satellite style's default image.
#include <gtest/gtest.h>

#include "ConfigWriter.h"
#include "DataTestSupport.h"
#include "data/BVDCStyle.h"
#include "data/BVDCVersion.h"
#include "vos/VMem.h"

using namespace _tamsu_framework;
using datatest::FileExists;
using datatest::FreshDir;
using datatest::Narrow;
using datatest::ReadFile;
using datatest::S;
using datatest::WriteFile;
using vitest::mapdata::ResourcePack;
using vitest::mapdata::StyleFile;

namespace {

TEST(StyleFileTest, UpdateTakesOnlyACheckedFileWithItsWord) {
    struct Case {
        const char* what;
        bool traffic;
        std::string download;
        int answer;
    } cases[] = {
        {"map style 102", false, StyleFile(102, 500), 1},
        {"map style 103", false, StyleFile(103, 500), 0},
        {"traffic style 103", true, StyleFile(103, 500), 1},
        {"traffic style 102", true, StyleFile(102, 500), 0},
        {"spoiled check code", false, StyleFile(102, 500, true), 0},
        {"40 bytes", false, StyleFile(102, 500).substr(0, 40), 0},
        {"70 bytes", false, StyleFile(102, 500).substr(0, 70), 0},
        {"72 bytes", false, StyleFile(102, 72), 1},
    };
    for (const Case& c : cases) {
        std::string dir = FreshDir("style_update");
        const char* name = c.traffic ? "trafficstyle" : "mapstyle";
        // The .sty file is the live style and .sty_svc the download; success moves the download
        // over the live file, and failure keeps "old" and leaves the download where it is.
        WriteFile(dir + name + ".sty", "old");
        WriteFile(dir + name + ".sty_svc", c.download);
        CBVDCMapStyle map;
        CBVDCITSStyle its;
        // The cast lets one reference serve either style, so the same steps run for both.
        CBVDCStyle& style = c.traffic ? static_cast<CBVDCStyle&>(its) : map;
        ASSERT_EQ(1, style.Init(S(dir.c_str())));
        EXPECT_EQ(c.answer, style.Update()) << c.what;
        EXPECT_EQ(c.answer == 1 ? c.download : "old", ReadFile(dir + name + ".sty")) << c.what;
        EXPECT_EQ(c.answer != 1, FileExists(dir + name + ".sty_svc")) << c.what;
        if (c.answer == 1) {
            // With no download pending, Update still reports success.
            EXPECT_EQ(1, style.Update()) << c.what << ": nothing left to take";
        }
    }
    CBVDCMapStyle none;
    // An empty directory makes Init fail.
    EXPECT_EQ(0, none.Init(S("")));
}

TEST(StyleFileTest, MissionsCarryTheTableTypeAndNameWithoutVersion) {
    CBVDCMapStyle map;
    CBVDCITSStyle its;
    CBVDCDOMStyle dom;
    CBVDCIDMStyle idm;
    CBVDCNavDayMapStyle dayMap;
    CBVDCNavDayITSStyle dayIts;
    CBVDCNavDayDOMStyle dayDom;
    CBVDCNavNightMapStyle nightMap;
    CBVDCNavNightITSStyle nightIts;
    CBVDCNavNightDOMStyle nightDom;
    struct Case {
        CBVDCStyle* style;
        int32_t type;
        const char* name;
    } cases[] = {
        {&map, 4, "mapstyle"},
        {&its, 5, "trafficstyle"},
        {&dom, 6, "satellitestyle"},
        {&idm, 17, "indoormap"},
        {&dayMap, 21, "navdaymapstyle"},
        {&dayIts, 22, "navdaytrafficstyle"},
        {&dayDom, 23, "navdaysatellitestyle"},
        {&nightMap, 24, "navnightmapstyle"},
        {&nightIts, 25, "navnighttrafficstyle"},
        {&nightDom, 26, "navnightsatellitestyle"},
    };
    for (const Case& c : cases) {
        CBVDBMission m;
        ASSERT_EQ(1, c.style->GetMission(m)) << c.name;
        EXPECT_EQ(c.type, m.m_eType) << c.name;
        EXPECT_EQ(c.name, Narrow(m.m_strName));
        // No style mission sends its current version as &v=.
        EXPECT_EQ(std::string::npos, Narrow(m.m_strUrl).find("&v=")) << Narrow(m.m_strUrl);
    }
    CBVDBMission m;
    ASSERT_EQ(1, map.GetMission(m));
    // The map style asks for file word 102, the same word its Update accepts.
    EXPECT_NE(std::string::npos, Narrow(m.m_strUrl).find("?qt=vFile&c=mstyle&fv=102")) << Narrow(m.m_strUrl);
}

TEST(StyleFileTest, DefaultImageIsTakenOnlyWithBytes) {
    CBVDCDOMStyle dom;
    unsigned char* bytes = static_cast<unsigned char*>(_tamsu_vi::CVMem::Allocate(16, __FILE__, __LINE__));
    ASSERT_NE(nullptr, bytes);
    // A null buffer or a length of zero or below is refused, leaving no image.
    EXPECT_EQ(0, dom.AttachDefaultImage(nullptr, 16));
    EXPECT_EQ(0, dom.AttachDefaultImage(bytes, 0));
    EXPECT_EQ(0, dom.AttachDefaultImage(bytes, -1));
    EXPECT_EQ(0, dom.HasDefaultImage());
    EXPECT_EQ(1, dom.AttachDefaultImage(bytes, 16));
    EXPECT_EQ(1, dom.HasDefaultImage());
    EXPECT_EQ(16, dom.GetDefaultImageLength());
    EXPECT_EQ(bytes, dom.GetDefaultImage());
    // The test never frees the buffer it attached; Release is what clears the image and its
    // pointer.
    dom.Release();
    EXPECT_EQ(0, dom.HasDefaultImage());
    EXPECT_EQ(nullptr, dom.GetDefaultImage());
}

TEST(ResourcePackTest, UpdateChecksTheWordAndTheCheckCode) {
    struct Case {
        const char* what;
        std::string download;
        int answer;
        bool left;
    } cases[] = {
        {"46 bytes", ResourcePack(3, 1, 46), 0, true},
        {"47 bytes", ResourcePack(3, 1, 47), 1, true},
        {"word 2", ResourcePack(3, 2, 500), 0, false},
        {"spoiled", ResourcePack(3, 1, 500, true), 0, false},
        {"whole at 1,048,622", ResourcePack(3, 1, 1048622), 1, true},
        {"sampled at 1,048,623", ResourcePack(3, 1, 1048623), 1, true},
        {"sampled and spoiled", ResourcePack(3, 1, 1048623, true), 0, false},
    };
    for (const Case& c : cases) {
        std::string dir = FreshDir("respack_update");
        WriteFile(dir + "ResPack.rs_svc", c.download);
        CBVDCMapRes res;
        ASSERT_EQ(1, res.Init(S(dir.c_str())));
        EXPECT_EQ(c.answer, res.Update()) << c.what;
        EXPECT_EQ(c.left, FileExists(dir + "ResPack.rs_svc")) << c.what;
    }
    // The sampled check really samples: bytes outside the samples may change.
    std::string sampled = ResourcePack(3, 1, 2000000);
    // The flipped byte sits 204810 bytes past the 46-byte header.
    sampled[46 + 204800 + 10] ^= 0x55;
    std::string dir = FreshDir("respack_sampled");
    WriteFile(dir + "ResPack.rs_svc", sampled);
    CBVDCMapRes res;
    ASSERT_EQ(1, res.Init(S(dir.c_str())));
    EXPECT_EQ(1, res.Update());
    // With no download at all, both Init and Update succeed.
    CBVDCMapRes none;
    EXPECT_EQ(1, none.Init(S(FreshDir("respack_none").c_str())));
    EXPECT_EQ(1, none.Update());
}

TEST(ResourcePackTest, MissionVersionsFollowTheFilesPresent) {
    CBVDCVersion versions;
    versions.m_local.m_values[EBVDC_VER_RESOURCE] = 5;
    versions.m_server.m_values[EBVDC_VER_RESOURCE] = 9;
    struct Case {
        const char* what;
        bool live;
        std::string partial;   // empty: none
        std::string complete;  // empty: none
        const char* current;
        const char* target;
    } cases[] = {
        {"nothing", false, "", "", "0", "9"},
        {"live only", true, "", "", "5", "9"},
        {"partial with version 7", true, std::string("\x01\x02\x07\x00\x00\x00\x01\x00\x00\x00", 10), "", "5", "7"},
        {"partial too short", true, std::string("\x01\x02\x07\x00\x00\x00\x01\x00\x00", 9), "", "5", "9"},
        {"complete becomes partial", true, "", std::string("\x01\x02\x08\x00\x00\x00\x01\x00\x00\x00xx", 12), "5", "8"},
        {"partial without live", false, std::string("\x01\x02\x07\x00\x00\x00\x01\x00\x00\x00", 10), "", "0", "9"},
    };
    for (const Case& c : cases) {
        std::string dir = FreshDir("respack_mission");
        if (c.live) WriteFile(dir + "ResPack.rs", "live");
        if (!c.partial.empty()) WriteFile(dir + "ResPack.rs_seg", c.partial);
        if (!c.complete.empty()) WriteFile(dir + "ResPack.rs_svc", c.complete);
        CBVDCMapRes res;
        ASSERT_EQ(1, res.Init(S(dir.c_str())));
        CBVDBMission m;
        ASSERT_EQ(1, res.GetMission(m, &versions)) << c.what;
        EXPECT_EQ(14, m.m_eType);
        EXPECT_EQ("ResPack", Narrow(m.m_strName));
        const std::string url = Narrow(m.m_strUrl);
        EXPECT_NE(std::string::npos, url.find(std::string("&v=") + c.current + "&")) << c.what << ": " << url;
        EXPECT_NE(std::string::npos, url.find(std::string("&serv=") + c.target)) << c.what << ": " << url;
        if (!c.complete.empty()) {
            EXPECT_FALSE(FileExists(dir + "ResPack.rs_svc")) << c.what;
            EXPECT_TRUE(FileExists(dir + "ResPack.rs_seg")) << c.what;
        }
    }
    CBVDCMapRes res;
    CBVDBMission m;
    // Without a version table no mission is made.
    EXPECT_EQ(0, res.GetMission(m, nullptr));
}

}  // namespace
