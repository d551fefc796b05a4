// Geo objects read from their binary records (points, point labels of both
// versions and screen kinds, lines, areas, images, descriptions, road-label
// heads and their pieces) and event labels read from JSON.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "MapDataWriter.h"
#include "com/util/MD5.h"
#include "com/util/json/cJSON.h"
#include "data/BVDBGeoBArc.h"
#include "data/BVDBGeoBArcLable.h"
#include "data/BVDBGeoDescription.h"
#include "data/BVDBGeoImage.h"
#include "data/BVDBGeoMEventLable.h"
#include "data/BVDBGeoObj.h"
#include "data/BVDCPhone.h"
#include "vos/VCMMap.h"

namespace {

using namespace _tamsu_framework;
namespace md = vitest::mapdata;

// Views a byte vector as the char pointer that the Read methods take.
const char* C(const md::Bytes& b) { return reinterpret_cast<const char*>(b.data()); }

// Gives n UTF-16 units cycling through the lowercase letters, for example Units(3) is "abc".
std::u16string Units(int n) {
    std::u16string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(u'a' + i % 26));
    return s;
}

class ScreenType : public ::testing::Test {
protected:
    // SetScreenType is a static setting, so each test puts it back to 1 to keep later tests from
    // seeing the changed screen kind.
    void TearDown() override { CBVDCPhone::SetScreenType(1); }
};

// A point record is a level-mask byte followed by x and y, nine bytes in all; eight bytes or a
// null pointer read nothing and return 0.
TEST(GeoPoint, NeedsNineBytes) {
    md::Bytes rec = md::PointRecord(0x40, -7, 123456);
    CBVDBGeoMPoint p;
    EXPECT_EQ(9u, p.Read(C(rec), 9, 1000));
    EXPECT_EQ(0x40, p.m_cLevelMask);
    EXPECT_EQ(-7, p.m_x);
    EXPECT_EQ(123456, p.m_y);
    CBVDBGeoMPoint q;
    EXPECT_EQ(0u, q.Read(C(rec), 8, 1000));
    EXPECT_EQ(0u, q.Read(nullptr, 9, 1000));
}

TEST_F(ScreenType, Version1000TakesTheNibbleOfTheScreenKind) {
    struct Case {
        int screen;
        uint8_t byte19;
        int direction;
    } cases[] = {
        {1, 0x0D, 5},    // low nibble, bit 3 set: direction 5
        {1, 0xD5, 255},  // low nibble bit 3 clear: not shown
        {2, 0xB5, 3},    // high nibble for other screens
        {2, 0x5B, 255},
    };
    for (const Case& c : cases) {
        CBVDCPhone::SetScreenType(c.screen);
        // The fifth and fourth arguments come back as the high and low parts of the UID, 22 and
        // 11.
        md::Bytes rec = md::PointLabel1000(0xFF, 1, 2, 11, 22, 300, c.byte19, u"ab");
        CBVDBGeoMPointLable l;
        ASSERT_EQ(rec.size(), l.Read(C(rec), rec.size(), 1000)) << c.screen << " " << int(c.byte19);
        EXPECT_EQ(c.direction, l.m_cDirection) << c.screen << " " << int(c.byte19);
        unsigned long high = 0, low = 0;
        l.GetUID(high, low);
        EXPECT_EQ(22u, high);
        EXPECT_EQ(11u, low);
        EXPECT_EQ(300, l.m_nRank);
        EXPECT_EQ(u'a', l.m_szText[0]);
        EXPECT_EQ(0, l.m_szText[2]);
    }
}

TEST_F(ScreenType, Version2000TakesTheWordOfTheScreenKind) {
    // The code has bit 15 set and holds 6 and 1 in separate bit fields; m_nDirCode keeps the low
    // 15 bits.
    const uint16_t code = 0x8000 | (6 << 6) | 1;
    md::Bytes rec = md::PointLabel2000(0xFF, 1, 2, 3, 4, 5, code, 0x1234, u"x");
    CBVDCPhone::SetScreenType(1);
    CBVDBGeoMPointLable a;
    ASSERT_EQ(rec.size(), a.Read(C(rec), rec.size(), 2000));
    EXPECT_EQ(0, a.m_cDirection);
    EXPECT_EQ(code & 0x7FFF, a.m_nDirCode);
    // After a version-2000 read, CalDir picks a direction from the stored code: 6 for 2, 1 for 4
    // and 0 for 7.
    EXPECT_EQ(1, a.CalDir(2));
    EXPECT_EQ(6, a.m_cDirection);
    EXPECT_EQ(1, a.CalDir(4));
    EXPECT_EQ(1, a.m_cDirection);
    EXPECT_EQ(1, a.CalDir(7));
    EXPECT_EQ(0, a.m_cDirection);

    // For screen kind 2 the word 0x1234 is used instead, and with its bit 15 clear the label
    // starts hidden at 255.
    CBVDCPhone::SetScreenType(2);
    CBVDBGeoMPointLable b;
    ASSERT_EQ(rec.size(), b.Read(C(rec), rec.size(), 2000));
    EXPECT_EQ(255, b.m_cDirection) << "bit 15 of bytes 21-22 is clear";
    // CalDir still answers 1 for this label.
    EXPECT_EQ(0, b.CalDir(2) - 1);
}

TEST(GeoPointLabel, ShortRecordsAndOtherVersionsFail) {
    md::Bytes v1 = md::PointLabel1000(0xFF, 1, 2, 3, 4, 5, 0x08, u"");
    md::Bytes v2 = md::PointLabel2000(0xFF, 1, 2, 3, 4, 5, 0x8000, 0x8000, u"");
    CBVDBGeoMPointLable l;
    // A version-1000 label with empty text needs 20 bytes and a version-2000 label 23; one byte
    // less fails, and so does an unknown version.
    EXPECT_EQ(20u, l.Read(C(v1), 20, 1000));
    EXPECT_EQ(0u, l.Read(C(v1), 19, 1000));
    EXPECT_EQ(255, l.m_cDirection) << "a failed read releases the label";
    EXPECT_EQ(23u, l.Read(C(v2), 23, 2000));
    EXPECT_EQ(0u, l.Read(C(v2), 22, 2000));
    EXPECT_EQ(0u, l.Read(C(v2), 23, 3000));
    EXPECT_EQ(0, l.CalDir(0)) << "CalDir needs version 2000";
}

TEST(GeoPointLabel, TextKeepsAtMost22CharactersAndATerminator) {
    struct Case {
        int textBytes;
        int kept;
    } cases[] = {{10, 5}, {44, 22}, {45, 22}, {46, 22}, {60, 22}};
    for (const Case& c : cases) {
        md::Bytes rec = md::PointLabel1000(0xFF, 1, 2, 3, 4, 5, 0x08, Units(30));
        // Truncates the record to its 20-byte head plus textBytes of text, so 10 bytes give 5
        // units and any length from 44 bytes up gives 22 units; an odd trailing byte is not a
        // unit.
        rec.resize(20 + c.textBytes);
        CBVDBGeoMPointLable l;
        ASSERT_EQ(rec.size(), l.Read(C(rec), rec.size(), 1000));
        int n = 0;
        while (n < kBVDBNameUnits && l.m_szText[n] != 0) ++n;
        EXPECT_EQ(c.kept, n) << c.textBytes;
        EXPECT_EQ(0, l.m_szText[22]) << c.textBytes;
    }
}

// ---- event labels ----

struct EventCase {
    const char* name;
    const char* json;
    int result;
    int error;
    int x;
    int y;
    int type;
};

TEST(GeoEventLabel, ReadsEveryRequiredMember) {
    // Sets up the map globals before any event label is read.
    _tamsu_vi::CVCMMap::GlobalInit();
    const char* base = R"("title":"t","des":"d","style":4,"starttime":10,"endtime":20)";
    std::string ok = std::string("{") + base + R"(,"geo":"1|12.5,-12.5","type":"17"})";
    std::string kind2 = std::string("{") + base + R"(,"geo":"2|12.5,-12.5","type":"17"})";
    std::string noBar = std::string("{") + base + R"(,"geo":"12.5,-12.5","type":"17"})";
    std::string noComma = std::string("{") + base + R"(,"geo":"1|12.5","type":"17"})";
    std::string huge = std::string("{") + base + R"(,"geo":"1|3e10,1","type":"17"})";
    std::string typeNumber = std::string("{") + base + R"(,"geo":"1|1,1","type":17})";
    std::string styleString =
        R"({"title":"t","des":"d","geo":"1|1,1","type":"1","style":"4","starttime":1,"endtime":2})";
    std::string noTitle = R"({"des":"d","geo":"1|1,1","type":"1","style":4,"starttime":1,"endtime":2})";
    // Read goes title, then geo, then type, then style, as the failures show: without a title
    // nothing is set, a numeric type keeps the point but leaves type -1, and a text style keeps
    // both point and type. Only the "1|x,y" geo form sets a point, 12.5 and -12.5 rounding away
    // from zero to 13 and -13; other forms or values beyond 32 bits leave 0,0 but still succeed.
    EventCase cases[] = {
        {"kind 1", ok.c_str(), 0, 0, 13, -13, 17},
        {"kind 2", kind2.c_str(), 0, 0, 0, 0, 17},
        {"no bar", noBar.c_str(), 0, 0, 0, 0, 17},
        {"no comma", noComma.c_str(), 0, 0, 0, 0, 17},
        {"beyond 32 bits", huge.c_str(), 0, 0, 0, 0, 17},
        {"type as number", typeNumber.c_str(), -1, 3, 1, 1, -1},
        {"style as string", styleString.c_str(), -1, 3, 1, 1, 1},
        {"no title", noTitle.c_str(), -1, 3, 0, 0, -1},
    };
    for (const EventCase& c : cases) {
        _tamsu_vi::cJSON* root = _tamsu_vi::cJSON_Parse(c.json);
        ASSERT_NE(nullptr, root) << c.name;
        CBVDBGeoMEventLable e;
        e.m_nCityCode = 131;
        int error = 0;
        EXPECT_EQ(c.result, e.Read(root, error)) << c.name;
        EXPECT_EQ(c.error, error) << c.name;
        EXPECT_EQ(c.x, e.m_x) << c.name;
        EXPECT_EQ(c.y, e.m_y) << c.name;
        EXPECT_EQ(c.type, e.m_nEventType) << c.name;
        if (c.result == 0) {
            // The key is the city code, an underscore and digest characters, always 31 characters;
            // with code 131 that is 4 plus 27 digest characters.
            EXPECT_EQ(31u, std::strlen(e.m_szKey)) << c.name;
            EXPECT_EQ(0, std::strncmp(e.m_szKey, "131_", 4)) << c.name;
            EXPECT_EQ(0, e.m_szKey[31]);
        }
        _tamsu_vi::cJSON_Delete(root);
    }
}

TEST(GeoEventLabel, KeyIsPrefixAndDigestOfTheShownValues) {
    const char* json = R"({"title":"t","des":"d","geo":"1|5,6","type":"2","style":3,"starttime":4,"endtime":5})";
    _tamsu_vi::cJSON* root = _tamsu_vi::cJSON_Parse(json);
    CBVDBGeoMEventLable a, b;
    a.m_nCityCode = 7;
    b.m_nCityCode = 7;
    int error = 0;
    ASSERT_EQ(0, a.Read(root, error));
    ASSERT_EQ(0, b.Read(root, error));
    EXPECT_STREQ(a.m_szKey, b.m_szKey);
    // The digest of the UTF-16 text "5,6,0,2,3,4,5td", little-endian units.
    std::string text = "5,6,0,2,3,4,5td";
    std::string units;
    // Each ASCII character becomes a little-endian UTF-16 unit by appending a zero byte.
    for (char ch : text) units += std::string{ch, '\0'};
    // The buffer is zero-filled and longer than the 29 characters compared, so the key's digest
    // part can be checked directly.
    unsigned char digest[33] = {};
    _tamsu_vi::MD5().MD5Check(digest, reinterpret_cast<unsigned char*>(&units[0]), static_cast<unsigned>(units.size()));
    EXPECT_EQ(std::string("7_") + std::string(reinterpret_cast<char*>(digest), 29), std::string(a.m_szKey));
    CBVDBGeoMEventLable copy(a);
    EXPECT_STREQ(a.m_szKey, copy.m_szKey);
    _tamsu_vi::cJSON_Delete(root);
}

// ---- lines and areas ----

TEST(GeoLine, PointsFollowTheLevelMask) {
    // A lone level-mask byte is a valid line with no points.
    md::Bytes one = {0x80};
    CBVDBGeoBArc a;
    EXPECT_EQ(1u, a.Read(C(one), 1, 1000));
    EXPECT_EQ(0, a.GetCount());
    md::Bytes rec = md::Line(0x20, {{1, 2}, {-3, 4}});
    rec.push_back(9);  // one byte beyond whole points
    // The mask byte and two whole points use 9 bytes; the extra byte is left unread.
    EXPECT_EQ(9u, a.Read(C(rec), 10, 1000));
    ASSERT_EQ(2, a.GetCount());
    EXPECT_EQ(12, a.GetLength());
    EXPECT_EQ(-3, a.GetData()[1].x);
    EXPECT_EQ(0, a.GetData()[1].z);
    EXPECT_EQ(0u, a.Read(C(rec), 0, 1000)) << "an empty record is a failure";
    // Parser takes the point bytes without the mask byte, so 3 bytes (not a whole point) fail
    // while 8 bytes give both points.
    EXPECT_EQ(0u, a.Parser(C(rec), 3));
    EXPECT_EQ(8u, a.Parser(C(rec) + 1, 8));
    CBVDBGeoBArc copy(a);
    ASSERT_EQ(2, copy.GetCount());
    // The copy owns its own point buffer.
    EXPECT_NE(a.GetData(), copy.GetData());
}

TEST(GeoLine3D, ReadClearsZAndInitKeepsIt) {
    md::Bytes rec = md::Line3D(0xFF, {{1, 2, 3}, {4, 5, 6}});
    rec.push_back(0x55);
    rec.push_back(0x66);  // not a whole point
    CBVDBGeoBArc3D r, i;
    // Both Read and Init consume the whole record, including the two bytes that are not a whole
    // point; only Init keeps each point's z.
    EXPECT_EQ(rec.size(), r.Read(C(rec), rec.size(), 1000));
    EXPECT_EQ(rec.size(), i.Init(C(rec), rec.size()));
    ASSERT_EQ(2, r.GetCount());
    ASSERT_EQ(2, i.GetCount());
    EXPECT_EQ(0, r.GetData()[1].z);
    EXPECT_EQ(6, i.GetData()[1].z);
    EXPECT_EQ(12, r.GetLength());
    md::Bytes none;
    EXPECT_EQ(0u, r.Read(C(rec), 0, 1000));
}

TEST(GeoArea, RingsAreClosed) {
    CBVDBGeoBRegion2D open, closed, empty;
    // Read closes an open ring by appending the first point, so three points become four ending at
    // (0,0); a ring that is already closed keeps its four.
    md::Bytes o = md::Area(0xFF, {{0, 0}, {10, 0}, {10, 10}});
    md::Bytes c = md::Area(0xFF, {{0, 0}, {10, 0}, {10, 10}, {0, 0}});
    md::Bytes e = md::Area(0xFF, {});
    EXPECT_EQ(o.size(), open.Read(C(o), o.size(), 1000));
    EXPECT_EQ(4, open.GetCount());
    EXPECT_EQ(0, open.GetData()[3].x);
    EXPECT_EQ(0, open.GetData()[3].y);
    EXPECT_EQ(c.size(), closed.Read(C(c), c.size(), 1000));
    EXPECT_EQ(4, closed.GetCount());
    // An empty area is its mask byte alone, so one byte reads and zero bytes fail.
    EXPECT_EQ(1u, empty.Read(C(e), 1, 1000));
    EXPECT_EQ(0, empty.GetCount());
    EXPECT_EQ(0u, empty.Read(C(e), 0, 1000));
}

TEST(GeoArea3D, HeightAndExactLength) {
    // The height is copied into every point's z.
    md::Bytes rec = md::Area3D(35, 0xFF, {{0, 0}, {5, 0}, {5, 5}});
    CBVDBGeoBRegion3D a;
    ASSERT_EQ(rec.size(), a.Read(C(rec), rec.size(), 1000));
    EXPECT_EQ(35, a.GetHeight());
    EXPECT_EQ(35, a.GetData()[0].z);
    md::Bytes spoiled = rec;
    spoiled.push_back(0);
    spoiled.push_back(0);  // 2 + 1 + 4 x 3 + 2 bytes
    // A 3D area must match its byte length exactly; a failed read also clears the points read
    // before.
    EXPECT_EQ(0u, a.Read(C(spoiled), spoiled.size(), 1000));
    EXPECT_EQ(0, a.GetCount());
    EXPECT_EQ(0u, a.Read(C(rec), 2, 1000)) << "the head alone";
    EXPECT_EQ(0u, a.Read(C(rec), 0, 1000));
}

// ---- images ----

TEST(GeoImage, KeepsTheDepthOfWhatItHolds) {
    struct Case {
        const char* name;
        int channels;
        int bitDepth;
        bool palette;
        int depth;
    } cases[] = {
        {"rgb", 3, 8, false, 24},         {"rgba", 4, 8, false, 32},       {"palette", 1, 8, true, 24},
        {"16-bit rgb", 3, 16, false, 24}, {"grey alpha", 2, 8, false, 32},
    };
    for (const Case& c : cases) {
        // Each image is unpacked to 24 or 32 bits per pixel: 24 for RGB, palette and 16-bit RGB,
        // and 32 whenever alpha is present, so 5 x 3 RGB holds 45 bytes.
        md::Bytes png = md::MakePng(5, 3, c.channels, c.bitDepth, c.palette);
        md::Bytes rec = md::Image(0xFF, 7, 8, 2, png);
        CBVDBGeoImage img;
        ASSERT_EQ(rec.size(), img.Read(C(rec), rec.size(), 1000)) << c.name;
        unsigned w = 0, h = 0;
        int depth = 0;
        ASSERT_NE(nullptr, img.GetData(&w, &h, &depth)) << c.name;
        EXPECT_EQ(5u, w);
        EXPECT_EQ(3u, h);
        EXPECT_EQ(c.depth, depth) << c.name;
        EXPECT_EQ(5 * 3 * c.depth / 8, img.m_lDataLen) << c.name;
        EXPECT_EQ(2u, img.GetImageType());
        EXPECT_EQ(7, img.m_nValue1);
        // Any null output pointer makes GetData answer null.
        EXPECT_EQ(nullptr, img.GetData(nullptr, &h, &depth));
        CBVDBGeoImage copy(img);
        // The copy's pixel bytes must equal the original's.
        EXPECT_EQ(0, std::memcmp(copy.m_pData, img.m_pData, static_cast<size_t>(img.m_lDataLen)));
    }
}

TEST(GeoImage, AnnouncedBytesMustBePresentAndDecode) {
    md::Bytes png = md::MakePng(2, 2, 3);
    // Announces one byte more than the PNG has, so the read must fail for lack of data.
    md::Bytes more = md::ImageAnnouncing(0xFF, 0, 0, 1, static_cast<uint32_t>(png.size() + 1), png);
    md::Bytes broken = png;
    // Flipping byte 20 spoils the PNG so that decoding fails even though the length is right.
    broken[20] ^= 0xFF;
    md::Bytes bad = md::Image(0xFF, 0, 0, 1, broken);
    CBVDBGeoImage img;
    EXPECT_EQ(0u, img.Read(C(more), more.size(), 1000));
    EXPECT_EQ(0u, img.Read(C(bad), bad.size(), 1000));
    EXPECT_EQ(0u, img.Read(C(more), 8, 1000));
    // A failed read leaves no pixel buffer behind.
    EXPECT_EQ(nullptr, img.m_pData);
}

// ---- descriptions ----

TEST(GeoDescription, HeadNeedsNamePlus29Bytes) {
    md::Bytes name(50, 'n');
    // Arguments after the two values give the bound as left 10, bottom 20, right 30 and top 40,
    // then floors below and above.
    md::Bytes rec = md::Description(name, 1, 2, 10, 20, 30, 40, -2, 12, {9, 9, 9});
    CBVDBGeoDescription d;
    ASSERT_EQ(rec.size(), d.Read(C(rec), rec.size(), 1000));
    EXPECT_EQ(50 + 29, d.m_lHeadLength);
    // The 50-byte name is kept at least through index 45.
    EXPECT_EQ('n', d.m_szName[45]);
    EXPECT_EQ(10, d.m_bound.left);
    EXPECT_EQ(20, d.m_bound.bottom);
    EXPECT_EQ(30, d.m_bound.right);
    EXPECT_EQ(40, d.m_bound.top);
    EXPECT_EQ(-2, d.m_nFloorsBelow);
    EXPECT_EQ(12, d.m_nFloorsAbove);
    // One byte short of name plus 29 fails the read.
    EXPECT_EQ(0u, d.Read(C(rec), 50 + 28, 1000));
    // Writing to a null buffer of length 0 answers 0.
    EXPECT_EQ(0, d.Write(nullptr, 0));
}

// ---- road labels ----

TEST(GeoRoadLabel, HeadSplitsNameAndReferences) {
    // The head is a mask byte 0xFF, the little-endian value 5, count 2, the two-unit name "ab",
    // then twelve zero bytes, twenty bytes in all.
    md::Bytes head = {0xFF, 0x05, 0x00, 2, 'a', 0, 'b', 0};
    for (int i = 0; i < 12; ++i) head.push_back(0);
    ASSERT_EQ(20u, head.size());
    CBVDBGeoBArcLable l;
    EXPECT_EQ(20u, l.Read(C(head), 20, 1000));
    EXPECT_EQ(u'a', l.m_szName[0]);
    EXPECT_EQ(u'b', l.m_szName[1]);
    EXPECT_EQ(0, l.m_szName[2]);
    EXPECT_EQ(5, l.m_nValue);
    EXPECT_EQ(2, l.m_cCount);
    // With count 2, sixteen bytes are the least accepted.
    EXPECT_EQ(0u, l.Read(C(head), 15, 1000)) << "shorter than 4 + 6k";
    EXPECT_EQ(0u, l.Read(C(head), 0, 1000));
}

TEST(GeoRoadLabel, AttachReadsPiecesFromTheRecord) {
    md::TileWriter w;
    // The tile gets two layers: 3D lines with two objects, then road labels whose one label refers
    // to both lines as its pieces.
    int lines = w.AddLayer(md::kLine3D);
    int set = w.AddSet(lines, 0);
    md::ObjectRef p0 = w.AddObject(lines, set, md::Line3D(0xFF, {{1, 1, 7}, {2, 2, 8}}));
    md::ObjectRef p1 = w.AddObject(lines, set, md::Line3D(0xFF, {{2, 2, 9}, {3, 3, 9}, {4, 4, 9}}));
    int labels = w.AddLayer(md::kRoadLabel3D);
    int lset = w.AddSet(labels, 0);
    md::RoadLabel label;
    label.name = u"Road";
    label.pieces = {p0, p1};
    w.AddRoadLabel(labels, lset, label);
    md::TileLayout layout;
    md::Bytes tile = w.Build(&layout);
    // The label is the first object of the second layer; objectSizes gives the offset of its size
    // byte within the tile.
    size_t at = layout.objectRecords[1][0];
    size_t size = tile[layout.objectSizes[1][0]];
    CBVDBGeoBArc3DLable l;
    ASSERT_EQ(size, l.Read(C(tile) + at, size, 1000));
    // Attach resolves the piece references against the whole tile and answers its length on
    // success.
    EXPECT_EQ(tile.size(), l.Attach(C(tile), tile.size()));
    ASSERT_EQ(2, l.GetSize());
    EXPECT_EQ(3, l.GetAt(1)->GetCount());
    EXPECT_EQ(7, l.GetAt(0)->GetData()[0].z) << "pieces keep z";
    EXPECT_EQ(0u, l.Attach(C(tile), tile.size())) << "a label with lines attaches nothing";
    CBVDBGeoBArc3DLable copy(l);
    ASSERT_EQ(2, copy.GetSize());
    // The copy owns separate piece objects.
    EXPECT_NE(copy.GetAt(0), l.GetAt(0));

    // A reference beyond the record releases the label.
    md::Bytes spoiled = tile;
    // Writes, six bytes before the record's end, a reference to a point two bytes before the
    // tile's end, too close for a piece to fit; Attach must then fail and clear the label.
    md::SetU32At(spoiled, at + size - 6, static_cast<uint32_t>(tile.size() - 2));
    CBVDBGeoBArc3DLable bad;
    ASSERT_EQ(size, bad.Read(C(spoiled) + at, size, 1000));
    EXPECT_EQ(0u, bad.Attach(C(spoiled), spoiled.size()));
    EXPECT_EQ(0, bad.GetSize());
    EXPECT_EQ(0, bad.m_szName[0]);
}

}  // namespace
