// The offline storage frame over city files written by the tests' offline
// writer: tiles of both record versions, packed and plain, read back; the
// empty and absent entries; the file kept open, refused or dropped; the
// warm index; the "flaxsave" sum; and tiles written back by Update.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DataTestSupport.h"
#include "MapDataWriter.h"
#include "OfflineCityWriter.h"
#include "OfflineFrameSupport.h"
#include "core/VSysConfigInterface.h"
#include "data/BVDBEntiy.h"
#include "data/BVDEDataCfg.h"
#include "data/BVMDFrame.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
using datatest::FileExists;
using datatest::FreshDir;
using datatest::ReadFile;
using datatest::S;
using datatest::WriteFile;
using offlinetest::kBottom;
using offlinetest::kLeft;
using offlinetest::kTile;
using offlinetest::TileRect;
using offlinetest::TinyTile;
namespace md = vitest::mapdata;

// Copies the written bytes into a string, the form that WriteFile, ReadFile and the byte
// comparisons below take.
std::string Str(const md::Bytes& b) { return std::string(b.begin(), b.end()); }

// Reads the little int32 at offset in host byte order; memcpy keeps an unaligned offset legal, and
// the caller keeps offset + 4 within the string.
int32_t At(const std::string& file, size_t offset) {
    int32_t v;
    std::memcpy(&v, file.data() + offset, 4);
    return v;
}

// Records the served-bytes key; starts from a stored sum of 5.
class RecordingSysConfig : public IVSysConfigInterface {
public:
    // Registers this object through s_pInstance for as long as it lives, and the destructor clears
    // it again, so a frame made in between reads and writes its sum here.
    RecordingSysConfig() { s_pInstance.store(this); }
    ~RecordingSysConfig() { s_pInstance.store(nullptr); }
    // Only "flaxsave" is answered, always with 5 and a return of 1; any other key returns 0 and
    // leaves value untouched.
    int GetKey(CVString& key, int& value) override {
        if (key != CVString("flaxsave")) return 0;
        value = 5;
        return 1;
    }
    // Each value written under "flaxsave" is appended in call order, so a test can count the
    // writes as well as check their sums.
    int SetKey(CVString& key, unsigned long value) override {
        if (key != CVString("flaxsave")) return 0;
        saved.push_back(value);
        return 1;
    }
    std::vector<unsigned long> saved;
};

// Each test gets a fresh directory, buffer and config; frame_ is rebuilt by every InitFrame, so a
// file rewritten between calls is opened anew.
class OfflineFrameTest : public ::testing::Test {
protected:
    // A 2 x 2 file "c131" of kind's suffix; tile 3 stored empty (entry 0).
    md::Bytes Write(int32_t version, bool packed, const char* suffix = ".dat") {
        // Cleared first because one test calls Write once per version and packing, and tiles_[i]
        // must stay the source of records_[i].
        records_.clear();
        tiles_.clear();
        // Tiles 0 to 2 hold 60, 61 and 62 points, so each record differs in size from the others.
        for (int i = 0; i < 3; ++i) {
            tiles_.push_back(TinyTile(60 + i));
            records_.push_back(md::StoredRecord(version, 40 + i, tiles_.back(), packed));
        }
        // The empty byte string is written as tile 3's record, which the file stores as entry 0.
        records_.push_back(md::Bytes());
        // file_ keeps the exact bytes written, so tests can follow offsets in it with ParcelEntry
        // and compare lengths against the rewritten file.
        file_ = md::OfflineCityFile(version, 131, 9, kLeft, kBottom, kTile, 2, 2, 11, 20, 18, records_);
        WriteFile(dir_ + "c131" + suffix, Str(file_));
        return file_;
    }
    // The kind is set before Init because the kind picks the file suffix; this returns true only
    // when Init answers 1.
    bool InitFrame(int32_t kind = 1, int cache = 16) {
        frame_ = std::make_unique<CBVMDFrame>();
        frame_->SetKind(kind);
        return frame_->Init(S(dir_.c_str()), cache, &buffer_, &cfg_) == 1;
    }
    // The deleter frees through VDelete to match the framework's allocation; a null result gives
    // an empty pointer whose deleter never runs.
    std::unique_ptr<CBVDBEntiy, void (*)(CBVDBEntiy*)> Query(int tile, int flag = 0) {
        CVRect r = TileRect(tile);
        return {frame_->Query(S("c131"), flag, 15, &r), [](CBVDBEntiy* e) { _tamsu_vi::VDelete(e); }};
    }
    // A user record "c131" whose server versions are 77 (map), 78, 79.
    void AddUserRecord() {
        // The user record store is opened on the same directory as the city file, so Update can
        // find city 131 and its server versions.
        ASSERT_EQ(1, cfg_.m_userdat.Init(S(dir_.c_str())));
        CBVDCUserdatRecord r;
        // Local and server ids and file names must both name c131 for the frame to match the
        // record to the file.
        r.m_local.m_nId = r.m_server.m_nId = 131;
        r.m_local.m_strFile = r.m_server.m_strFile = S("c131");
        r.m_server.m_nVersion = 77;
        r.m_server.m_nBakVersion = 78;
        r.m_server.m_nLabVersion = 79;
        // Format 2000 is what lets Update restamp a record; a format 1000 file is refused in the
        // last test.
        r.m_nFormat = 2000;
        ASSERT_EQ(1, cfg_.m_userdat.Add(r));
    }
    std::string OnDisk(const char* suffix = ".dat") { return ReadFile(dir_ + "c131" + suffix); }

    const std::string dir_ = FreshDir("offline-frame");
    CBVDBBuffer buffer_;
    CBVDEDataCfg cfg_;
    std::unique_ptr<CBVMDFrame> frame_;
    std::vector<md::Bytes> tiles_, records_;
    md::Bytes file_;
};

// Every pair of record version and packing is written, reopened and read, so both readers and the
// unpacking step are covered.
TEST_F(OfflineFrameTest, ReadsGeneratedTilesBackAsWritten) {
    for (int32_t version : {1000, 2000}) {
        for (bool packed : {false, true}) {
            Write(version, packed);
            ASSERT_TRUE(InitFrame());
            for (int t = 0; t < 3; ++t) {
                auto e = Query(t);
                ASSERT_NE(nullptr, e) << version << packed << t;
                // A reference entity is read straight from the unpacked tile bytes; Read answers
                // how many bytes it consumed, which must be all of them.
                CBVDBEntiy direct;
                ASSERT_EQ(tiles_[static_cast<size_t>(t)].size(),
                          direct.Read(reinterpret_cast<const char*>(tiles_[static_cast<size_t>(t)].data()),
                                      tiles_[static_cast<size_t>(t)].size(), static_cast<unsigned long>(version)));
                // The layer count and the size of the first object's data deep in the tree must
                // match what the frame served.
                ASSERT_EQ(direct.GetSize(), e->GetSize());
                EXPECT_EQ(direct.GetData()[0]->GetData()[0]->GetData().GetSize(),
                          e->GetData()[0]->GetData()[0]->GetData().GetSize());
                EXPECT_EQ(0, e->m_bEmpty);
                CVRect r = TileRect(t);
                EXPECT_EQ(r.left, e->GetID().m_bound.left);
                EXPECT_EQ(r.top, e->GetID().m_bound.top);
                // A stored, non-empty tile counts as present.
                EXPECT_EQ(1, frame_->IsExisted(S("c131"), 0, 15, &r));
            }
        }
    }
    // A rectangle over two tiles names none.
    CVRect both(kLeft, kBottom + kTile, kLeft + 2 * kTile, kBottom);
    EXPECT_EQ(nullptr, frame_->Query(S("c131"), 0, 15, &both));
}

// An entry of 0 yields an entity flagged empty with no layers, yet IsExisted answers 0 for it.
TEST_F(OfflineFrameTest, EmptyAndAbsentEntries) {
    // Tile 3 has entry 0; a file of 3 tiles leaves tile 3's entry -1.
    Write(2000, true);
    ASSERT_TRUE(InitFrame());
    auto empty = Query(3);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(1, empty->m_bEmpty);
    EXPECT_EQ(0, empty->GetSize());
    CVRect r = TileRect(3);
    EXPECT_EQ(0, frame_->IsExisted(S("c131"), 0, 15, &r));

    // Dropping the last record writes a file of three tiles; the frame is rebuilt so it reads the
    // new file instead of keeping the old one.
    records_.pop_back();
    WriteFile(dir_ + "c131.dat",
              Str(md::OfflineCityFile(2000, 131, 9, kLeft, kBottom, kTile, 2, 2, 11, 20, 18, records_)));
    ASSERT_TRUE(InitFrame());
    EXPECT_EQ(nullptr, Query(3));
    EXPECT_EQ(0, frame_->IsExisted(S("c131"), 0, 15, &r));
    // The shorter file still serves the tiles it holds.
    EXPECT_NE(nullptr, Query(0));
}

TEST_F(OfflineFrameTest, RejectsBadRecordsAndReadsLongOnes) {
    // A packed size equal to the unpacked size; a stored size past the end
    // of the file; a record longer than the chunk a read takes at once.
    md::Bytes tile = TinyTile(60);
    md::Bytes equal = md::StoredRecord(1000, 1, tile, false);
    // Offset 12 is set to the tile's own length to make the packed size equal the unpacked one.
    md::SetU32At(equal, 12, static_cast<uint32_t>(tile.size()));
    md::Bytes past = md::StoredRecord(1000, 1, tile, false);
    // Offset 8 gets 200 << 20, that is 209,715,200 bytes, far past the end of the file.
    md::SetU32At(past, 8, 200u << 20);
    md::Bytes longTile = TinyTile(70000);
    // The 70,000-point tile is written as nine lines of at most 8,000 points, and the assertion
    // makes sure it is larger than one read chunk.
    ASSERT_GT(longTile.size(), kBVMDChunk);
    md::Bytes longRecord = md::StoredRecord(2000, 1, longTile, false);
    records_ = {equal, longRecord, md::StoredRecord(1000, 1, tile, false), past};
    // The long record comes before another so it lies well inside the file.
    WriteFile(dir_ + "c131.dat",
              Str(md::OfflineCityFile(1000, 131, 9, kLeft, kBottom, kTile, 2, 2, 11, 20, 18, records_)));
    ASSERT_TRUE(InitFrame());
    // The record whose two sizes are equal is refused.
    EXPECT_EQ(nullptr, Query(0));
    auto big = Query(1);
    ASSERT_NE(nullptr, big);
    // The long record comes back whole as one layer, read over several chunks.
    EXPECT_EQ(1, big->GetSize());
    EXPECT_NE(nullptr, Query(2));
    // A stored size past the end of the file gives no entity.
    EXPECT_EQ(nullptr, Query(3));
}

TEST_F(OfflineFrameTest, KeepsRefusesOrDropsTheFile) {
    Write(1000, true);
    ASSERT_TRUE(InitFrame());
    // Loading the open file again under another flag answers 1 and leaves the first flag in place.
    EXPECT_EQ(1, frame_->LoadStorage(S("c131"), 1));
    EXPECT_EQ(1, frame_->LoadStorage(S("c131"), 0));
    EXPECT_EQ(1, frame_->GetFlag()) << "another flag reuses the open file";

    // A missing file fails, but its name is still kept as the storage name.
    EXPECT_EQ(0, frame_->LoadStorage(S("c7"), 0));
    EXPECT_TRUE(frame_->GetStorageName() == S("c7"));
    WriteFile(dir_ + "c7.dat", OnDisk());
    // Even after the file is written, the same name keeps failing until another file is loaded in
    // between.
    EXPECT_EQ(0, frame_->LoadStorage(S("c7"), 0)) << "the missing file is not looked for again";
    EXPECT_EQ(1, frame_->LoadStorage(S("c131"), 0));
    EXPECT_EQ(1, frame_->LoadStorage(S("c7"), 0));

    std::string bad = OnDisk();
    // Byte 64 lies in the header; changing it makes the load fail, and the frame closes and
    // forgets its name.
    bad[64] = 'X';
    WriteFile(dir_ + "c8.dat", bad);
    EXPECT_EQ(0, frame_->LoadStorage(S("c8"), 0));
    EXPECT_TRUE(frame_->GetStorageName().IsEmpty()) << "a bad header empties the frame";
    EXPECT_EQ(0, frame_->IsOpened());

    std::string noLayer = OnDisk();
    // Cut to 300 bytes, the file keeps a header but loses what follows it, and the load fails.
    noLayer.resize(300);
    WriteFile(dir_ + "c9.dat", noLayer);
    EXPECT_EQ(0, frame_->LoadStorage(S("c9"), 0));
    EXPECT_TRUE(frame_->GetStorageName().IsEmpty());

    CBVMDFrame unset;
    // Init refuses an empty path, a null buffer and a negative cache size; only the fourth call
    // succeeds.
    EXPECT_EQ(0, unset.Init(CVString(), 1, &buffer_, nullptr));
    EXPECT_EQ(0, unset.Init(S(dir_.c_str()), 1, nullptr, nullptr));
    EXPECT_EQ(0, unset.Init(S(dir_.c_str()), -1, &buffer_, nullptr));
    ASSERT_EQ(1, unset.Init(S(dir_.c_str()), 1, &buffer_, nullptr));
    EXPECT_EQ(0, unset.LoadStorage(S("c131"), 0)) << "no kind, no suffix";
}

TEST_F(OfflineFrameTest, WarmIndexNeedsNoIndexReads) {
    // The writer lays out a file over the 2 x 2 grid whose one layer has the given level count and
    // tier dimensions.
    md::OfflineCityWriter w(1000, 131, 9, offlinetest::kGrid, 11, 20);
    md::OfflineLayer layer;
    layer.levelCount = 10;
    const uint8_t dims[8] = {1, 1, 2, 1, 1, 2, 1, 1};
    std::memcpy(layer.dims, dims, 8);
    w.AddLayer(layer);
    int32_t bound[4];
    // bound receives tile 0's rectangle as left, bottom, right, top, which the CVRect below
    // reorders into left, top, right, bottom.
    w.TileBound(0, kLeft + 1, kBottom + 1, bound);
    // A long record first, so the tile and the index lie far apart in the
    // file and a read of one does not bring the other along.
    w.PutTile(0, kLeft + kTile + 1, kBottom + 1, md::StoredRecord(1000, 1, TinyTile(70000), false));
    // key names tile 0's placement, so its block and parcel offsets can be spoilt after the first
    // query.
    const int key = w.PutTile(0, kLeft + 1, kBottom + 1, md::StoredRecord(1000, 1, TinyTile(60), true));
    md::Bytes file = w.Build();
    for (int cache : {16, 0}) {
        // The unspoilt file is written again on every pass because the pass before spoilt it.
        WriteFile(dir_ + "c131.dat", Str(file));
        ASSERT_TRUE(InitFrame(1, cache));
        CVRect r(bound[0], bound[3], bound[2], bound[1]);
        CBVDBEntiy* first = frame_->Query(S("c131"), 0, 15, &r);
        ASSERT_NE(nullptr, first) << cache;
        _tamsu_vi::VDelete(first);
        std::string spoilt = Str(file);
        // Both offsets are overwritten with 0xFF bytes, so a walk of the index from disk can no
        // longer reach the tile.
        for (size_t at : {w.Placement(key).block, w.Placement(key).parcel}) std::memset(&spoilt[at], 0xFF, 4);
        WriteFile(dir_ + "c131.dat", spoilt);
        CBVDBEntiy* second = frame_->Query(S("c131"), 0, 15, &r);
        // Without a cache every walk reads the index again.
        EXPECT_EQ(cache != 0, second != nullptr) << cache;
        _tamsu_vi::VDelete(second);
    }
}

TEST_F(OfflineFrameTest, SumsServedBytesUnderFlaxsave) {
    Write(2000, true);
    // The config is created before the frame so Init reads the stored sum of 5.
    RecordingSysConfig sys;
    ASSERT_TRUE(InitFrame());
    EXPECT_EQ(5u, frame_->GetServedBytes());
    // The served bytes of tile 0 are its record minus the 48-byte head.
    const uint32_t stored0 = static_cast<uint32_t>(records_[0].size() - 48);
    ASSERT_NE(nullptr, Query(0));
    ASSERT_NE(nullptr, Query(3));  // an empty tile serves nothing
    ASSERT_EQ(1u, sys.saved.size());
    // One query of a non-empty tile writes once: 5 plus tile 0's stored bytes.
    EXPECT_EQ(5u + stored0, sys.saved[0]);
    frame_.reset();
    EXPECT_EQ(1u, sys.saved.size()) << "destruction does not write the sum";
}

TEST_F(OfflineFrameTest, UpdateRewritesInPlaceOrAppends) {
    Write(2000, true);
    AddUserRecord();
    ASSERT_TRUE(InitFrame());
    // entryAt is where tile 0's parcel entry lies, and firstAt is the record offset stored there.
    const size_t entryAt = offlinetest::ParcelEntry(file_, 0);
    const int32_t firstAt = At(Str(file_), entryAt);
    CBVDBID id;
    id.m_level = 15;
    id.m_bound = TileRect(0);

    // The same size: in place, the version at 16 the server's, entry kept.
    md::Bytes same = md::StoredRecord(2000, 1, TinyTile(60), true);
    // A record of the same length is written over the old one in place.
    ASSERT_EQ(records_[0].size(), same.size());
    ASSERT_EQ(1, frame_->Update(S("c131"), 0, &id, same.data(), static_cast<long>(same.size())));
    std::string disk = OnDisk();
    EXPECT_EQ(file_.size(), disk.size());
    EXPECT_EQ(firstAt, At(disk, entryAt));
    // The version word at 16 is replaced by 77, the map version of the user record, since the
    // frame kind is 1.
    EXPECT_EQ(77, At(disk, static_cast<size_t>(firstAt) + 16));
    EXPECT_EQ(Str(same).substr(48), disk.substr(static_cast<size_t>(firstAt) + 48, same.size() - 48));

    // Longer: appended, the entry moved, the cached parcel too.
    md::Bytes longer = md::StoredRecord(2000, 1, TinyTile(200), false);
    ASSERT_EQ(1, frame_->Update(S("c131"), 0, &id, longer.data(), static_cast<long>(longer.size())));
    disk = OnDisk();
    // A longer record goes to the end of the file, and the entry then points at the old end.
    EXPECT_EQ(file_.size() + longer.size(), disk.size());
    EXPECT_EQ(static_cast<int32_t>(file_.size()), At(disk, entryAt));
    EXPECT_EQ(77, At(disk, file_.size() + 16));
    // The query serves the new record, so the parcel the frame had cached was replaced as well.
    auto e = Query(0);
    ASSERT_NE(nullptr, e);
    CBVDBEntiy direct;
    md::Bytes t200 = TinyTile(200);
    ASSERT_EQ(t200.size(), direct.Read(reinterpret_cast<const char*>(t200.data()), t200.size(), 2000));
    EXPECT_EQ(direct.GetData()[0]->GetData()[0]->GetData()[0]->GetObjType(),
              e->GetData()[0]->GetData()[0]->GetData()[0]->GetObjType());

    // -2 restamps the version in place; -1 empties the tile.
    std::string before = OnDisk();
    // The user record is added again and its map version set to 88, so a restamp can be told from
    // the earlier one.
    AddUserRecord();
    cfg_.m_userdat.GetAt(131)->m_server.m_nVersion = 88;
    ASSERT_EQ(1, frame_->Update(S("c131"), 0, &id, same.data(), -2));
    disk = OnDisk();
    // The restamp lands at the appended record, the one the entry now names, and the file length
    // stays the same.
    EXPECT_EQ(88, At(disk, file_.size() + 16));
    EXPECT_EQ(before.size(), disk.size());
    ASSERT_EQ(1, frame_->Update(S("c131"), 0, &id, same.data(), -1));
    // A length of -1 sets the entry to 0, and the tile then reads back as empty.
    EXPECT_EQ(0, At(OnDisk(), entryAt));
    auto emptied = Query(0);
    ASSERT_NE(nullptr, emptied);
    EXPECT_EQ(1, emptied->m_bEmpty);
}

TEST_F(OfflineFrameTest, UpdateRefusesWhatItMustNotWrite) {
    Write(2000, true);
    AddUserRecord();
    ASSERT_TRUE(InitFrame());
    CBVDBID id;
    id.m_level = 15;
    md::Bytes rec = md::StoredRecord(2000, 1, TinyTile(60), true);
    md::Bytes v1000 = md::StoredRecord(1000, 1, TinyTile(60), true);
    struct Case {
        const char* what;
        int tile;
        const md::Bytes* data;
        long len;
        int answer;
    } const cases[] = {
        {"an empty tile, len 0", 3, &rec, 0, 1},
        {"an empty tile, len -1", 3, &rec, -1, 1},
        {"len -3", 0, &rec, -3, 0},
        {"a version 1000 record", 0, &v1000, static_cast<long>(v1000.size()), 0},
        {"fewer than 48 bytes", 0, &rec, 40, 0},
        {"two tiles", -1, &rec, static_cast<long>(rec.size()), 0},
    };
    // Every case, whatever it answers, must leave the file byte for byte unchanged.
    for (const Case& c : cases) {
        const std::string before = OnDisk();
        // A tile of -1 stands for a rectangle covering two tiles, which names no single entry.
        id.m_bound = c.tile >= 0 ? TileRect(c.tile) : CVRect(kLeft, kBottom + kTile, kLeft + 2 * kTile, kBottom);
        EXPECT_EQ(c.answer, frame_->Update(S("c131"), 0, &id, c.data->data(), c.len)) << c.what;
        EXPECT_EQ(before, OnDisk()) << c.what;
    }
    // Entry 0 with a record: appended, the entry set.
    id.m_bound = TileRect(3);
    // An empty tile given a real record has it appended, and its entry set to the old end of the
    // file.
    ASSERT_EQ(1, frame_->Update(S("c131"), 0, &id, rec.data(), static_cast<long>(rec.size())));
    EXPECT_EQ(static_cast<int32_t>(file_.size()), At(OnDisk(), offlinetest::ParcelEntry(file_, 3)));
    // No user record for the city.
    cfg_.m_userdat.Release();
    id.m_bound = TileRect(0);
    EXPECT_EQ(0, frame_->Update(S("c131"), 0, &id, rec.data(), static_cast<long>(rec.size())));
    EXPECT_EQ(0, frame_->Update(S("c131"), 0, &id, rec.data(), -1));
}

TEST_F(OfflineFrameTest, UpdateTakesTheVersionOfItsKindAndRestampsOnlyVersion2000) {
    struct {
        int32_t kind;
        const char* suffix;
        int32_t version;
    } const kinds[] = {{1, ".dat", 77}, {16, ".b", 78}, {256, ".p", 79}};
    for (const auto& k : kinds) {
        Write(2000, true, k.suffix);
        AddUserRecord();
        ASSERT_TRUE(InitFrame(k.kind));
        CBVDBID id;
        id.m_level = 15;
        id.m_bound = TileRect(1);
        md::Bytes rec = md::StoredRecord(2000, 1, TinyTile(61), true);
        ASSERT_EQ(1, frame_->Update(S("c131"), 0, &id, rec.data(), -2)) << k.kind;
        const std::string disk = OnDisk(k.suffix);
        // The entry is followed to tile 1's record, whose word at 16 must hold that kind's
        // version.
        EXPECT_EQ(k.version, At(disk, static_cast<size_t>(At(disk, offlinetest::ParcelEntry(file_, 1))) + 16));
    }
    Write(1000, true);
    AddUserRecord();
    ASSERT_TRUE(InitFrame());
    CBVDBID id;
    id.m_level = 15;
    id.m_bound = TileRect(1);
    const std::string before = OnDisk();
    md::Bytes rec = md::StoredRecord(2000, 1, TinyTile(61), true);
    // A format 1000 file refuses the restamp and stays unchanged.
    EXPECT_EQ(0, frame_->Update(S("c131"), 0, &id, rec.data(), -2));
    EXPECT_EQ(before, OnDisk());
}

}  // namespace
