// The data configuration part: start-up over the three directories and the
// facade's commands.
#include <gtest/gtest.h>

#include "ConfigWriter.h"
#include "DataTestSupport.h"
#include "data/BVDEDataCfg.h"
#include "vos/VMem.h"

using namespace _tamsu_framework;
using datatest::FileExists;
using datatest::FreshDir;
using datatest::S;
using datatest::WriteFile;
using vitest::mapdata::CityFileJson;
using vitest::mapdata::CityRecord;
using vitest::mapdata::StyleFile;

namespace {

// Init answers 0 when any one of the three paths is empty, and such a refusal leaves the
// configuration directory uncreated.
TEST(DataCfgTest, InitNeedsThreeDirectoriesAndSurvivesBrokenRecords) {
    std::string root = FreshDir("datacfg_init");
    const std::string cfg = root + "cfg/", off = root + "off/", tmp = root + "tmp/";
    CBVDEDataCfg part;
    EXPECT_EQ(0, part.Init(S(""), S(off.c_str()), S(tmp.c_str())));
    EXPECT_EQ(0, part.Init(S(cfg.c_str()), S(""), S(tmp.c_str())));
    EXPECT_EQ(0, part.Init(S(cfg.c_str()), S(off.c_str()), S("")));
    EXPECT_FALSE(FileExists(cfg));

    // A complete call creates all three directories and saves default files, DVVersion.cfg among
    // them.
    ASSERT_EQ(1, part.Init(S(cfg.c_str()), S(off.c_str()), S(tmp.c_str())));
    EXPECT_TRUE(FileExists(cfg));
    EXPECT_TRUE(FileExists(off));
    EXPECT_TRUE(FileExists(tmp));
    EXPECT_TRUE(FileExists(cfg + "DVVersion.cfg"));  // the defaults were saved
    // A fresh start has no directory entries.
    EXPECT_EQ(0, part.m_directory.GetData().GetSize());

    CityRecord city;
    city.id = 131;
    city.name = "Alpha";
    city.file = "alpha";
    // A valid city file in cfg and a truncated user-data file in off: a new part still starts,
    // loads the one city and keeps no user data.
    WriteFile(cfg + "DVHotcity.cfg", CityFileJson(1, 4, {city}));
    WriteFile(off + "DVUserdat.cfg", "[\r\n{\"ln\":");
    CBVDEDataCfg again;
    ASSERT_EQ(1, again.Init(S(cfg.c_str()), S(off.c_str()), S(tmp.c_str())));
    EXPECT_EQ(0, again.m_userdat.GetSize());
    EXPECT_EQ(1, again.m_hotcity.GetData().GetSize());
}

TEST(DataCfgTest, CommandsReachTheirRecords) {
    std::string root = FreshDir("datacfg_cmd");
    const std::string cfg = root + "cfg/";
    CBVDEDataCfg part;
    ASSERT_EQ(1, part.Init(S(cfg.c_str()), S((root + "off/").c_str()), S((root + "tmp/").c_str())));

    void* handle = nullptr;
    // 109 and 112 hand out pointers to m_directory and m_street through the out-parameter; with a
    // null out-parameter they answer 0.
    EXPECT_EQ(1, part.OnCommand(109, nullptr, &handle));
    EXPECT_EQ(&part.m_directory, handle);
    EXPECT_EQ(1, part.OnCommand(112, nullptr, &handle));
    EXPECT_EQ(&part.m_street, handle);
    EXPECT_EQ(0, part.OnCommand(109, nullptr, nullptr));
    EXPECT_EQ(0, part.OnCommand(112, nullptr, nullptr));
    // These codes answer 0 even when an out-parameter is given.
    for (int code : {102, 108, 113, 115}) EXPECT_EQ(0, part.OnCommand(code, nullptr, &handle)) << code;

    // Nothing downloaded: every update answers 1.
    for (int code : {103, 104, 105, 106, 107, 110, 114}) EXPECT_EQ(1, part.OnCommand(code, nullptr, nullptr)) << code;
    // Each download is a _svc file in cfg. Its command answers 0 while the file holds the bad text
    // and 1 once the good text replaces it, so every command is seen to read and judge its own
    // file.
    struct Download {
        int code;
        const char* file;
        std::string good;
        std::string bad;
    } downloads[] = {
        {103, "DVDirectory.cfg_svc", CityFileJson(1, 2, {}), "{\"fver\":2}"},
        {104, "DVHotcity.cfg_svc", CityFileJson(1, 2, {}), "{\"fver\":2}"},
        {105, "mapstyle.sty_svc", StyleFile(102, 100), StyleFile(103, 100)},
        {106, "trafficstyle.sty_svc", StyleFile(103, 100), StyleFile(102, 100)},
        {107, "satellitestyle.sty_svc", StyleFile(102, 100), StyleFile(102, 100, true)},
        {110, "ResPack.rs_svc", vitest::mapdata::ResourcePack(1, 1, 100),
         vitest::mapdata::ResourcePack(1, 1, 100, true)},
        {114, "DVStreet.cfg_svc", "{\"fver\":1,\"dver\":2,\"cities\":[]}", "{\"fver\":\"1\"}"},
    };
    for (const Download& d : downloads) {
        WriteFile(cfg + d.file, d.bad);
        EXPECT_EQ(0, part.OnCommand(d.code, nullptr, nullptr)) << d.code;
        WriteFile(cfg + d.file, d.good);
        EXPECT_EQ(1, part.OnCommand(d.code, nullptr, nullptr)) << d.code;
    }

    // Without a parameter, 111 answers 0 and sets no image.
    EXPECT_EQ(0, part.OnCommand(111, nullptr, nullptr));
    EXPECT_EQ(0, part.m_domStyle.HasDefaultImage());
    BVDEImageParam image = {static_cast<unsigned char*>(_tamsu_vi::CVMem::Allocate(8, __FILE__, __LINE__)), 8};
    ASSERT_NE(nullptr, image.data);
    // With an 8-byte block the style keeps that very pointer and the length 8; after Release it no
    // longer reports an image.
    EXPECT_EQ(1, part.OnCommand(111, &image, nullptr));
    EXPECT_EQ(image.data, part.m_domStyle.GetDefaultImage());
    EXPECT_EQ(8, part.m_domStyle.GetDefaultImageLength());
    part.Release();
    EXPECT_EQ(0, part.m_domStyle.HasDefaultImage());
}

}  // namespace
