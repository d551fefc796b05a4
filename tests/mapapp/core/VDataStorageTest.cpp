// The key/value store through the registry, with both engines: opening
// rules, stored keys, no overwriting, typed values, the database's table,
// keys that hold quotes, and damaged or foreign files.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AllocFaultSweep.h"
#include "CoreTestFiles.h"
#include "EngineComponents.h"
#include "core/VComServer.h"
#include "core/VDataStorage.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
using namespace coretest;

enum class Engine { File, Sqlite };

const char* Clsid(Engine e) { return e == Engine::File ? VI_DATASTORAGE_FILE_CLSID : VI_DATASTORAGE_SQLITE_CLSID; }
const char* Iid(Engine e) { return e == Engine::File ? VI_DATASTORAGE_FILE_IID : VI_DATASTORAGE_SQLITE_IID; }
const char* Name(Engine e) { return e == Engine::File ? "file" : "sqlite"; }

// A store made through the registry, released at the end of the scope.
class Store {
public:
    explicit Store(Engine e) {
        void* out = nullptr;
        // Either class id leads to the same factory; the interface id picks.
        EXPECT_EQ(V_S_OK, CVComServer::ComCreateInstance(S(Clsid(e == Engine::File ? Engine::Sqlite : Engine::File)),
                                                         S(Iid(e)), &out));
        p_ = static_cast<IVDataStorageInterface*>(out);
    }
    ~Store() {
        if (p_ != nullptr) p_->Release();
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    IVDataStorageInterface* operator->() { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    int Open(const std::string& path, const char* name, int memCount = 20, int fileCount = 100, int fileBytes = 1 << 20,
             const char* policy = "fifo") {
        return p_->Open(S(path), S(name), S(policy), memCount, fileCount, fileBytes);
    }
    int Set(const char* key, const std::string& v) {
        CVString k = S(key);
        return p_->SetKey(k, const_cast<char*>(v.data()), static_cast<int>(v.size()));
    }
    // The bytes under key; "<miss>" when there are none.
    std::string Get(const char* key) {
        CVString k = S(key);
        char* data = nullptr;
        int n = 0;
        if (!p_->GetKey(k, data, n)) {
            EXPECT_EQ(nullptr, data);
            return "<miss>";
        }
        std::string s(data, static_cast<size_t>(n));
        _tamsu_vi::CVMem::Deallocate(data);
        return s;
    }
    int Remove(const char* key) {
        CVString k = S(key);
        return p_->Remove(k);
    }
    std::vector<std::u16string> All() {
        CVArray<CVString> keys;
        p_->GetAll(keys);
        std::vector<std::u16string> out;
        for (int i = 0; i < keys.GetSize(); ++i) out.push_back(Units(keys[i]));
        return out;
    }

private:
    IVDataStorageInterface* p_ = nullptr;
};

class DataStorageTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override { ASSERT_TRUE(vitest::RegisterEngineComponents()); }
    void TearDown() override { CVComServer::UnitComServer(); }
    TempDir dir_{"storage"};
};

TEST_P(DataStorageTest, OpeningRules) {
    Store s(GetParam());
    ASSERT_TRUE(s);
    struct Case {
        const char* policy;
        int memCount;
        int fileCount;
        int expected;
    } cases[] = {
        {"fifo", 20, 100, 1},    {"lru", 20, 100, 0},    {"", 20, 100, 0},     {"FIFO", 20, 100, 0},
        {"fifo", 20481, 100, 0}, {"fifo", 20, 20481, 0}, {"fifo", -1, 100, 1}, {"fifo", 20480, -1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, s.Open(dir_.Path(), "rules", c.memCount, c.fileCount, 1 << 20, c.policy))
            << c.policy << " " << c.memCount << " " << c.fileCount;
    // A failed open leaves the store closed.
    ASSERT_EQ(0, s.Open(dir_.Path(), "rules", 20, 100, 1 << 20, "lru"));
    EXPECT_EQ(0, s.Set("k", "v"));
    // The argument-less open repeats the last arguments, the failing ones too.
    EXPECT_EQ(0, s->Open());
    ASSERT_EQ(1, s.Open(dir_.Path() + "deeper/folder/", "rules"));
    EXPECT_EQ(1, s->Open());
    EXPECT_EQ(1, s.Set("k", "v"));
}

TEST_P(DataStorageTest, WithoutAPathTheStoreLivesInMemory) {
    Store s(GetParam());
    EXPECT_EQ(0, s.Open("", "mem", 0));
    ASSERT_EQ(1, s.Open("", "mem", 10));
    EXPECT_EQ(1, s.Set("k", "value"));
    EXPECT_EQ("value", s.Get("k"));
    EXPECT_EQ(0, s->GetLength());
    // A file store has no files to delete; a sqlite store only empties its
    // memory.
    EXPECT_EQ(GetParam() == Engine::File ? 0 : 1, s->Delete());
    ASSERT_EQ(1, s.Open(dir_.Path(), "mem", 10, 0));
    EXPECT_EQ(1, s.Set("k", "value")) << "no file count: memory only";
}

TEST_P(DataStorageTest, KeysUpTo31UnitsAreStoredAsTheyAreLongerOnesAsTheirDigest) {
    Store s(GetParam());
    ASSERT_EQ(1, s.Open(dir_.Path(), "keys"));
    const char* k31 = "abcdefghijklmnopqrstuvwxyz01234";
    const char* k32 = "abcdefghijklmnopqrstuvwxyz012345";
    ASSERT_EQ(1, s.Set(k31, "31"));
    ASSERT_EQ(1, s.Set(k32, "32"));
    EXPECT_EQ("32", s.Get(k32));
    EXPECT_EQ(0, s.Set("", "x"));
    // MD5 of the 32 units in little-endian bytes, in hexadecimal:
    // b605b790dd11801721b1f6c236d6da99, read two digits to a unit.
    const char* hex = "b605b790dd11801721b1f6c236d6da99";
    std::u16string digest;
    for (int i = 0; i < 16; ++i) digest += static_cast<char16_t>(hex[2 * i] | hex[2 * i + 1] << 8);
    std::vector<std::u16string> all = s.All();
    ASSERT_EQ(2u, all.size());
    EXPECT_NE(all.end(), std::find(all.begin(), all.end(), Units(S(k31))));
    EXPECT_NE(all.end(), std::find(all.begin(), all.end(), digest));
    CVArray<CVString> notEmpty;
    notEmpty.Add(S("x"));
    EXPECT_EQ(0, s->GetAll(notEmpty));
}

TEST_P(DataStorageTest, SetKeyNeverOverwritesAndRemoveMakesRoom) {
    Store s(GetParam());
    ASSERT_EQ(1, s.Open(dir_.Path(), "nooverwrite"));
    ASSERT_EQ(1, s.Set("k", "old"));
    s.Set("k", "new");
    EXPECT_EQ("old", s.Get("k"));
    CVString k = S("k");
    EXPECT_EQ(1, s->IsExist(k));
    EXPECT_EQ(1, s.Remove("k"));
    EXPECT_EQ(0, s->IsExist(k));
    EXPECT_EQ(0, s.Remove("k"));
    EXPECT_EQ("<miss>", s.Get("k"));
    ASSERT_EQ(1, s.Set("k", "new"));
    EXPECT_EQ("new", s.Get("k"));
    // Values survive a reopen.
    ASSERT_EQ(1, s->Close());
    ASSERT_EQ(1, s->Open());
    EXPECT_EQ("new", s.Get("k"));
}

TEST_P(DataStorageTest, TypedValuesRoundTripAndShortValuesAreRefused) {
    Store s(GetParam());
    ASSERT_EQ(1, s.Open(dir_.Path(), "typed"));
    CVString ki = S("i"), kul = S("ul"), ks = S("s"), kus = S("us"), kf = S("f"), kd = S("d");
    CVString text = U(u"\u5730\u56fe map");
    CVString empty;
    EXPECT_EQ(1, s->SetKey(ki, -123456));
    EXPECT_EQ(1, s->SetKey(kul, 4000000000ul));
    EXPECT_EQ(1, s->SetKey(ks, text));
    EXPECT_EQ(1, s->SetKey(kus, static_cast<unsigned short>(65000)));
    EXPECT_EQ(1, s->SetKey(kf, 1.5f));
    EXPECT_EQ(1, s->SetKey(kd, -2.25e300));
    CVString ke = S("e");
    EXPECT_EQ(0, s->SetKey(ke, empty));
    EXPECT_EQ(0, s->SetKey(ke, const_cast<char*>("x"), 0));
    EXPECT_EQ(0, s->SetKey(ke, static_cast<char*>(nullptr), 4));

    int i = 0;
    unsigned long ul = 0;
    CVString str;
    unsigned short us = 0;
    float f = 0;
    double d = 0;
    EXPECT_EQ(1, s->GetKey(ki, i));
    EXPECT_EQ(-123456, i);
    EXPECT_EQ(1, s->GetKey(kul, ul));
    EXPECT_EQ(4000000000ul, ul);
    EXPECT_EQ(1, s->GetKey(ks, str));
    EXPECT_EQ(Units(text), Units(str));
    EXPECT_EQ(1, s->GetKey(kus, us));
    EXPECT_EQ(65000, us);
    EXPECT_EQ(1, s->GetKey(kf, f));
    EXPECT_EQ(1.5f, f);
    EXPECT_EQ(1, s->GetKey(kd, d));
    EXPECT_EQ(-2.25e300, d);
    // The stored bytes are the little-endian forms.
    EXPECT_EQ(std::string("\xc0\x1d\xfe\xff", 4), s.Get("i"));
    EXPECT_EQ(std::string("\x00\x28\x6b\xee", 4), s.Get("ul"));
    EXPECT_EQ(std::string("\x30\x57\xfe\x56 \0m\0a\0p\0", 12), s.Get("s"));

    // A value shorter than the type is no value of it, whatever the host's
    // sizeof says.
    struct Short {
        const char* key;
        const char* bytes;
        int length;
    } shorts[] = {{"two", "\x01\x02", 2}, {"one", "\x01", 1}, {"four", "\x01\x02\x03\x04", 4}};
    for (const Short& c : shorts) {
        CVString k = S(c.key);
        ASSERT_EQ(1, s->SetKey(k, const_cast<char*>(c.bytes), c.length));
        i = 7;
        f = 7;
        d = 7;
        ul = 7;
        EXPECT_EQ(c.length >= 4 ? 1 : 0, s->GetKey(k, i)) << c.key;
        EXPECT_EQ(c.length >= 4 ? 1 : 0, s->GetKey(k, ul)) << c.key;
        EXPECT_EQ(c.length >= 4 ? 1 : 0, s->GetKey(k, f)) << c.key;
        EXPECT_EQ(c.length >= 2 ? 1 : 0, s->GetKey(k, us)) << c.key;
        EXPECT_EQ(0, s->GetKey(k, d)) << c.key;
        EXPECT_EQ(7, d) << c.key;
    }
    EXPECT_EQ(1, s->GetKey(ki, d) == 0 ? 1 : 0) << "four bytes are no double";
}

TEST_P(DataStorageTest, KeysHoldingQuotesTouchOnlyTheirOwnRow) {
    Store s(GetParam());
    ASSERT_EQ(1, s.Open(dir_.Path(), "quotes", 0));
    const char* keys[] = {"it's", "x' OR '1'='1", "'; DROP TABLE quotes; --", "plain"};
    for (const char* k : keys) ASSERT_EQ(1, s.Set(k, std::string("v:") + k)) << k;
    for (const char* k : keys) EXPECT_EQ(std::string("v:") + k, s.Get(k)) << k;
    EXPECT_EQ(1, s.Remove("x' OR '1'='1"));
    EXPECT_EQ("<miss>", s.Get("x' OR '1'='1"));
    EXPECT_EQ("v:plain", s.Get("plain"));
    EXPECT_EQ("v:it's", s.Get("it's"));
    EXPECT_EQ(3u, s.All().size());
}

TEST_P(DataStorageTest, ClearEmptiesAndKeepsTheStoreOpen) {
    Store s(GetParam());
    ASSERT_EQ(1, s.Open(dir_.Path(), "clear"));
    ASSERT_EQ(1, s.Set("a", "1"));
    ASSERT_EQ(1, s.Set("b", "2"));
    EXPECT_EQ(1, s->Clear());
    EXPECT_EQ("<miss>", s.Get("a"));
    EXPECT_TRUE(s.All().empty());
    EXPECT_EQ(1, s.Set("a", "3"));
    EXPECT_EQ("3", s.Get("a"));
    EXPECT_GT(s->GetLength(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, DataStorageTest, ::testing::Values(Engine::File, Engine::Sqlite),
                         [](const ::testing::TestParamInfo<Engine>& i) { return std::string(Name(i.param)); });

class SqliteStorageTest : public DataStorageTest {};

// The SQL text of the table the store made, and the auto-vacuum mode.
void InspectDatabase(const std::string& path, std::string& sql, int& autoVacuum) {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type='table'", -1, &st, nullptr));
    if (sqlite3_step(st) == SQLITE_ROW) sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "PRAGMA auto_vacuum", -1, &st, nullptr));
    if (sqlite3_step(st) == SQLITE_ROW) autoVacuum = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST_F(SqliteStorageTest, TheDatabaseHoldsOneTableNamedAfterTheStoreWithAutoVacuum) {
    Store s(Engine::Sqlite);
    ASSERT_EQ(1, s.Open(dir_.Path(), "favourites", 0));
    ASSERT_EQ(1, s.Set("k", "v"));
    EXPECT_EQ(1, s->Flush());
    std::string sql;
    int autoVacuum = -1;
    InspectDatabase(dir_.File("favourites.sdb"), sql, autoVacuum);
    EXPECT_EQ("CREATE TABLE favourites ( key varchar(64) PRIMARY KEY, value blob )", sql);
    EXPECT_EQ(1, autoVacuum);
    EXPECT_EQ(FileSize(dir_.File("favourites.sdb")), s->GetLength());
}

TEST_F(SqliteStorageTest, TheMemoryFrontNeverDisagreesWithTheTable) {
    for (int memCount : {0, 20}) {
        TempDir dir("sqlite");
        Store s(Engine::Sqlite);
        ASSERT_EQ(1, s.Open(dir.Path(), "front", memCount));
        ASSERT_EQ(1, s.Set("k", "old"));
        EXPECT_EQ(0, s.Set("k", "new")) << memCount << ": the table holds k";
        EXPECT_EQ("old", s.Get("k")) << memCount;
        ASSERT_EQ(1, s->Close());
        ASSERT_EQ(1, s->Open());
        EXPECT_EQ("old", s.Get("k")) << memCount;

        // After Delete the table is gone until Clear or a new Open.
        EXPECT_EQ(1, s->Delete()) << memCount;
        EXPECT_EQ(0, s.Set("k", "v")) << memCount;
        EXPECT_EQ("<miss>", s.Get("k")) << memCount;
        EXPECT_EQ(1, s->Clear()) << memCount;
        EXPECT_EQ(1, s.Set("k", "after clear")) << memCount;
        EXPECT_EQ(1, s->Delete()) << memCount;
        EXPECT_EQ(0, s.Set("k", "v")) << memCount;
        ASSERT_EQ(1, s->Open()) << memCount;
        EXPECT_EQ(1, s.Set("k", "reopened")) << memCount;
        EXPECT_EQ("reopened", s.Get("k")) << memCount;
    }
}

TEST_F(SqliteStorageTest, AFileThatIsNotADatabaseFailsTheOpenAndStaysAsItWas) {
    std::vector<uint8_t> junk(3000);
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 13 + 5);
    WriteAll(dir_.File("junk.sdb"), junk);
    Store s(Engine::Sqlite);
    EXPECT_EQ(0, s.Open(dir_.Path(), "junk", 0));
    EXPECT_EQ(0, s.Set("k", "v"));
    EXPECT_EQ(junk, ReadAll(dir_.File("junk.sdb")));
}

TEST_F(SqliteStorageTest, ManyWritesCommitAndPersist) {
    Store s(Engine::Sqlite);
    ASSERT_EQ(1, s.Open(dir_.Path(), "many", 0));
    for (int i = 0; i < 60; ++i) ASSERT_EQ(1, s.Set(std::to_string(i).c_str(), std::string(i + 1, 'x'))) << i;
    // A read after more than 40 pending writes commits them.
    EXPECT_EQ(std::string(1, 'x'), s.Get("0"));
    for (int i = 60; i < 70; ++i) ASSERT_EQ(1, s.Set(std::to_string(i).c_str(), "y"));
    ASSERT_EQ(1, s->Close());
    ASSERT_EQ(1, s->Open());
    EXPECT_EQ(70u, s.All().size());
    EXPECT_EQ(std::string(60, 'x'), s.Get("59"));
}

class FileStorageTest : public DataStorageTest {};

TEST_F(FileStorageTest, TheStoreKeepsItsValuesInTheBlockFilesAndDeleteRemovesThem) {
    Store s(Engine::File);
    ASSERT_EQ(1, s.Open(dir_.Path(), "tiles", 2, 8, 1 << 20));
    ASSERT_EQ(1, s.Set("a", std::string(3000, 'a')));
    ASSERT_EQ(1, s.Set("b", "b"));
    ASSERT_EQ(1, s.Set("c", "c"));
    EXPECT_EQ(5 * 2048, s->GetLength());
    EXPECT_EQ(std::string(3000, 'a'), s.Get("a")) << "filled from the files";
    EXPECT_EQ(1, s->Delete());
    EXPECT_EQ(-1, FileSize(dir_.File("tiles.idx")));
    EXPECT_EQ(-1, FileSize(dir_.File("tiles.dat")));
    EXPECT_EQ(0, s.Set("d", "d")) << "closed by Delete";
}

TEST_F(FileStorageTest, DeleteRemovesOnlyTheFilesOfTheCurrentOpen) {
    Store s(Engine::File);
    ASSERT_EQ(1, s.Open(dir_.Path(), "kept"));
    ASSERT_EQ(1, s.Set("a", "1"));
    // Reopened in memory, or failing to reopen, the store owns no files.
    ASSERT_EQ(1, s.Open("", "kept", 10));
    EXPECT_EQ(0, s->Delete());
    ASSERT_EQ(0, s.Open(dir_.Path(), "kept", 20, 100, 1 << 20, "lru"));
    EXPECT_EQ(0, s->Delete());
    EXPECT_GT(FileSize(dir_.File("kept.dat")), 0);
    ASSERT_EQ(1, s.Open(dir_.Path(), "kept"));
    EXPECT_EQ("1", s.Get("a"));
}

TEST_F(FileStorageTest, TheFactoryAndTheComponentServeOnlyTheStorageInterfaces) {
    int sentinel = 0;
    void* out = &sentinel;
    EXPECT_EQ(V_E_NOTIMPL, IVDataStorageFactory::CreateInstance(S("tamsu_base_datastorage_engine"), &out));
    EXPECT_EQ(&sentinel, out);
    EXPECT_EQ(V_E_NOTIMPL, IVDataStorageFactory::CreateInstance(S(VI_DATASTORAGE_FILE_IID), nullptr));
    Store s(Engine::File);
    EXPECT_EQ(V_E_NOTIMPL, s->QueryInterface(S(VI_DATASTORAGE_SQLITE_IID), &out));
    EXPECT_EQ(&sentinel, out);
    ASSERT_EQ(V_S_OK, s->QueryInterface(S(VI_DATASTORAGE_FILE_IID), &out));
    EXPECT_EQ(1, static_cast<IVDataStorageInterface*>(out)->Release());
}

// The store driven through every failing allocation, with and without its
// memory front: a failed write or removal answers 0 and leaves, once the store
// is reopened, the old value or nothing, never part of a value; the other
// keys keep theirs, and a failed read hands out nothing.
struct SweepCase {
    Engine engine;
    int memCount;
};

class DataStorageAllocFault : public ::testing::TestWithParam<SweepCase> {
protected:
    void SetUp() override { ASSERT_TRUE(vitest::RegisterEngineComponents()); }
    void TearDown() override { CVComServer::UnitComServer(); }

    std::unique_ptr<Store> OpenStore() {
        auto s = std::make_unique<Store>(GetParam().engine);
        EXPECT_EQ(1, s->Open(dir_.Path(), "sweep", GetParam().memCount));
        return s;
    }
    // What a reopened store holds under key.
    std::string Reopened(const char* key) {
        std::unique_ptr<Store> s = OpenStore();
        return s->Get(key);
    }

    TempDir dir_{"storage-sweep"};
    const std::string kept_ = std::string(300, 'k');
    const std::string value_ = std::string(700, 'v') + "end";
};

TEST_P(DataStorageAllocFault, SetKey) {
    ASSERT_EQ(1, OpenStore()->Set("kept", kept_));
    std::unique_ptr<Store> s;
    bool ok = false;
    vitest::AllocFaultSweep sweep;
    sweep.name = "set";
    // The sqlite store's memory front is a copy: when it cannot take the
    // value, the table still holds it and the write stands.
    sweep.mayRecover = true;
    sweep.setup = [&] {
        s = OpenStore();
        s->Remove("new");
    };
    sweep.run = [&] { return ok = s->Set("new", value_) == 1; };
    sweep.verify = [&](bool) {
        EXPECT_EQ(ok ? value_ : "<miss>", s->Get("new")) << "before the reopen";
        s.reset();
        EXPECT_EQ(ok ? value_ : "<miss>", Reopened("new"));
        EXPECT_EQ(kept_, Reopened("kept"));
    };
    sweep.teardown = [&] { s.reset(); };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

TEST_P(DataStorageAllocFault, GetKey) {
    {
        std::unique_ptr<Store> w = OpenStore();
        ASSERT_EQ(1, w->Set("kept", kept_));
        ASSERT_EQ(1, w->Set("read", value_));
    }
    std::unique_ptr<Store> s;
    char* data = nullptr;
    int length = 0;
    bool ok = false;
    vitest::AllocFaultSweep sweep;
    sweep.name = "get";
    // A read from the files or the table that the memory front cannot keep
    // a copy of still answers.
    sweep.mayRecover = true;
    sweep.setup = [&] {
        s = OpenStore();
        data = reinterpret_cast<char*>(&length);
        length = -7;
    };
    sweep.run = [&] {
        CVString k = S("read");
        return ok = (*s)->GetKey(k, data, length) == 1;
    };
    sweep.verify = [&](bool) {
        if (!ok) {
            EXPECT_EQ(nullptr, data);
            data = nullptr;
        } else {
            ASSERT_NE(nullptr, data);
            EXPECT_EQ(value_, std::string(data, static_cast<size_t>(length)));
        }
        s.reset();
        EXPECT_EQ(value_, Reopened("read"));
        EXPECT_EQ(kept_, Reopened("kept"));
    };
    sweep.teardown = [&] {
        _tamsu_vi::CVMem::Deallocate(data);
        data = nullptr;
        s.reset();
    };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

TEST_P(DataStorageAllocFault, Remove) {
    ASSERT_EQ(1, OpenStore()->Set("kept", kept_));
    std::unique_ptr<Store> s;
    bool ok = false;
    vitest::AllocFaultSweep sweep;
    sweep.name = "remove";
    // The file store drops the key from its index first; blocks it cannot
    // put on the free list then stay unused, but the key is gone.
    sweep.mayRecover = true;
    sweep.setup = [&] {
        s = OpenStore();
        if (s->Get("gone") == "<miss>") {
            EXPECT_EQ(1, s->Set("gone", value_));
        }
    };
    sweep.run = [&] { return ok = s->Remove("gone") == 1; };
    sweep.verify = [&](bool) {
        EXPECT_EQ(ok ? "<miss>" : value_, s->Get("gone")) << "before the reopen";
        s.reset();
        EXPECT_EQ(ok ? "<miss>" : value_, Reopened("gone"));
        EXPECT_EQ(kept_, Reopened("kept"));
    };
    sweep.teardown = [&] { s.reset(); };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

// Opening a store that holds values reads its index (file engine) or its
// table: out of memory the open fails or the store reads whole, and the
// files stay as they were for the next open.
TEST_P(DataStorageAllocFault, Reopen) {
    {
        std::unique_ptr<Store> w = OpenStore();
        ASSERT_EQ(1, w->Set("kept", kept_));
        ASSERT_EQ(1, w->Set("other", value_));
    }
    std::unique_ptr<Store> s;
    const CVString path = S(dir_.Path()), name = S("sweep"), policy = S("fifo");
    bool ok = false;
    vitest::AllocFaultSweep sweep;
    sweep.name = "open";
    sweep.setup = [&] { s = std::make_unique<Store>(GetParam().engine); };
    sweep.run = [&] { return ok = (*s)->Open(path, name, policy, GetParam().memCount, 100, 1 << 20) == 1; };
    sweep.verify = [&](bool) {
        if (ok) {
            EXPECT_EQ(kept_, s->Get("kept"));
            EXPECT_EQ(value_, s->Get("other"));
        }
        s.reset();
        EXPECT_EQ(kept_, Reopened("kept"));
        EXPECT_EQ(value_, Reopened("other"));
    };
    sweep.teardown = [&] { s.reset(); };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

// The file store kept open across a failed allocation: once memory is back,
// the same object must still work. A failed set, read or removal leaves every
// earlier value readable and the next set storing; a success really stored
// (or removed) its key; and a reopened store holds everything that was
// reported stored. The cases cover a value of one block and one of three,
// with and without room in the memory front, and a cold read from the files.
struct LiveSweepCase {
    const char* name;
    enum Op { Set, Get, Remove } op;
    int memCount;
    size_t length;       // of the value set or read
    bool empty = false;  // no earlier keys
    // Entries the files hold: below 100 the table is filled up, so that a
    // new value evicts the least recent, "a".
    int fileCount = 100;
};

class FileStorageLiveAllocFault : public ::testing::TestWithParam<LiveSweepCase> {
protected:
    void SetUp() override { ASSERT_TRUE(vitest::RegisterEngineComponents()); }
    void TearDown() override { CVComServer::UnitComServer(); }

    std::unique_ptr<Store> OpenStore() {
        auto s = std::make_unique<Store>(Engine::File);
        EXPECT_EQ(1, s->Open(dir_.Path(), "live", GetParam().memCount, GetParam().fileCount));
        return s;
    }
    // Every key the store must hold, with its value, read through s.
    void ExpectHolds(Store& s, const std::map<std::string, std::string>& values, const char* when) {
        for (const auto& kv : values) EXPECT_EQ(kv.second, s.Get(kv.first.c_str())) << kv.first << " " << when;
    }

    TempDir dir_{"storage-live"};
};

TEST_P(FileStorageLiveAllocFault, AFailureLeavesTheStoreWorkingAndASuccessStored) {
    const LiveSweepCase& c = GetParam();
    const std::string value = std::string(c.length - 3, 'v') + "end";
    std::unique_ptr<Store> s;
    std::map<std::string, std::string> before;
    bool ok = false;
    vitest::AllocFaultSweep sweep;
    sweep.name = c.name;
    // A read that memory cannot keep a copy of still answers; a removal
    // drops its key even when the freed blocks cannot all be listed.
    sweep.mayRecover = c.op != LiveSweepCase::Set;
    sweep.setup = [&] {
        s.reset();
        std::remove(dir_.File("live.idx").c_str());
        std::remove(dir_.File("live.dat").c_str());
        s = OpenStore();
        before.clear();
        if (!c.empty) before = {{"a", std::string(4500, 'a')}, {"b", std::string(2500, 'b')}, {"c", "c"}};
        if (c.op != LiveSweepCase::Set) before["target"] = value;
        for (const auto& kv : before) ASSERT_EQ(1, s->Set(kv.first.c_str(), kv.second));
        // Freed blocks waiting on the free list, which a removal then grows.
        if (!c.empty) {
            ASSERT_EQ(1, s->Set("hole", std::string(4500, 'h')));
            ASSERT_EQ(1, s->Remove("hole"));
        }
        // A full table: the next new value evicts "a", the least recent.
        if (c.fileCount < 100) {
            before["d"] = "d";
            ASSERT_EQ(1, s->Set("d", "d"));
        }
        // A cold store: the read comes from the files.
        if (c.op == LiveSweepCase::Get) {
            s.reset();
            s = OpenStore();
        }
    };
    char* data = nullptr;
    // The key of the read is made before the hook is armed.
    CVString key = S("target");
    sweep.run = [&] {
        int length = 0;
        switch (c.op) {
            case LiveSweepCase::Set:
                return ok = s->Set("target", value) == 1;
            case LiveSweepCase::Get:
                ok = (*s)->GetKey(key, data, length) == 1;
                if (ok) {
                    EXPECT_EQ(value, std::string(data, static_cast<size_t>(length)));
                }
                return ok;
            case LiveSweepCase::Remove:
                return ok = s->Remove("target") == 1;
        }
        return false;
    };
    sweep.verify = [&](bool) {
        _tamsu_vi::CVMem::Deallocate(data);
        data = nullptr;
        std::map<std::string, std::string> after = before;
        if (c.op == LiveSweepCase::Set && ok) after["target"] = value;
        if (c.op == LiveSweepCase::Remove && ok) after.erase("target");
        // A full table made room for the new value, and only for it.
        const bool full = c.fileCount < 100;
        if (full && c.op == LiveSweepCase::Set && ok) after.erase("a");
        ExpectHolds(*s, after, "in the same store");
        if (after.count("target") == 0) {
            EXPECT_EQ("<miss>", s->Get("target"));
        }
        const std::string next(1000, 'n');
        EXPECT_EQ(1, s->Set("next", next)) << "a set once memory is back";
        EXPECT_EQ(next, s->Get("next"));
        // The index is written back when the store closes.
        s.reset();
        s = OpenStore();
        after["next"] = next;
        if (!full) {
            ExpectHolds(*s, after, "after the reopen");
            if (after.count("target") == 0) {
                EXPECT_EQ("<miss>", s->Get("target"));
            }
            return;
        }
        // "next" evicted one more: what is left reads whole, and the table
        // is full again.
        EXPECT_EQ(next, s->Get("next"));
        EXPECT_EQ(static_cast<size_t>(c.fileCount), s->All().size());
        for (const auto& kv : after) {
            std::string got = s->Get(kv.first.c_str());
            if (got != "<miss>") {
                EXPECT_EQ(kv.second, got) << kv.first;
            }
        }
    };
    sweep.teardown = [&] { s.reset(); };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileStorageLiveAllocFault,
                         ::testing::Values(LiveSweepCase{"set_small", LiveSweepCase::Set, 20, 700},
                                           LiveSweepCase{"set_large_mem0", LiveSweepCase::Set, 0, 5000},
                                           LiveSweepCase{"set_large", LiveSweepCase::Set, 20, 5000},
                                           LiveSweepCase{"set_evicting", LiveSweepCase::Set, 0, 700, false, 4},
                                           LiveSweepCase{"set_evicting_mem20", LiveSweepCase::Set, 20, 700, false, 4},
                                           LiveSweepCase{"set_into_empty", LiveSweepCase::Set, 20, 700, true},
                                           LiveSweepCase{"set_into_empty_mem0", LiveSweepCase::Set, 0, 700, true},
                                           LiveSweepCase{"get_mem0", LiveSweepCase::Get, 0, 5000},
                                           LiveSweepCase{"get", LiveSweepCase::Get, 20, 700},
                                           LiveSweepCase{"remove_mem0", LiveSweepCase::Remove, 0, 5000},
                                           LiveSweepCase{"remove_full_mem0", LiveSweepCase::Remove, 0, 5000, false, 5},
                                           LiveSweepCase{"remove", LiveSweepCase::Remove, 20, 700}),
                         [](const ::testing::TestParamInfo<LiveSweepCase>& i) { return std::string(i.param.name); });

INSTANTIATE_TEST_SUITE_P(Engines, DataStorageAllocFault,
                         ::testing::Values(SweepCase{Engine::File, 0}, SweepCase{Engine::File, 20},
                                           SweepCase{Engine::Sqlite, 0}, SweepCase{Engine::Sqlite, 20}),
                         [](const ::testing::TestParamInfo<SweepCase>& i) {
                             return std::string(Name(i.param.engine)) + "_mem" + std::to_string(i.param.memCount);
                         });

}  // namespace
