// Tile response packages parsed as they arrive, and stored entity records
// turned back into entities.
#include <gtest/gtest.h>

#include <vector>

#include "MapDataWriter.h"
#include "data/BVDBBuffer.h"
#include "data/BVDBEntiy.h"
#include "data/BVMDBinaryPackage.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
namespace md = vitest::mapdata;

// Reinterprets the byte buffer as the const char pointer that Read and UnpackStoredEntity take;
// the pointer is valid only while the Bytes object lives.
const char* C(const md::Bytes& b) { return reinterpret_cast<const char*>(b.data()); }

// Every id from here has request level 18 and differs only in its fourth cell entry, so Tile(i)
// names the i-th requested entry.
CBVDBID Tile(int cell) {
    CBVDBID id;
    id.m_reqLevel = 18;
    id.m_cell[3] = cell;
    return id;
}

// Release is called before the ids are added, so each case starts from a reset package;
// m_nExpected is set to the same count as the ids listed.
template <class Package>
void Request(Package& p, int count) {
    p.Release();
    for (int i = 0; i < count; ++i) p.m_arrIds.Add(Tile(i));
    p.m_nExpected = count;
}

TEST(TilePackage, EntriesCompleteAsBytesArrive) {
    md::Bytes package =
        md::ResponsePackage({md::Entry(md::Bytes(100, 1)), md::EmptyEntry(), md::Entry(md::Bytes(50, 2))});
    // 178 = a 28-byte head for three entries, plus 100 and 50 payload bytes; the empty entry adds
    // no payload, so entry 2's data starts at 28 + 100 = 128.
    ASSERT_EQ(178u, package.size());
    CBVMDBinaryPackage p;
    Request(p, 3);
    // Nothing completes until 128 bytes. At 128, the first entry and the empty one both count,
    // giving 2; new data is flagged, and the empty entry marks an invalid index. At 153 nothing
    // new is whole, so the new-data flag drops back to 0. At 178 entry 2 completes.
    struct Step {
        unsigned long received;
        int complete;
        int newData;
        int invalid;
    } steps[] = {{4, 0, 0, 0}, {20, 0, 0, 0}, {78, 0, 0, 0}, {128, 2, 1, 1}, {153, 2, 0, 1}, {178, 3, 1, 1}};
    for (const Step& s : steps) {
        // Each call passes the whole prefix received so far, from the buffer start, and expects
        // all of it reported as consumed.
        EXPECT_EQ(s.received, p.Read(C(package), s.received));
        EXPECT_EQ(s.complete, p.m_nComplete) << s.received;
        EXPECT_EQ(s.newData, p.IsHaveReadedData()) << s.received;
        EXPECT_EQ(s.invalid, p.IsHaveInvalidIdx()) << s.received;
    }
    // Entry data points into the caller's buffer at the entry's offset; the empty entry's size
    // reads -1.
    EXPECT_EQ(C(package) + 128, p.GetEntryData(2));
    EXPECT_EQ(-1, p.GetEntrySize(1));
    CBVDBID id = Tile(2);
    EXPECT_EQ(1, p.IsHaveSendedData(&id));
    EXPECT_EQ(1, p.IsHaveLoadedData(&id));
    // Changing only the version makes the id no longer match, so version takes part in the
    // comparison.
    id.m_version = 4;
    EXPECT_EQ(0, p.IsHaveSendedData(&id));
}

TEST(TilePackage, LoadedDataIsLimitedToCompleteEntries) {
    md::Bytes package = md::ResponsePackage({md::Entry(md::Bytes(10, 1)), md::Entry(md::Bytes(10, 2))});
    CBVIDMBinaryPackage p;
    Request(p, 2);
    // One byte short: entry 0 is whole, but entry 1's last byte is missing.
    p.Read(C(package), package.size() - 1);
    CBVDBID first = Tile(0);
    CBVDBID second = Tile(1);
    EXPECT_EQ(1, p.IsHaveLoadedData(&first));
    EXPECT_EQ(0, p.IsHaveLoadedData(&second));
    // Tile 1 counts as sent once the package names it, even though its bytes are not all loaded.
    EXPECT_EQ(1, p.IsHaveSendedData(&second));
}

TEST(TilePackage, BadHeadsYieldNothing) {
    md::Bytes three = md::ResponsePackage({md::EmptyEntry(), md::EmptyEntry(), md::EmptyEntry()});
    md::Bytes negative = three;
    // Read as signed, the count at offset 0 is -1.
    md::SetU32At(negative, 0, 0xFFFFFFFFu);
    md::Bytes tooMany = three;
    // 501 entries is over 500, so it is refused even though 600 are requested.
    md::SetU32At(tooMany, 0, 501);
    struct Case {
        const char* name;
        const md::Bytes* data;
        unsigned long received;
        int requested;
    } cases[] = {
        {"table incomplete", &three, 27, 3},       {"more entries than requested", &three, 28, 2},
        {"negative count", &negative, 28, 3},      {"above 500", &tooMany, 28, 600},
        {"no request outstanding", &three, 28, 0},
    };
    // Every case goes to both package kinds, and neither may complete any entry. Why each case
    // fails: 27 bytes stop one short of the 28-byte head; 2 requested is fewer than the 3 in the
    // package; 0 requested means nothing is expected.
    for (const Case& c : cases) {
        CBVMDBinaryPackage vm;
        CBVIDMBinaryPackage indoor;
        Request(vm, c.requested);
        Request(indoor, c.requested);
        vm.Read(C(*c.data), c.received);
        indoor.Read(C(*c.data), c.received);
        EXPECT_EQ(0, vm.m_nComplete) << c.name;
        EXPECT_EQ(0, indoor.m_nComplete) << c.name;
        EXPECT_EQ(0, vm.IsHaveReadedData()) << c.name;
    }
}

TEST(TilePackage, HugeSizesDoNotWrapPayloadEnds) {
    md::Bytes package = md::ResponsePackage({md::Entry(md::Bytes(8, 1)), md::Entry(md::Bytes(8, 2))});
    // Entry 0's size becomes 0x7FFFFFFF. Adding it to the payload offset must not wrap back inside
    // the buffer, so no entry completes.
    md::SetU32At(package, 4, 0x7FFFFFFF);
    CBVMDBinaryPackage p;
    Request(p, 2);
    p.Read(C(package), package.size());
    EXPECT_EQ(0, p.m_nComplete);
}

// The tile has one line layer holding one object of 100 points along y = 7, in set 3.
md::Bytes SmallTile() {
    md::TileWriter w;
    int l = w.AddLayer(md::kLine);
    std::vector<md::Pt> points;
    for (int16_t i = 0; i < 100; ++i) points.push_back({i, 7});
    w.AddObject(l, w.AddSet(l, 3), md::Line(0xFF, points));
    return w.Build();
}

TEST(StoredRecord, UnpacksBothVersionsPlainAndPacked) {
    CBVDBBuffer buffer;
    CBVDBID id = Tile(5);
    md::Bytes tile = SmallTile();
    for (int version : {1000, 2000}) {
        for (bool packed : {false, true}) {
            md::Bytes rec = md::StoredRecord(version, 42, tile, packed);
            rec.push_back(0xEE);  // offline chunks carry trailing bytes
            // The passed id's cell is carried into the entity, whichever version or packing is
            // used.
            CBVDBEntiy* e = UnpackStoredEntity(C(rec), rec.size(), &id, &buffer);
            ASSERT_NE(nullptr, e) << version << packed;
            EXPECT_EQ(1, e->GetSize());
            EXPECT_EQ(5, e->GetID().m_cell[3]);
            EXPECT_EQ(0, e->m_bEmpty);
            // Entities are freed with VDelete through the base class pointer.
            _tamsu_vi::VDelete(static_cast<CBVDBBase*>(e));
        }
    }
    // A single zero byte gives an entity with m_bEmpty set and no layers, instead of null.
    md::Bytes marker = {0};
    CBVDBEntiy* empty = UnpackStoredEntity(C(marker), 1, &id, &buffer);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(1, empty->m_bEmpty);
    EXPECT_EQ(0, empty->GetSize());
    _tamsu_vi::VDelete(empty);
}

TEST(StoredRecord, InvalidRecordsAreRefused) {
    CBVDBBuffer buffer;
    md::Bytes tile = SmallTile();
    // The head layout as these cases use it: version at offset 4, unpacked size at 8, packed size
    // at 12. A version 1000 head is 16 bytes long.
    md::Bytes plain = md::StoredRecord(1000, 1, md::Bytes(20, 0), false);
    md::Bytes samePacked = plain;
    // A packed size equal to the unpacked size of 20 is refused.
    md::SetU32At(samePacked, 12, 20);
    md::Bytes zero = md::StoredRecord(1000, 1, tile, false);
    md::SetU32At(zero, 8, 0);
    md::Bytes version = md::StoredRecord(1000, 1, tile, false);
    // 1500 is neither 1000 nor 2000.
    md::SetU32At(version, 4, 1500);
    md::Bytes whole = md::StoredRecord(2000, 1, tile, false);
    md::Bytes cut(whole.begin(), whole.end() - 1);
    md::Bytes packed = md::StoredRecord(1000, 1, tile, true);
    md::Bytes packedCut(packed.begin(), packed.end() - 1);
    md::Bytes ratio = packed;
    // Claims an unpacked size far beyond anything deflate could produce from this input.
    md::SetU32At(ratio, 8, 0x7FFFFFFF);
    md::Bytes wrongSize = packed;
    // One byte more than the tile really inflates to.
    md::SetU32At(wrongSize, 8, static_cast<uint32_t>(tile.size() + 1));
    md::Bytes corrupt = packed;
    // Byte 20 lies past the 16-byte head, inside the deflate stream.
    corrupt[20] ^= 0x5A;
    md::Bytes head2000 = md::StoredRecord(2000, 1, {0}, false);
    // 40 bytes is short of the 48-byte head of version 2000.
    head2000.resize(40);
    md::Bytes badTile = md::StoredRecord(1000, 1, {2, 0, 0}, false);
    struct Case {
        const char* name;
        const md::Bytes* rec;
        CBVDBBuffer* buffer;
    } cases[] = {
        {"packed size equals unpacked", &samePacked, &buffer},
        {"unpacked size 0", &zero, &buffer},
        {"unknown version", &version, &buffer},
        {"plain data cut short", &cut, &buffer},
        {"packed data cut short", &packedCut, &buffer},
        {"unpacked size beyond what deflate makes", &ratio, &buffer},
        {"inflated length differs", &wrongSize, &buffer},
        {"corrupt deflate stream", &corrupt, &buffer},
        {"version 2000 header cut short", &head2000, &buffer},
        {"packed without a buffer", &packed, nullptr},
        {"tile record not read whole", &badTile, &buffer},
    };
    for (const Case& c : cases) {
        // The id is null here; refusal must come from the record itself or from a missing buffer.
        EXPECT_EQ(nullptr, UnpackStoredEntity(C(*c.rec), c.rec->size(), nullptr, c.buffer)) << c.name;
    }
    md::Bytes one = {1};
    // A lone byte of 1 is not the empty marker; 15 bytes are one short of the 16-byte version 1000
    // head; null data is refused too.
    EXPECT_EQ(nullptr, UnpackStoredEntity(C(one), 1, nullptr, &buffer));
    EXPECT_EQ(nullptr, UnpackStoredEntity(C(plain), 15, nullptr, &buffer));
    EXPECT_EQ(nullptr, UnpackStoredEntity(nullptr, 1, nullptr, &buffer));
}

TEST(StoredRecord, PlainDataSitsAtItsVersionsOffset) {
    // Version 1000, unpacked 20, packed 0: the 20-byte tile record follows
    // at 16 (one layer of 3D lines holding one record of 4 bytes).
    md::TileWriter w;
    int l = w.AddLayer(md::kLine3D);
    w.AddObject(l, w.AddSet(l, 0), md::Bytes{0xFF, 1, 2, 3});
    md::Bytes tile = w.Build();
    ASSERT_EQ(20u, tile.size());
    md::Bytes v1000 = md::StoredRecord(1000, 1, tile, false);
    // 36 = 16-byte version 1000 head + 20-byte tile.
    ASSERT_EQ(36u, v1000.size());
    CBVDBBuffer plainBuffer;
    CBVDBEntiy* plain = UnpackStoredEntity(C(v1000), v1000.size(), nullptr, &plainBuffer);
    ASSERT_NE(nullptr, plain);
    EXPECT_EQ(1, plain->GetSize());
    _tamsu_vi::VDelete(plain);
    // Version 2000 record of 49 bytes with 0 at 48: a tile without layers.
    md::Bytes v2000 = md::StoredRecord(2000, 9, {0}, false);
    ASSERT_EQ(49u, v2000.size());
    CBVDBBuffer buffer;
    CBVDBEntiy* e = UnpackStoredEntity(C(v2000), v2000.size(), nullptr, &buffer);
    ASSERT_NE(nullptr, e);
    // A tile with no layers is still not the empty marker, so m_bEmpty stays 0.
    EXPECT_EQ(0, e->GetSize());
    EXPECT_EQ(0, e->m_bEmpty);
    _tamsu_vi::VDelete(e);
}

}  // namespace
