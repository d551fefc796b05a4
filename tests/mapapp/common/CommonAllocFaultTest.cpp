// The common layer driven through every failing allocation: the JSON parser
// and printer, the bundle from and to JSON, the geometry text and the SQLite
// store. Each operation completes or reports failure; what it promised to
// keep is kept and nothing leaks.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "AllocFaultSweep.h"
#include "CommonTestText.h"
#include "com/util/VBundle.h"
#include "com/util/VDatabase.h"
#include "com/util/json/cJSON.h"
#include "com/util/spatial/SpatialUtil.h"
#include "vos/VAllocFault.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_vi;
using commontest::Narrow;
using commontest::P;
using commontest::S;

const char kJson[] =
    "{\"name\":\"\\u4e2d\\u6587 map\",\"n\":42,\"f\":2.5,\"ok\":true,\"none\":null,"
    "\"list\":[1,2,3],\"words\":[\"a\",\"b\"],\"inner\":{\"k\":\"v\",\"deep\":{\"x\":-1}},"
    "\"items\":[{\"i\":1},{\"i\":2}]}";

// The printed form of the parsed text, made with nothing failing.
std::string Printed(const char* text) {
    cJSON* root = cJSON_Parse(text);
    if (root == nullptr) return "<parse failed>";
    char* out = cJSON_Print(root);
    std::string s = out != nullptr ? out : "<print failed>";
    CVMem::Deallocate(out);
    cJSON_Delete(root);
    return s;
}

}  // namespace

TEST(CommonAllocFault, JsonParseAndPrint) {
    const std::string whole = Printed(kJson);
    cJSON* root = nullptr;
    {
        vitest::AllocFaultSweep sweep;
        sweep.name = "parse";
        sweep.run = [&] { return (root = cJSON_Parse(kJson)) != nullptr; };
        sweep.verify = [&](bool injected) {
            // A failure for memory is told apart from text that is not JSON.
            EXPECT_EQ(injected ? 1 : 0, cJSON_ParseFailedForMemory());
            if (injected) return;
            char* out = cJSON_Print(root);
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(std::string(out), whole);
            CVMem::Deallocate(out);
        };
        sweep.teardown = [&] {
            cJSON_Delete(root);
            root = nullptr;
        };
        EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 20u);
        // The answer belongs to the last parse: broken text after a failure
        // for memory is reported as broken.
        VAllocFault::Arm(1);
        EXPECT_EQ(nullptr, cJSON_Parse(kJson));
        VAllocFault::Disarm();
        EXPECT_EQ(1, cJSON_ParseFailedForMemory());
        EXPECT_EQ(nullptr, cJSON_Parse("{\"a\":"));
        EXPECT_EQ(0, cJSON_ParseFailedForMemory());
    }
    {
        char* out = nullptr;
        vitest::AllocFaultSweep sweep;
        sweep.name = "print";
        sweep.setup = [&] { root = cJSON_Parse(kJson); };
        sweep.run = [&] { return (out = cJSON_Print(root)) != nullptr; };
        sweep.verify = [&](bool injected) {
            if (!injected) {
                EXPECT_EQ(std::string(out), whole);
            }
            // The tree printed from is left whole.
            char* again = cJSON_Print(root);
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(std::string(again), whole);
            CVMem::Deallocate(again);
        };
        sweep.teardown = [&] {
            CVMem::Deallocate(out);
            out = nullptr;
            cJSON_Delete(root);
            root = nullptr;
        };
        EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
    }
}

TEST(CommonAllocFault, BundleFromAndToJson) {
    CVBundle whole;
    ASSERT_EQ(whole.InitWithString(S(kJson)), 1);
    CVString wholeText;
    ASSERT_EQ(whole.SerializeToString(wholeText), 1);
    {
        CVBundle b;
        vitest::AllocFaultSweep sweep;
        sweep.name = "from JSON";
        sweep.setup = [&] { b.Clear(); };
        sweep.run = [&] { return b.InitWithString(S(kJson)) == 1; };
        sweep.verify = [&](bool) {
            CVString text;
            if (b.SerializeToString(text) != 1) return;
            // What was read is read whole: a key holds its whole value.
            if (!b.ContainsKey(S("name")) || b.GetString(S("name")) == nullptr) return;
            EXPECT_EQ(Narrow(*b.GetString(S("name"))), Narrow(*whole.GetString(S("name"))));
        };
        sweep.teardown = [&] { b.Clear(); };
        EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 20u);
    }
    {
        CVString out;
        vitest::AllocFaultSweep sweep;
        sweep.name = "to JSON";
        sweep.setup = [&] { out = S("untouched"); };
        sweep.run = [&] { return whole.SerializeToString(out) == 1; };
        sweep.verify = [&](bool injected) {
            if (injected) {
                EXPECT_TRUE(out.IsEmpty()) << "a failed serialisation leaves " << Narrow(out);
            } else {
                EXPECT_TRUE(out == wholeText);
            }
        };
        sweep.teardown = [&] { out.Empty(); };
        EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 10u);
    }
}

TEST(CommonAllocFault, GeometryTextDecode) {
    CComplexPt g;
    g.SetType(VECTOR_TYPE_AREA);
    CVArray<_VPoint> ring;
    for (int i = 0; i < 12; ++i) ring.Add(P(1000 + i * 37, 2000 - i * 11));
    ring.Add(P(10001000, 2000));
    g.AddPart(&ring);
    g.AddPart(&ring);
    CVString text;
    ASSERT_GT(encode_geo_diff(&g, &text), 0);
    const std::string narrow = Narrow(text);

    CComplexPt back;
    vitest::AllocFaultSweep sweep;
    sweep.setup = [&] {
        back.Clean();
        back.SetType(VECTOR_TYPE_AREA);
    };
    sweep.run = [&] { return decode_geo_diff(narrow.c_str(), &back) == 1; };
    sweep.verify = [&](bool) {
        // Every part it holds is a whole part of the text.
        ASSERT_LE(back.GetPartSize(), 2);
        for (int p = 0; p < back.GetPartSize(); ++p) {
            ASSERT_EQ(back.GetPartContentSize(p), ring.GetSize()) << "part " << p;
            for (int i = 0; i < ring.GetSize(); ++i) {
                EXPECT_EQ(back.GetPartPt(p, i).x, ring[i].x);
                EXPECT_EQ(back.GetPartPt(p, i).y, ring[i].y);
            }
        }
    };
    sweep.teardown = [&] { back.Clean(); };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 2u);
}

namespace {

// SQLite's own allocations go through the same hook, so that the store is
// swept through every allocation of a statement, not only the wrapper's.
sqlite3_mem_methods g_sqliteDefault;

void* SqliteMalloc(int n) { return VAllocFault::ShouldFail() ? nullptr : g_sqliteDefault.xMalloc(n); }
void* SqliteRealloc(void* p, int n) { return VAllocFault::ShouldFail() ? nullptr : g_sqliteDefault.xRealloc(p, n); }

class StoreAllocFault : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool s_installed = false;
        if (s_installed) return;
        sqlite3_shutdown();
        sqlite3_config(SQLITE_CONFIG_GETMALLOC, &g_sqliteDefault);
        sqlite3_mem_methods hooked = g_sqliteDefault;
        hooked.xMalloc = SqliteMalloc;
        hooked.xRealloc = SqliteRealloc;
        s_installed = sqlite3_config(SQLITE_CONFIG_MALLOC, &hooked) == SQLITE_OK;
        sqlite3_initialize();
    }

    void SetUp() override {
        const char* base = std::getenv("VI_TEST_OUTPUT");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/allocfault-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir_ = buf.data();
        path_ = dir_ + "/store.sdb";
        ASSERT_EQ(db_.Open(S(path_.c_str())), 0);
        CVStatement create;
        ASSERT_EQ(db_.CompileStatement(S("create table store (key varchar(64) primary key, value blob)"), create), 0);
        ASSERT_EQ(create.ExecUpdate(), 1);
    }
    void TearDown() override {
        db_.Close();
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }

    // Stores value under key in one statement; true when stored.
    bool Set(const CVString& key, const std::string& value) {
        CVStatement st;
        if (db_.CompileStatement(insert_, st) != 0) return false;
        if (st.Bind(1, key) != 0) return false;
        if (st.Bind(2, value.data(), static_cast<int>(value.size())) != 0) return false;
        return st.ExecUpdate() == 1;
    }
    // The value under key; false when it cannot be read or is absent.
    bool Get(const CVString& key, std::string& value) {
        CVStatement st;
        if (db_.CompileStatement(select_, st) != 0) return false;
        if (st.Bind(1, key) != 0) return false;
        CVResultSet rs;
        st.ExecQuery(rs);
        if (!rs.Next()) return false;
        char buf[256];
        int length = sizeof buf;
        rs.GetBlobValue(0, buf, length);
        value.assign(buf, static_cast<size_t>(length));
        return true;
    }

    std::string dir_, path_;
    CVDatabase db_;
    // The statements' text, made before any allocation is failed.
    const CVString insert_ = S("insert or replace into store values (?, ?)");
    const CVString select_ = S("select value from store where key = ?");
};

}  // namespace

TEST_F(StoreAllocFault, SetAndGet) {
    const CVString key = S("\xb5\xd8\xcd\xbc");
    ASSERT_TRUE(Set(key, "old value"));
    std::string got;
    bool stored = false;
    {
        vitest::AllocFaultSweep sweep;
        sweep.name = "set";
        sweep.setup = [&] { ASSERT_TRUE(Set(key, "old value")); };
        sweep.run = [&] { return stored = Set(key, "new value"); };
        sweep.mayRecover = true;  // SQLite recovers from some failures (caches)
        sweep.verify = [&](bool) {
            ASSERT_TRUE(Get(key, got));
            // Either the old value or the new one, never a mix or a loss;
            // the new one only when the set reported success.
            EXPECT_EQ(got, stored ? "new value" : "old value");
        };
        EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
    }
    {
        vitest::AllocFaultSweep sweep;
        sweep.name = "get";
        sweep.setup = [&] { got = "untouched"; };
        sweep.run = [&] { return Get(key, got); };
        sweep.mayRecover = true;
        sweep.verify = [&](bool injected) {
            if (injected && got != "new value") {
                EXPECT_EQ(got, "untouched");
            } else {
                EXPECT_EQ(got, "new value");
            }
        };
        EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
    }
}

// Text whose characters have no mapping converts to nothing: that is not
// memory running out, and the member is kept as before.
TEST(CommonAllocFault, UnmappedTextIsNotTakenForAFailedAllocation) {
    CVBundle b;
    ASSERT_EQ(b.InitWithString(S("{\"k\":\"\xb5\x1c\",\"\xf8\xc7\":2,\"n\":1}")), 1);
    EXPECT_TRUE(b.ContainsKey(S("k")));
    EXPECT_EQ(b.GetInt(S("n")), 1);
    CVString out;
    EXPECT_EQ(b.SerializeToString(out), 1);
}
