// The configuration records driven through every failing allocation: the
// city directory and hot-city list, the user city records and the version
// table loaded from their files and saved back, and a map version-check
// answer. Out of memory each answers failure, the file in use keeps its
// bytes, and a load holds every record whole or none.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AllocFaultSweep.h"
#include "ConfigWriter.h"
#include "DataTestSupport.h"
#include "data/BVDCDirectory.h"
#include "data/BVDCUserdat.h"
#include "data/BVDCVersion.h"

namespace {

using namespace _tamsu_framework;
using datatest::FileExists;
using datatest::FreshDir;
using datatest::Narrow;
using datatest::ReadFile;
using datatest::S;
using datatest::WriteFile;
namespace md = vitest::mapdata;

// Bounds come from the id: left and bottom are the id, and top and right are the id plus 10. Every
// record gets the search text "hint".
md::CityRecord City(int32_t id, const char* name, const char* file) {
    md::CityRecord r;
    r.id = id;
    r.name = name;
    r.file = file;
    r.search = "hint";
    r.left = id;
    r.top = id + 10;
    r.right = id + 10;
    r.bottom = id;
    return r;
}

// A country over a province of two cities and a broken city, which a
// whole load drops.
std::vector<md::CityRecord> Tree() {
    // Its omit list drops "h" from its written record, and the loads below are expected to leave
    // this record out.
    md::CityRecord broken = City(133, "Broken", "broken_133");
    broken.omit = {"h"};
    md::CityRecord north = City(10, "North", "north");
    // Broken sits between Alpha and Beta, so a load that skips it must still keep Beta, which
    // comes after.
    north.children = {City(131, "Alpha", "alpha_131"), broken, City(132, "Beta", "beta_132")};
    md::CityRecord country = City(1, "Country", "country");
    country.children = {north};
    return {country};
}

// Every record depth-first as "id name file search (children)".
void Describe(const CBVDCDirectoryRecord& r, std::string& out) {
    // Recurses into children inside the parentheses, so two lists with the same nesting give the
    // same string.
    out += std::to_string(r.m_nId) + " " + Narrow(r.m_strName) + " " + Narrow(r.m_strFileName) + " " +
           Narrow(r.m_strSearch) + " (";
    for (int i = 0; i < r.m_arrChildren.GetSize(); ++i) Describe(*r.m_arrChildren.GetData()[i], out);
    out += ")";
}

std::string Describe(const CVArray<CBVDCDirectoryRecord*>& records) {
    std::string out;
    for (int i = 0; i < records.GetSize(); ++i) Describe(*records.GetData()[i], out);
    return out;
}

// Loads file of dir into a fresh List through every failing allocation:
// the file keeps its bytes and the list holds what a whole load holds, or
// nothing.
template <class List>
void SweepCityFileLoad(const char* name, const std::string& dir, const char* file) {
    const CVString where = S(dir.c_str());
    // The file's bytes are read before the sweep so each round can show the load did not rewrite
    // them.
    const std::string text = ReadFile(dir + file);
    List whole;
    // A plain load gives the reference string. It must contain Beta and must not contain Broken.
    ASSERT_EQ(1, whole.Init(where));
    const std::string records = Describe(whole.GetData());
    ASSERT_NE(std::string::npos, records.find("132 Beta beta_132 hint"));
    ASSERT_EQ(std::string::npos, records.find("Broken"));
    std::unique_ptr<List> list;
    bool ok = false;
    vitest::AllocFaultSweep sweep;
    sweep.name = name;
    sweep.setup = [&] { list = std::make_unique<List>(); };
    sweep.run = [&] { return ok = list->Init(where) == 1; };
    sweep.verify = [&](bool) {
        EXPECT_EQ(text, ReadFile(dir + file));
        // A failed load must leave the list empty, which gives an empty description.
        EXPECT_EQ(ok ? records : "", Describe(list->GetData()));
    };
    sweep.teardown = [&] { list.reset(); };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 10u);
}

// The same JSON text is written to both files, so one helper checks both list types.
TEST(ConfigAllocFault, DirectoryAndHotCityLoad) {
    const std::string dir = FreshDir("directory_sweep");
    const std::string text = md::CityFileJson(1, 33, Tree());
    WriteFile(dir + "DVDirectory.cfg", text);
    WriteFile(dir + "DVHotcity.cfg", text);
    SweepCityFileLoad<CBVDCDirectory>("directory", dir, "DVDirectory.cfg");
    SweepCityFileLoad<CBVDCHotcity>("hot cities", dir, "DVHotcity.cfg");
}

// The local and server elements get identical values, with version and state 4. Only the format
// differs between the records built here.
CBVDCUserdatRecord UserRecord(int32_t id, const char* name, const char* file, int32_t format) {
    CBVDCUserdatRecord r;
    r.m_nFormat = format;
    for (CBVDCUserdatElement* e : {&r.m_local, &r.m_server}) {
        e->m_nId = id;
        e->m_strName = name;
        e->m_strFile = file;
        e->m_strSearch = "hint";
        e->m_nVersion = 4;
        e->m_nState = 4;
    }
    r.m_rcBound.SetRect(1000, 2000, 3000, 500);
    return r;
}

// Every record as "id name file search version format".
std::string Describe(CBVDCUserdat& u) {
    std::string out;
    for (int i = 0; i < u.GetSize(); ++i) {
        const CBVDCUserdatRecord& r = *u.GetRecord(i);
        for (const CBVDCUserdatElement* e : {&r.m_local, &r.m_server}) {
            out += std::to_string(e->m_nId) + " " + Narrow(e->m_strName) + " " + Narrow(e->m_strFile) + " " +
                   Narrow(e->m_strSearch) + " " + std::to_string(e->m_nVersion) + " ";
        }
        out += std::to_string(r.m_nFormat) + ";";
    }
    return out;
}

TEST(ConfigAllocFault, UserRecordsLoadAndSave) {
    const std::string dir = FreshDir("userdat_sweep");
    const CVString where = S(dir.c_str());
    const std::string file = dir + "DVUserdat.cfg";
    std::string saved;
    std::string records;
    {
        CBVDCUserdat u;
        ASSERT_EQ(1, u.Init(where));
        // These names contain a quote and a backslash, and they must come back unchanged in the
        // reload compared below.
        ASSERT_EQ(1, u.Add(UserRecord(131, "Al\"pha", "alpha_131", 1000)));
        ASSERT_EQ(1, u.Add(UserRecord(289, "Beta\\", "beta_289", 2000)));
        ASSERT_EQ(1, u.Save());
        // The saved bytes and the record description are the reference for every load round.
        saved = ReadFile(file);
        records = Describe(u);
    }

    std::unique_ptr<CBVDCUserdat> user;
    bool ok = false;
    vitest::AllocFaultSweep load;
    load.name = "user records load";
    load.setup = [&] { user = std::make_unique<CBVDCUserdat>(); };
    load.run = [&] { return ok = user->Init(where) == 1; };
    load.verify = [&](bool) {
        EXPECT_EQ(saved, ReadFile(file));
        EXPECT_EQ(ok ? records : "", Describe(*user));
    };
    load.teardown = [&] { user.reset(); };
    EXPECT_GT(vitest::SweepAllocationFailures(load).injected, 10u);

    // A save writes the new list whole or leaves the old file.
    CBVDCUserdat u;
    ASSERT_EQ(1, u.Init(where));
    ASSERT_EQ(1, u.Add(UserRecord(340, "Gamma", "gamma_340", 2000)));
    vitest::AllocFaultSweep save;
    save.name = "user records save";
    // Each round starts from the old file so that a failed round can be checked against it.
    save.setup = [&] { WriteFile(file, saved); };
    save.run = [&] { return ok = u.Save() == 1; };
    save.verify = [&](bool) {
        const std::string now = ReadFile(file);
        if (ok) {
            CBVDCUserdat back;
            ASSERT_EQ(1, back.Init(where));
            // On success a fresh load must describe exactly the records in u.
            EXPECT_EQ(Describe(u), Describe(back));
        } else {
            EXPECT_EQ(saved, now);
        }
        // No _tmp file may be left behind, whether the save succeeded or failed.
        EXPECT_FALSE(FileExists(file + "_tmp"));
    };
    EXPECT_GT(vitest::SweepAllocationFailures(save).injected, 5u);
}

// Lists all EBVDC_VER_COUNT values and then the date, separated by commas.
std::string Values(const CBVDCVersionRecord& r) {
    std::string out;
    for (int i = 0; i < EBVDC_VER_COUNT; ++i) out += std::to_string(r.m_values[i]) + ",";
    return out + std::to_string(r.m_nDate);
}

TEST(ConfigAllocFault, VersionTableLoadSaveAndAnswer) {
    const std::string dir = FreshDir("version_sweep");
    const CVString where = S(dir.c_str());
    const std::string file = dir + "DVVersion.cfg";
    std::string saved;
    std::string local;
    {
        CBVDCVersion v;
        ASSERT_EQ(1, v.Init(where));
        // Values of 100 + i set the saved table apart from the defaults.
        for (int i = 0; i < EBVDC_VER_COUNT; ++i) v.m_local.m_values[i] = 100 + i;
        ASSERT_EQ(1, v.Save());
        saved = ReadFile(file);
        local = Values(v.m_local);
    }

    std::unique_ptr<CBVDCVersion> version;
    bool ok = false;
    vitest::AllocFaultSweep load;
    load.name = "version table load";
    load.setup = [&] { version = std::make_unique<CBVDCVersion>(); };
    load.run = [&] { return ok = version->Init(where) == 1; };
    load.verify = [&](bool) {
        // Loading must never rewrite the version file.
        EXPECT_EQ(saved, ReadFile(file)) << "a failed load replaced the table";
        if (ok) {
            EXPECT_EQ(local, Values(version->m_local));
        }
        EXPECT_FALSE(FileExists(file + "_tmp"));
    };
    load.teardown = [&] { version.reset(); };
    EXPECT_GT(vitest::SweepAllocationFailures(load).injected, 5u);

    // A first start writes the defaults whole or nothing.
    const std::string fresh = FreshDir("version_sweep_fresh");
    const CVString freshWhere = S(fresh.c_str());
    vitest::AllocFaultSweep first;
    first.name = "version table first start";
    first.setup = [&] {
        // Removing the file each round makes Init find no table.
        std::remove((fresh + "DVVersion.cfg").c_str());
        version = std::make_unique<CBVDCVersion>();
    };
    first.run = [&] { return ok = version->Init(freshWhere) == 1; };
    first.verify = [&](bool) {
        // A file left behind even by a failed Init must load as a whole default record.
        if (ok || FileExists(fresh + "DVVersion.cfg")) {
            CBVDCVersion back;
            ASSERT_EQ(1, back.Init(freshWhere));
            EXPECT_EQ(Values(CBVDCVersionRecord()), Values(back.m_local));
        }
        EXPECT_FALSE(FileExists(fresh + "DVVersion.cfg_tmp"));
    };
    first.teardown = [&] { version.reset(); };
    EXPECT_GT(vitest::SweepAllocationFailures(first).injected, 0u);

    // A map-check answer with extend elements: taken whole or not at all.
    const std::string answer =
        "{\"result\":{\"error\":0},\"content\":{\"v_dat\":5,\"v_msty\":11,\"v_isty\":12,\"v_ssty\":13,"
        "\"v_cdx\":6,\"v_hot\":7,\"v_date\":20261210},\"extend\":[{\"cityid\":131,\"ver\":3,\"size\":900},"
        "{\"cityid\":289,\"bakver\":4,\"labver\":5}]}";
    // The answer holds a data version of 5 and a date, plus two extend elements for cities 131 and
    // 289.
    CBVDCVersion v;
    ASSERT_EQ(1, v.Init(where));
    // The server side just after Init is the value a failed parse must leave in place.
    const std::string server = Values(v.m_server);
    CVArray<CBVDCUserdatElement> elements;
    int answered = 0;
    vitest::AllocFaultSweep parse;
    parse.name = "map check answer";
    // Each round rebuilds m_server from a default record copied from m_local and empties the
    // element list.
    parse.setup = [&] {
        v.m_server = CBVDCVersionRecord();
        v.m_server.CopyFrom(v.m_local);
        elements.RemoveAll();
    };
    parse.run = [&] {
        answered = v.RstParse(answer.data(), static_cast<unsigned>(answer.size()), elements);
        // RstParse answers 0 on success. The verify step expects -1 for every failure.
        return answered == 0;
    };
    parse.verify = [&](bool) {
        // A failed parse must leave the server side as captured and add no element.
        if (answered != 0) {
            EXPECT_EQ(-1, answered);
            EXPECT_EQ(server, Values(v.m_server)) << "a failed answer changed the server side";
            EXPECT_EQ(0, elements.GetSize());
            return;
        }
        // v_dat 5 lands in EBVDC_VER_MAP_DATA, and the second element keeps its id 289 and labver
        // 5.
        EXPECT_EQ(5, v.m_server.m_values[EBVDC_VER_MAP_DATA]);
        EXPECT_EQ(20261210u, v.m_server.m_nDate);
        ASSERT_EQ(2, elements.GetSize());
        EXPECT_EQ(289, elements[1].m_nId);
        EXPECT_EQ(5, elements[1].m_nLabVersion);
    };
    parse.teardown = [&] { elements.RemoveAll(); };
    EXPECT_GT(vitest::SweepAllocationFailures(parse).injected, 5u);
}

}  // namespace
