// The usage log's record store against files written and read by the tests
// from the file table: the working file across restarts, heads, records,
// batch files and their signed names, store files, the old log, damaged
// files, and failing allocations.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AllocFaultSweep.h"
#include "UsageLogTestSupport.h"
#include "userdatacollect/UDCDataManager.h"
#include "vos/VTime.h"

namespace {

using namespace udctest;
using _tamsu_app::CUDCDataManager;
using _tamsu_vi::CVArray;
namespace ul = vitest::usagelog;

// The success result of ul::ReadFile is dropped, so a caller that must tell a missing file from an
// empty one checks Exists first, as the sweep's verify does before reading the working file.
std::string Read(const std::string& path) {
    std::string bytes;
    ul::ReadFile(path, bytes);
    return bytes;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Code page 0 texts need the conversion tables.
class CodePageTables : public ::testing::Environment {
public:
    void SetUp() override { _tamsu_vi::CVCMMap::GlobalInit(); }
};
// Registering through a namespace-scope constant makes gtest run SetUp once before the first test
// of the binary; gtest owns the environment afterwards, so it is never deleted here.
const ::testing::Environment* const kTables = ::testing::AddGlobalTestEnvironment(new CodePageTables);

// The batch a working file holds.
CVBundle WorkingBatch(const std::string& path) {
    std::u16string json;
    bool md5 = false;
    CVBundle b;
    // Only a file the reader accepts and reports with the md5 flag set is parsed; any other file
    // gives an empty bundle, so Acts on it yields "" and the test fails on the comparison rather
    // than here.
    if (ul::ReadWorkingFile(Read(path), json, md5) && md5) Parse(json, b);
    return b;
}

// The batch a batch file holds (code page 0 JSON).
CVBundle BatchOfFile(const std::string& path) {
    std::string raw;
    CVBundle b;
    // If inflating fails the bundle stays empty; the inflated bytes are code page 0 text and are
    // widened before parsing.
    if (ul::Unzlib(Read(path), raw)) b.InitWithString(FromCodePage0(raw));
    return b;
}

std::string HeadValue(const CVBundle& batch, const char* key) {
    CVBundle* head = batch.GetBundle(CVString("head"));
    CVString* v = head != nullptr ? head->GetString(CVString(key)) : nullptr;
    return v != nullptr ? Narrow(*v) : "<none>";
}

TEST(UsageLogFilesTest, TheWorkingFileCarriesABatchAcrossRestarts) {
    // Same version: the stored records stay under the new head.
    {
        TempDir dir;
        CVBundle old = Head("1");
        // The stored head has pd "old" while the new head has "pd-value", so the check on pd below
        // proves the saved batch took the new head and kept only the stored records.
        old.SetString(CVString("pd"), CVString("old"));
        ASSERT_TRUE(ul::WriteFile(dir / "crashlog", ul::WorkingFile(Json(Batch(old, {"a", "b"})))));
        CUDCDataManager store;
        CVBundle head = Head("1");
        ASSERT_EQ(1, store.Create(V(dir / "crashlog"), head));
        store.Save();
        CVBundle saved = WorkingBatch(dir / "crashlog");
        EXPECT_EQ("a,b", Acts(saved));
        EXPECT_EQ("pd-value", HeadValue(saved, "pd"));
        // Equal sv values mean no batch file is split off.
        EXPECT_TRUE(ul::ListFiles(dir.path(), ".dat").empty());
    }
    // Another version: the old batch leaves as one batch file with its head.
    {
        TempDir dir;
        ASSERT_TRUE(ul::WriteFile(dir / "crashlog", ul::WorkingFile(Json(Batch(Head("1"), {"a", "b"})))));
        CUDCDataManager store;
        CVBundle head = Head("2");
        // The stored batch has sv "1" and the new head sv "2", so Create itself writes the old
        // records out as a .dat file before any Save.
        ASSERT_EQ(1, store.Create(V(dir / "crashlog"), head));
        std::vector<std::string> dats = ul::ListFiles(dir.path(), ".dat");
        ASSERT_EQ(1u, dats.size());
        CVBundle old = BatchOfFile(dir / dats[0]);
        EXPECT_EQ("a,b", Acts(old));
        EXPECT_EQ("1", HeadValue(old, "sv"));
        // Once its batch sits in the .dat file the working file is gone; the following Save
        // recreates it with zero bytes because the batch holds only the head and no records.
        EXPECT_FALSE(Exists(dir / "crashlog"));
        store.Save();
        EXPECT_EQ(0u, Read(dir / "crashlog").size()) << "a batch with only the new head saves empty";
    }
    // 36 bytes are an empty batch; a missing file is made.
    for (bool missing : {false, true}) {
        TempDir dir;
        if (!missing) {
            // 32 filler bytes followed by a 4-byte length word of zero; byte 32 is where the
            // length word starts, as the damaged-file test also relies on.
            ASSERT_TRUE(ul::WriteFile(dir / "crashlog", std::string(32, 'a') + std::string(4, '\0')));
        }
        CUDCDataManager store;
        CVBundle head = Head("1");
        ASSERT_EQ(1, store.Create(V(dir / "crashlog"), head)) << missing;
        EXPECT_TRUE(Exists(dir / "crashlog"));
        CVBundle expected;
        expected.SetBundle(CVString("head"), head);
        // GetDataSize is compared with the serialized length of {"head": head}, so the store
        // counts the characters of its batch JSON, not file bytes.
        EXPECT_EQ(static_cast<int>(Json(expected).size()), store.GetDataSize());
    }
}

TEST(UsageLogFilesTest, HeadsNeedEveryKeyAndAChannel) {
    struct Case {
        const char* what;
        const char* drop;
        const char* channel;
        bool valid;
    } cases[] = {
        {"complete", nullptr, "ch1", true},    {"no channel", nullptr, nullptr, false},
        {"empty channel", nullptr, "", false}, {"no mb", "mb", "ch1", false},
        {"no sv", "sv", "ch1", false},
    };
    for (const Case& c : cases) {
        // Passing nullptr as channel omits the "channel" key entirely, which differs from the
        // empty-channel case.
        CVBundle head = Head("1", c.channel);
        if (c.drop != nullptr) head.Remove(CVString(c.drop));
        EXPECT_EQ(c.valid, CUDCDataManager::IsHeadInfoValid(head)) << c.what;
        // IsHeadInfoValid rewrites a valid head in place: "channel" is removed and its value is
        // stored under "ch".
        if (c.valid) {
            EXPECT_FALSE(head.ContainsKey(CVString("channel")));
            ASSERT_NE(nullptr, head.GetString(CVString("ch")));
            EXPECT_EQ("ch1", Narrow(*head.GetString(CVString("ch"))));
        }
    }
    TempDir dir;
    CUDCDataManager store;
    CVBundle bad = Head("1", nullptr);
    // Create refuses a head without a channel even with a usable path, and with an empty path it
    // refuses a valid head.
    EXPECT_EQ(0, store.Create(V(dir / "crashlog"), bad));
    CVBundle good = Head("1");
    EXPECT_EQ(0, store.Create(CVString(), good));
}

TEST(UsageLogFilesTest, RecordsAreStampedAndSavedAsTheReaderReadsThem) {
    TempDir dir;
    CUDCDataManager store;
    // Nothing is stored before Create; the log count of 2 below proves this record never arrives.
    store.AppendRecord(CVString("early"), nullptr);  // before Create: dropped
    CVBundle head = Head("1");
    ASSERT_EQ(1, store.Create(V(dir / "crashlog"), head));
    // Size of the batch holding only the head, the baseline for showing the empty action adds
    // nothing.
    int empty = store.GetDataSize();
    store.AppendRecord(CVString(), nullptr);  // no action: dropped
    EXPECT_EQ(empty, store.GetDataSize());
    // before and after bracket the two appends in whole seconds, so the stamped "tm" must fall
    // inside [before, after].
    unsigned long before = _tamsu_vi::V_GetTimeSecs();
    CVBundle details;
    // An "lt" given in the details is kept (record 0 saves 5), while a record without details gets
    // 1, as record 1 shows.
    details.SetInt(CVString("lt"), 5);
    details.SetString(CVString("x"), CVString("y"));
    store.AppendRecord(V(u"\u641c\u7d22"), &details);
    store.AppendRecord(CVString("plain"), nullptr);
    unsigned long after = _tamsu_vi::V_GetTimeSecs();
    EXPECT_GT(store.GetDataSize(), empty);
    store.Save();
    std::u16string json;
    bool md5 = false;
    // The store's Save writes the form for which the reader reports the md5 flag as set.
    ASSERT_TRUE(ul::ReadWorkingFile(Read(dir / "crashlog"), json, md5));
    EXPECT_TRUE(md5);
    CVBundle saved;
    ASSERT_TRUE(Parse(json, saved));
    CVArray<CVBundle>* log = saved.GetBundleArray(CVString("log"));
    ASSERT_NE(nullptr, log);
    ASSERT_EQ(2, log->GetSize());
    EXPECT_EQ(u"\u641c\u7d22", U(*(*log)[0].GetString(CVString("act"))));
    EXPECT_EQ(5, (*log)[0].GetInt(CVString("lt")));
    EXPECT_EQ("y", Narrow(*(*log)[0].GetString(CVString("x"))));
    EXPECT_EQ(1, (*log)[1].GetInt(CVString("lt")));
    double tm = (*log)[1].GetDouble(CVString("tm"));
    EXPECT_GE(tm, static_cast<double>(before));
    EXPECT_LE(tm, static_cast<double>(after));
    // The head's "channel" was saved as "ch" by the validity check Create runs.
    EXPECT_EQ("ch1", HeadValue(saved, "ch"));
}

TEST(UsageLogFilesTest, SignaturesMatchTheIndependentScript) {
    // Answers of tools/services/reference.py.
    struct Case {
        std::string bytes;
        unsigned int tick;
        const char* name;
    } cases[] = {
        {"usage log", 0, "fqos_VKcgb5FZUdPe9OuHquGPtRPCjsffA1e3qWioj5gQ"},
        {"usage log", 65, "pYaDv+8MSV43lb=yPFpe5l+_uRYIZqlvph3R_HzaYg44M"},
        {"usage log", 1234567, "IJr3dvOHbxIV2QRcGmEAwOLPvps74N-HIjdvrAZ+LVI-8"},
        {std::string(), 4294967295u, "3qgaQSGJFTLfl+5x5npOYq4_Gh3Uqtab3V0A7Z+zFYagE"},
    };
    // The fourth case signs every byte value 0 through 255 in order, filled in here after the
    // initializer.
    for (int i = 0; i < 256; ++i) cases[3].bytes.push_back(static_cast<char>(i));
    for (const Case& c : cases) {
        CVString out;
        // EncryptCode takes a pointer, a byte count, the output string and the tick; the tick
        // 4294967295 case is the largest unsigned int.
        CUDCDataManager::EncryptCode(c.bytes.data(), static_cast<int>(c.bytes.size()), out, c.tick);
        EXPECT_EQ(c.name, Narrow(out)) << c.tick;
    }
    CVString untouched("kept");
    CUDCDataManager::EncryptCode("x", 0, untouched, 1);
    // A zero byte count leaves the output as it was instead of clearing it.
    EXPECT_EQ("kept", Narrow(untouched));
}

TEST(UsageLogFilesTest, ABatchFileIsNamedByItsSignatureAndHoldsTheBatch) {
    TempDir dir;
    CUDCDataManager store;
    // A fixed tick makes the last character of the file name predictable.
    store.SetTick(1234567);
    CVBundle head = Head("1");
    ASSERT_EQ(1, store.Create(V(dir / "crashlog"), head));
    CVString path("unchanged");
    EXPECT_EQ(1, store.WriteRecordToFile(path));
    // With no records WriteRecordToFile still returns 1 but writes no file and leaves path
    // untouched.
    EXPECT_EQ("unchanged", Narrow(path)) << "no records, no file";
    store.AppendRecord(V(u"\u641c\u7d22"), nullptr);
    store.Save();
    ASSERT_TRUE(Exists(dir / "crashlog"));
    ASSERT_EQ(1, store.WriteRecordToFile(path));
    std::string full = Narrow(path);
    ASSERT_EQ(0u, full.find(dir.path()));
    std::string name = full.substr(dir.path().size());
    // 45 signature characters plus ".dat" make 49.
    ASSERT_EQ(49u, name.size());
    EXPECT_EQ(".dat", name.substr(45));
    for (size_t i = 0; i < 45; ++i) {
        EXPECT_NE(nullptr, std::strchr(CUDCDataManager::kAlphabet, name[i])) << i;
    }
    // The last signature character is kAlphabet at tick modulo 66: 1234567 - 66 * 18705 = 37, so
    // kAlphabet[37].
    EXPECT_EQ(CUDCDataManager::kAlphabet[1234567 % 66], name[44]);
    std::string bytes = Read(full);
    CVString expected;
    // Signing the file's own bytes with the same tick must reproduce the first 45 characters,
    // which ties the name to the content.
    CUDCDataManager::EncryptCode(bytes.data(), static_cast<int>(bytes.size()), expected, 1234567);
    EXPECT_EQ(Narrow(expected), name.substr(0, 45));
    CVBundle batch = BatchOfFile(full);
    CVArray<CVBundle>* log = batch.GetBundleArray(CVString("log"));
    ASSERT_NE(nullptr, log);
    ASSERT_EQ(1, log->GetSize());
    EXPECT_EQ(u"\u641c\u7d22", U(*(*log)[0].GetString(CVString("act"))));
    EXPECT_EQ("1", HeadValue(batch, "sv"));
    // The records now live only in the batch file; the working file has been removed.
    EXPECT_FALSE(Exists(dir / "crashlog"));
    CVArray<CVString> paths;
    EXPECT_EQ(1, store.GetExistFiles(paths));
    EXPECT_EQ(full, Narrow(paths[0]));
    // The records left the batch: a second write makes nothing.
    CVString again("same");
    EXPECT_EQ(1, store.WriteRecordToFile(again));
    EXPECT_EQ("same", Narrow(again));
    // Reporting result 1 for the file deletes it.
    store.AfterUploadRecord(1, path);
    EXPECT_FALSE(Exists(full));
}

TEST(UsageLogFilesTest, StoreFilesAppendAndAreReadBackOnce) {
    TempDir dir;
    CUDCDataManager store;
    // Tick 777 names the spill file made when no store name is given, as "777.tmp" below shows.
    store.SetTick(777);
    CVBundle head = Head("1");
    ASSERT_EQ(1, store.Create(V(dir / "crashlog"), head));
    CVArray<CVString> first, second, spill;
    first.Add(CVString("one"));
    first.Add(V(u"\u4e8c"));
    second.Add(CVString("three"));
    store.PutRecordsToStore(first, CVString("store"));
    // A second put with the same name appends to store.tmp instead of replacing it, giving three
    // entries.
    store.PutRecordsToStore(second, CVString("store"));
    // damaged starts true so that false afterwards proves the reader cleared it.
    bool damaged = true;
    std::vector<std::string> entries = ul::ReadStoreFile(Read(dir / "store.tmp"), damaged);
    EXPECT_FALSE(damaged);
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ("one", entries[0]);
    EXPECT_EQ(u"\u4e8c", U(FromCodePage0(entries[1])));
    spill.Add(CVString("four"));
    store.PutRecordsToStore(spill, CVString());
    EXPECT_TRUE(Exists(dir / "777.tmp"));
    // Removing the spill file leaves store.tmp as the only .tmp file, so the read-back count is
    // exactly its three entries.
    ASSERT_TRUE(std::filesystem::remove(dir / "777.tmp"));
    CVArray<CVString> back;
    store.GetRecordsFromStore(back);
    ASSERT_EQ(3, back.GetSize());
    EXPECT_EQ("one", Narrow(back[0]));
    EXPECT_EQ(u"\u4e8c", U(back[1]));
    EXPECT_EQ("three", Narrow(back[2]));
    // Reading back deletes the store file, so each entry comes back only once.
    EXPECT_FALSE(Exists(dir / "store.tmp"));

    // An entry that passes the end: those before it come back, nothing past
    // the end is read, and the file goes (it would hide the others).
    std::string cut = ul::StoreFile({"a", "bc"}) + std::string("\xff\x00\x00\x00xyz", 7);
    ASSERT_TRUE(ul::WriteFile(dir / "cut.tmp", cut));
    CVArray<CVString> partial;
    // store.tmp was already consumed above, so cut.tmp is the only store file read here.
    store.GetRecordsFromStore(partial);
    ASSERT_EQ(2, partial.GetSize());
    EXPECT_EQ("bc", Narrow(partial[1]));
    EXPECT_FALSE(Exists(dir / "cut.tmp"));
}

TEST(UsageLogFilesTest, TheOldLogBecomesABatchFile) {
    struct Case {
        const char* what;
        std::string bytes;
        bool batch;       // a batch file is made
        bool oldRemains;  // "udclog" is still there
    } cases[] = {
        {"good", ul::OldLog(Json(Batch(Head("1"), {"a"}))), true, false},
        {"empty", std::string(), false, false},
        {"not json", ul::OldLog(u"{\"head\":"), false, true},
        {"odd bytes", ul::OldLog(Json(Batch(Head("1"), {"a"}))) + "x", false, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ASSERT_TRUE(ul::WriteFile(dir / "udclog", c.bytes));
        // The current batch's working file is not the old log's to delete.
        std::string working = ul::WorkingFile(Json(Batch(Head("1"), {"kept"})));
        ASSERT_TRUE(ul::WriteFile(dir / "crashlog", working));
        CUDCDataManager store;
        // ConvertOldFiles runs on a store that was never created.
        store.ConvertOldFiles(V(dir / "udclog"));
        std::vector<std::string> dats = ul::ListFiles(dir.path(), ".dat");
        EXPECT_EQ(c.batch ? 1u : 0u, dats.size()) << c.what;
        if (c.batch && !dats.empty()) {
            EXPECT_EQ("a", Acts(BatchOfFile(dir / dats[0])));
        }
        // An empty old log produces no batch yet is still removed; unparsable or trailing-byte
        // logs stay in place.
        EXPECT_EQ(c.oldRemains, Exists(dir / "udclog")) << c.what;
        EXPECT_EQ(working, Read(dir / "crashlog")) << c.what;
    }
}

TEST(UsageLogFilesTest, DamagedWorkingFilesAreRefusedAndLeftAsTheyWere) {
    std::u16string json = Json(Batch(Head("1"), {"a"}));
    std::string good = ul::WorkingFile(json);
    // Dropping the last 6 bytes cuts the zlib stream short.
    std::string cutStream = good.substr(0, good.size() - 6);
    std::string oddText = ul::WorkingFile(json + u"x");
    oddText[32] = static_cast<char>(oddText[32] + 1);  // the length word says an odd byte count
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"length 0xFFFFFFFF", ul::WorkingFileWithLength(json, 0xFFFFFFFFu)},
        {"length beyond what zlib can make", ul::WorkingFileWithLength(json, 0x7FFFFFF0u)},
        {"length not the inflated size", ul::WorkingFileWithLength(json, static_cast<uint32_t>(json.size() * 2 - 2))},
        {"cut zlib stream", cutStream},
        {"odd byte count", oddText},
        {"not json", ul::WorkingFile(u"{\"head\":[")},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ASSERT_TRUE(ul::WriteFile(dir / "crashlog", c.bytes));
        CUDCDataManager store;
        CVBundle head = Head("1");
        EXPECT_EQ(0, store.Create(V(dir / "crashlog"), head)) << c.what;
        // A refused file is not rewritten or removed; its bytes compare equal to what was written.
        EXPECT_EQ(c.bytes, Read(dir / "crashlog")) << c.what;
    }
}

TEST(UsageLogFilesTest, SweepAllocationFailures) {
    // Opening a stored batch, adding a record, closing the batch and saving
    // under failing allocations: nothing stored is lost. Every record ends
    // in the working file or in a batch file.
    TempDir dir;
    // Held by pointer so setup can build a fresh store for each pass and verify can destroy it.
    std::unique_ptr<CUDCDataManager> store;
    int created = 0;
    CVBundle head;
    vitest::AllocFaultSweep sweep;
    sweep.name = "usage-log store";
    sweep.mayRecover = true;
    sweep.setup = [&] {
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        // Each pass starts from a clean directory whose working file holds one record, "old".
        ul::WriteFile(dir / "crashlog", ul::WorkingFile(Json(Batch(Head("1"), {"old"}))));
        store = std::make_unique<CUDCDataManager>();
        store->SetTick(5);
        created = 0;
        head = Head("1");
    };
    sweep.run = [&] {
        created = store->Create(V(dir / "crashlog"), head);
        // The pass stops at the first failed step and reports false.
        if (!created) return false;
        store->AppendRecord(CVString("new"), nullptr);
        CVString path;
        if (!store->WriteRecordToFile(path)) return false;
        store->Save();
        return true;
    };
    sweep.verify = [&](bool) {
        store.reset();  // saves
        std::string acts;
        // Acts from every batch file and from a non-empty working file are gathered so "old" may
        // be found in either place.
        for (const std::string& d : ul::ListFiles(dir.path(), ".dat")) acts += Acts(BatchOfFile(dir / d)) + ";";
        if (Exists(dir / "crashlog") && !Read(dir / "crashlog").empty()) acts += Acts(WorkingBatch(dir / "crashlog"));
        // On failure the message lists each file with its size.
        EXPECT_NE(std::string::npos, acts.find("old")) << acts << " files: " << [&] {
            std::string s;
            for (auto& e : std::filesystem::directory_iterator(dir.path()))
                s += e.path().filename().string() + "(" + std::to_string(e.file_size()) + ") ";
            return s;
        }();
        // No file with the .part suffix may remain after any pass.
        EXPECT_TRUE(ul::ListFiles(dir.path(), ".part").empty());
    };
    sweep.teardown = [&] { store.reset(); };
    vitest::SweepAllocationFailures(sweep);
}

}  // namespace
