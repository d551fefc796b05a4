// The settings component through the registry: defaults, replacing values,
// persistence, the current instance, and the migration of older settings
// files (binary record and JSON), damaged ones included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "AllocFaultSweep.h"
#include "CoreTestFiles.h"
#include "EngineComponents.h"
#include "core/VComServer.h"
#include "core/VSysConfig.h"

namespace {

using namespace _tamsu_framework;
using namespace coretest;

// A settings component made through the registry, released with the scope
// unless taken.
class Config {
public:
    // This only works inside a test body, after the fixture's SetUp has registered the components.
    // A failed creation leaves p_ null and records a failure.
    Config() {
        void* out = nullptr;
        EXPECT_EQ(V_S_OK, CVComServer::ComCreateInstance(S(VI_SYSCONFIG_CLSID), S(VI_SYSCONFIG_IID), &out));
        p_ = static_cast<IVSysConfigInterface*>(out);
    }
    ~Config() { Drop(); }
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;
    IVSysConfigInterface* operator->() { return p_; }
    IVSysConfigInterface* get() { return p_; }
    // p_ is nulled after the release so the destructor does not release a second time. Tests use
    // this to end an instance's life early.
    void Drop() {
        if (p_ != nullptr) p_->Release();
        p_ = nullptr;
    }
    // An empty oldFile means there is no older settings file to migrate. The remaining arguments
    // are the same for every Load made through this helper.
    int Load(const std::string& dir, const std::string& oldFile = "") {
        return p_->Load(S(dir), S("sysconfig"), S("fifo"), 20, 100, 1 << 20, S(oldFile));
    }
    // The value under key as text of its type, "<miss>" when absent.
    std::string Int(const char* key) {
        CVString k = S(key);
        int v = 0;
        return p_->GetKey(k, v) ? std::to_string(v) : "<miss>";
    }
    std::string Count(const char* key) {
        CVString k = S(key);
        unsigned long v = 0;
        return p_->GetKey(k, v) ? std::to_string(v) : "<miss>";
    }
    std::u16string Text(const char* key) {
        CVString k = S(key);
        CVString v;
        return p_->GetKey(k, v) ? Units(v) : u"<miss>";
    }
    float Float(const char* key) {
        CVString k = S(key);
        // NAN as the miss value lets a caller tell an absent key from a stored 0. NaN compares
        // unequal to everything, so a miss never meets a float expectation.
        float v = NAN;
        return p_->GetKey(k, v) ? v : NAN;
    }

private:
    IVSysConfigInterface* p_ = nullptr;
};

class SysConfigTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(vitest::RegisterEngineComponents()); }
    void TearDown() override { CVComServer::UnitComServer(); }
    // Each test gets its own temporary directory, so a store written by one test is never loaded
    // by the next.
    TempDir dir_{"sysconfig"};
};

unsigned long CurrentMonth() {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // tm_mon counts from 0, so adding 1 gives the 1-based month, read in local time, that Reset is
    // expected to store.
    return static_cast<unsigned long>(local.tm_mon + 1);
}

TEST_F(SysConfigTest, ResetWritesTheDefaultsWithTheirTypes) {
    Config c;
    ASSERT_EQ(1, c.Load(dir_.Path()));
    // Reset writes the defaults checked below; Load alone writes none of them.
    ASSERT_EQ(1, c->Reset());
    static const struct {
        const char* key;
        int value;
    } kInts[] = {{"locationType", 2}, {"comNum", 1},      {"bund", 4800},      {"cityid", 131},    {"firststart", 1},
                 {"appupdate", 0},    {"drivestytle", 3}, {"trafficopen", 0},  {"flsopen", 1},     {"favopen", 1},
                 {"hotkeyopen", 0},   {"hotkeypos", 0},   {"hotkeyclspos", 0}, {"olmapsdcard", 1}, {"albright", 0},
                 {"netiapid", -1},    {"flaxsend", 0},    {"flaxrecv", 0},     {"flaxsave", 0},    {"flaxnowifi", 0}};
    for (const auto& e : kInts) EXPECT_EQ(std::to_string(e.value), c.Int(e.key)) << e.key;
    EXPECT_EQ(std::to_string(CurrentMonth()), c.Count("month"));
    EXPECT_EQ(u"北京", c.Text("cityname"));
    // Keys only a migration writes stay absent.
    EXPECT_EQ("<miss>", c.Int("mapitsroute"));

    CVString key = S("cityid");
    // SetKey replaces a value whatever its type: cityid holds an int first and then a string under
    // the same key.
    ASSERT_EQ(1, c->SetKey(key, 289));
    EXPECT_EQ("289", c.Int("cityid"));
    ASSERT_EQ(1, c->SetKey(key, CVString("Shanghai")));
    EXPECT_EQ(u"Shanghai", c.Text("cityid"));
}

TEST_F(SysConfigTest, ValuesSurviveReleaseAndAnotherLoad) {
    {
        // This instance is released when the block ends, so the second Load must read the values
        // back from disk.
        Config c;
        ASSERT_EQ(1, c.Load(dir_.Path()));
        ASSERT_EQ(1, c->Reset());
        CVString key = S("bund");
        ASSERT_EQ(1, c->SetKey(key, 9600));
        CVString blob = S("blob");
        char bytes[] = {1, 0, 2};
        ASSERT_EQ(1, c->SetKey(blob, bytes, 3));
    }
    Config again;
    ASSERT_EQ(1, again.Load(dir_.Path()));
    EXPECT_EQ("9600", again.Int("bund"));
    EXPECT_EQ(u"北京", again.Text("cityname"));
    CVString blob = S("blob");
    char* data = nullptr;
    int n = 0;
    // GetKey hands out a copy that the caller frees with CVMem::Deallocate. The three bytes
    // include a zero, so the returned length, not a terminator, bounds the blob.
    ASSERT_EQ(1, again->GetKey(blob, data, n));
    EXPECT_EQ(std::string("\1\0\2", 3), std::string(data, static_cast<size_t>(n)));
    _tamsu_vi::CVMem::Deallocate(data);
}

TEST_F(SysConfigTest, LoadAnswersZeroWithoutAPathOrAnOpenStore) {
    Config c;
    EXPECT_EQ(0, c.Load(""));
    // The store refuses any policy but "fifo".
    EXPECT_EQ(0, c->Load(S(dir_.Path()), S("sysconfig"), S("lru"), 20, 100, 1 << 20, S("")));
    CVString key = S("cityid");
    // Both loads above failed, so nothing is open, and SetKey and Reset answer 0.
    EXPECT_EQ(0, c->SetKey(key, 1));
    EXPECT_EQ(0, c->Reset());
    // An empty older-file path only opens.
    EXPECT_EQ(1, c.Load(dir_.Path()));
    EXPECT_EQ("<miss>", c.Int("firststart"));
}

TEST_F(SysConfigTest, GetInstanceIsTheInstanceHandedOutLastUntilItIsReleased) {
    auto older = std::make_unique<Config>();
    // Each instance becomes the current one as it is created, so the newer one replaces the older.
    EXPECT_EQ(older->get(), IVSysConfigInterface::GetInstance());
    Config newer;
    EXPECT_EQ(newer.get(), IVSysConfigInterface::GetInstance());
    // Releasing an older instance keeps the current one; only releasing the current one clears it
    // to null.
    older->Drop();
    EXPECT_EQ(newer.get(), IVSysConfigInterface::GetInstance());
    newer.Drop();
    EXPECT_EQ(nullptr, IVSysConfigInterface::GetInstance());
}

// An older binary record with distinct values in every field it holds.
std::vector<uint8_t> Record() {
    // Bytes that neither the loop nor the later writes touch keep 0xEE. A field read from the
    // wrong place therefore shows up as garbage rather than as zero.
    std::vector<uint8_t> b(CSysConfigMan::kRecordSize, 0xEE);
    PutLE32(b, 8, CSysConfigMan::kRecordMark);
    // Each 4-byte field from offset 64 up to 212 holds ten times its offset, so an expected value
    // tells where it came from. For example, cityid at 104 reads 1040 and flaxrecv at 112 reads
    // 1120.
    for (size_t at = 64; at < 216; at += 4) PutLE32(b, at, static_cast<int32_t>(at * 10));
    PutLE32(b, 108, -5);  // flaxsend: an unsigned counter
    PutLE32(b, 72, -7);   // bund: a signed int
    // verno: 20 bytes without a terminator, followed by comvermax.
    memcpy(&b[136], "12345678901234567890", 20);
    // cityname in code page 0 ("北京"), then garbage after the terminator.
    const uint8_t city[] = {0xB1, 0xB1, 0xBE, 0xA9, 0, 'x'};
    memcpy(&b[216], city, sizeof(city));
    return b;
}

TEST_F(SysConfigTest, TheBinaryRecordIsMigratedUnderItsKeysAndDeleted) {
    std::string old = dir_.File("old.cfg");
    WriteAll(old, Record());
    Config c;
    ASSERT_EQ(1, c.Load(dir_.Path(), old));
    // A migrated file is deleted; FileSize answers -1 for a missing file.
    EXPECT_EQ(-1, FileSize(old));
    static const struct {
        const char* key;
        int offset;
    } kInts[] = {{"locationType", 64},
                 {"comNum", 68},
                 {"x", 76},
                 {"y", 80},
                 {"level", 84},
                 {"rotation", 88},
                 {"overlook", 92},
                 {"mapmode", 100},
                 {"cityid", 104},
                 {"appupdate", 132},
                 {"comvermax", 156},
                 {"comvermid", 160},
                 {"comvermin", 164},
                 {"trafficopen", 168},
                 {"flsopen", 172},
                 {"favopen", 176},
                 {"hotkeyopen", 180},
                 {"hotkeypos", 184},
                 {"hotkeyclspos", 188},
                 {"albright", 192},
                 {"exitstatus", 204}};
    for (const auto& e : kInts) EXPECT_EQ(std::to_string(e.offset * 10), c.Int(e.key)) << e.key;
    // bund keeps its sign and reads -7. flaxsend's -5, read as an unsigned 32-bit value, becomes
    // 2^32 - 5 = 4294967291.
    EXPECT_EQ("-7", c.Int("bund"));
    EXPECT_EQ("4294967291", c.Count("flaxsend"));
    EXPECT_EQ("1120", c.Count("flaxrecv"));
    // month is taken from offset 124, so it reads 1240. firststart is set to 0 by the migration
    // rather than read from the record.
    EXPECT_EQ("1240", c.Count("month"));
    EXPECT_EQ("0", c.Int("firststart"));
    // verno fills offsets 136 to 155 with no terminator, yet it reads back as exactly 20
    // characters, and comvermax after it still reads 1560.
    EXPECT_EQ(u"12345678901234567890", c.Text("verno"));
    EXPECT_EQ(u"北京", c.Text("cityname"));
}

TEST_F(SysConfigTest, AFileThatIsNeitherRecordNorJsonIsDeletedAndChangesNothing) {
    // The cases are: the record with another mark, the record one byte short of kRecordSize, an
    // empty file, and JSON cut off inside a key.
    std::vector<uint8_t> wrongMark = Record();
    PutLE32(wrongMark, 8, 1011);
    std::vector<uint8_t> shortRecord = Record();
    shortRecord.pop_back();
    const std::vector<uint8_t> cases[] = {wrongMark, shortRecord, {}, {'{', '"', 'a'}};
    for (const auto& bytes : cases) {
        std::string old = dir_.File("old.cfg");
        WriteAll(old, bytes);
        Config c;
        // Load still succeeds. The bad file is deleted, and neither defaults nor migrated keys are
        // written, so firststart and cityid stay absent.
        ASSERT_EQ(1, c.Load(dir_.Path(), old)) << bytes.size();
        EXPECT_EQ(-1, FileSize(old)) << bytes.size();
        EXPECT_EQ("<miss>", c.Int("firststart")) << bytes.size();
        EXPECT_EQ("<miss>", c.Int("cityid")) << bytes.size();
    }
}

TEST_F(SysConfigTest, AFailedWriteKeepsTheOlderFile) {
    const std::string json = "{\"cityid\": 289}";
    const std::vector<uint8_t> files[] = {Record(), std::vector<uint8_t>(json.begin(), json.end())};
    for (const auto& bytes : files) {
        std::string old = dir_.File("old.cfg");
        WriteAll(old, bytes);
        Config unopened;  // its store refuses every write
        // The migration answers 0 when its writes are refused, and the older file must keep its
        // full size so a later start can still migrate it.
        EXPECT_EQ(0, CSysConfigMan::LoadSysConfigMan(S(old), unopened.get()));
        EXPECT_EQ(static_cast<long>(bytes.size()), FileSize(old));
        Config c;
        // The next Load into an open store migrates the same file, deletes it and writes
        // firststart 0.
        ASSERT_EQ(1, c.Load(dir_.Path(), old));
        EXPECT_EQ(-1, FileSize(old));
        EXPECT_EQ("0", c.Int("firststart"));
    }
}

// Whatever allocation fails, the older file is either migrated whole and
// gone, or left as it was for the next start; a JSON file that could not be
// parsed for memory is not taken for a damaged one.
TEST_F(SysConfigTest, RunningOutOfMemoryNeverLosesTheOlderFile) {
    const std::string json =
        R"({"cityid": 289, "verno": "5.0.1", "cityname": "Xi'an", "center": {"x": 1, "y": 2}, "level": 15000})";
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* cityid;  // as migrated
        std::u16string verno;
    } kFiles[] = {{"record", Record(), "1040", u"12345678901234567890"},
                  {"json", std::vector<uint8_t>(json.begin(), json.end()), "289", u"5.0.1"}};
    for (const auto& f : kFiles) {
        // Everything the sweep touches is rebuilt in setup for each try, so a failure injected in
        // one try leaves no state behind for the next.
        std::unique_ptr<TempDir> dir;
        std::unique_ptr<Config> c;
        std::string old;
        int result = 0;
        vitest::AllocFaultSweep sweep;
        sweep.name = f.name;
        sweep.mayRecover = true;
        sweep.setup = [&] {
            dir = std::make_unique<TempDir>("sysconfig-oom");
            old = dir->File("old.cfg");
            WriteAll(old, f.bytes);
            c = std::make_unique<Config>();
            ASSERT_EQ(1, c->Load(dir->Path()));
        };
        // result keeps the raw answer for verify, which judges the file by whether the migration
        // reported success.
        sweep.run = [&] { return (result = CSysConfigMan::LoadSysConfigMan(S(old), c->get())) == 1; };
        sweep.verify = [&](bool) {
            // On success the file is gone and its values are in the store: cityid is 1040 from the
            // record's offset 104, or 289 from the JSON.
            if (result == 1) {
                EXPECT_EQ(-1, FileSize(old)) << f.name;
                EXPECT_EQ("0", c->Int("firststart")) << f.name;
                EXPECT_EQ(f.cityid, c->Int("cityid")) << f.name;
                EXPECT_TRUE(f.verno == c->Text("verno")) << f.name;
            } else {
                // Any other result must leave the file at its full original size.
                EXPECT_EQ(static_cast<long>(f.bytes.size()), FileSize(old)) << f.name;
            }
        };
        sweep.teardown = [&] {
            c.reset();
            dir.reset();
        };
        // A sweep that injected no failure would have checked nothing, so at least one injection
        // is required.
        EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u) << f.name;
    }
}

struct JsonCase {
    const char* name;
    const char* json;
    // Expected values by key: "int:", "count:", "float:", "text:" prefixes,
    // or "<miss>".
    std::vector<std::pair<const char*, std::string>> expected;
};

// The getter is chosen by the expected string's prefix, so a value stored under another type shows
// up as a mismatch. rfind with position 0 tests for a prefix.
std::string Read(Config& c, const char* key, const std::string& want) {
    if (want.rfind("count:", 0) == 0) return "count:" + c.Count(key);
    if (want.rfind("float:", 0) == 0) {
        float f = c.Float(key);
        char buf[32];
        // %g prints 15.0 as "15" and a NaN miss as "nan", so the expected strings need no
        // decimals.
        snprintf(buf, sizeof buf, "float:%g", f);
        return buf;
    }
    if (want.rfind("text:", 0) == 0) {
        std::u16string t = c.Text(key);
        // Each UTF-16 unit is narrowed to one char, which keeps ASCII texts exact; the JSON cases
        // use only ASCII.
        return "text:" + std::string(t.begin(), t.end());
    }
    // For an expected miss, the key is read as a blob, which finds a value of any type. Anything
    // found reads "present", and its copy is freed.
    if (want == "<miss>") {
        CVString k = S(key);
        char* data = nullptr;
        int n = 0;
        if (!c->GetKey(k, data, n)) return "<miss>";
        _tamsu_vi::CVMem::Deallocate(data);
        return "present";
    }
    return "int:" + c.Int(key);
}

TEST_F(SysConfigTest, JsonSettingsAreCopiedByTheirRules) {
    // Worked cases: level 15000 with floataccuracy 1000 reads 15.0, and 150 with 10 reads 15.0
    // too. An accuracy of 0 or below divides by 1000, so 15000 still gives 15.0. hand3d becomes 1
    // only when automatic3d is 0 and the file has no hand3d of its own.
    const JsonCase kCases[] = {
        {"scaled by the accuracy",
         R"({"level": 15000, "floataccuracy": 1000, "rotation": 90000, "overlook": -45000})",
         {{"level", "float:15"}, {"rotation", "float:90"}, {"overlook", "float:-45"}, {"floataccuracy", "int:1000"}}},
        {"accuracy of another scale", R"({"level": 150, "floataccuracy": 10})", {{"level", "float:15"}}},
        {"neither level nor accuracy", R"({})", {{"level", "float:4"}, {"rotation", "float:0"}}},
        {"accuracy of 0 divides by 1000", R"({"level": 15000, "floataccuracy": 0})", {{"level", "float:15"}}},
        {"negative accuracy divides by 1000", R"({"level": 15000, "floataccuracy": -1000})", {{"level", "float:15"}}},
        {"no center", R"({"x": 5, "y": 6})", {{"x", "<miss>"}, {"y", "<miss>"}}},
        {"center", R"({"center": {"x": 12958000, "y": -4825000}})", {{"x", "int:12958000"}, {"y", "int:-4825000"}}},
        {"automatic3d 1", R"({"automatic3d": 1})", {{"hand3d", "int:0"}, {"automatic3d", "int:1"}}},
        {"automatic3d 0", R"({"automatic3d": 0})", {{"hand3d", "int:1"}}},
        {"neither 3d key", R"({})", {{"hand3d", "int:0"}, {"automatic3d", "<miss>"}}},
        {"own hand3d wins", R"({"automatic3d": 0, "hand3d": 7})", {{"hand3d", "int:7"}}},
        {"defaults",
         R"({})",
         {{"locationType", "int:2"},
          {"comNum", "int:1"},
          {"bund", "int:4800"},
          {"cityid", "int:131"},
          {"mapmode", "int:0"},
          {"firststart", "int:0"},
          {"favopen", "int:1"},
          {"satefficopen", "int:0"},
          {"exitstatus", "int:0"},
          {"mapitsroute", "int:1"},
          {"salepush", "int:1"},
          {"comvermax", "int:2"},
          {"comvermid", "int:1"},
          {"comvermin", "int:0"},
          {"month", "count:0"},
          {"flaxsave", "count:0"},
          {"floataccuracy", "int:1000"}}},
        {"present only when in the file",
         R"({})",
         {{"verno", "<miss>"},
          {"cityname", "<miss>"},
          {"versioncheck", "<miss>"},
          {"tutorial", "<miss>"},
          {"guidepage", "<miss>"},
          {"costalert", "<miss>"},
          {"lastdelsatetime", "<miss>"},
          {"deleteoldofflinedata", "<miss>"},
          {"offlineVersionTime", "<miss>"},
          {"lastOfflineTipTime", "<miss>"},
          {"ResPackVersion", "<miss>"},
          {"accountname", "<miss>"},
          {"accountkquss", "<miss>"},
          {"placetemplate", "<miss>"},
          {"tipClickLoactionButton", "<miss>"}}},
        {"values of the file",
         R"({"cityid": 289, "salepush": 0, "firststart": 1, "mapitsroute": 0, "month": 7, "flaxsend": 4000000000,
             "verno": "5.0.1", "cityname": "Xi'an", "accountname": "me", "lastOfflineTipTime": 1700000000,
             "tutorial": 3, "ResPackVersion": 12, "comvermax": 9})",
         {{"cityid", "int:289"},
          {"salepush", "int:1"},
          {"firststart", "int:0"},
          {"mapitsroute", "int:0"},
          {"month", "count:7"},
          {"flaxsend", "count:4000000000"},
          {"verno", "text:5.0.1"},
          {"cityname", "text:Xi'an"},
          {"accountname", "text:me"},
          {"lastOfflineTipTime", "count:1700000000"},
          {"tutorial", "int:3"},
          {"ResPackVersion", "int:12"},
          {"comvermax", "int:9"}}},
        {"members of the wrong type count as absent",
         R"({"cityid": "289", "verno": 5, "center": [1, 2], "level": "x", "month": -3, "tutorial": null})",
         {{"cityid", "int:131"},
          {"verno", "<miss>"},
          {"x", "<miss>"},
          {"level", "float:4"},
          {"month", "count:0"},
          {"tutorial", "<miss>"}}},
    };
    for (const JsonCase& tc : kCases) {
        // Each case gets a new directory and a new instance, so defaults written by one case
        // cannot leak into the next.
        TempDir dir("sysconfig-json");
        std::string old = dir.File("old.json");
        WriteAll(old, std::vector<uint8_t>(tc.json, tc.json + strlen(tc.json)));
        Config c;
        ASSERT_EQ(1, c.Load(dir.Path(), old)) << tc.name;
        EXPECT_EQ(-1, FileSize(old)) << tc.name;
        // Every key is read through Read, which formats the value with the same prefix as its
        // expectation.
        for (const auto& e : tc.expected) EXPECT_EQ(e.second, Read(c, e.first, e.second)) << tc.name << " " << e.first;
    }
}

}  // namespace
