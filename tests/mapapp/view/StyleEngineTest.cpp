// The style engine and what it reads: the resource pack (table, entry reads,
// update merge, MD5 stamp), the binary style files and extension tables,
// icons, and the engine's reload thread driven by direct message calls.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ConfigWriter.h"
#include "EngineComponents.h"
#include "core/VComServer.h"
#include "MapDataWriter.h"
#include "StyleWriter.h"
#include "view/VResPackFile.h"
#include "view/VStyle.h"
#include "view/VStyleData.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVString;
using vitest::mapview::PackEntry;
using vitest::mapview::StyleBytes;

// Each test gets a new temporary directory. Path, Exists and Write join a bare file name onto it,
// so the tests name files exactly as the readers look for them.
class StyleFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/vstyle-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir_ = std::string(buf.data()) + "/";
    }
    void TearDown() override {
        std::string command = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(0, std::system(command.c_str()));
    }
    std::string Path(const char* name) const { return dir_ + name; }
    bool Exists(const char* name) const { return access(Path(name).c_str(), F_OK) == 0; }
    void Write(const char* name, const StyleBytes& bytes) const { vitest::mapview::WriteBytes(Path(name), bytes); }

    std::string dir_;
};

// The bytes are deterministic and depend on their position. i*7 alone repeats every 256 bytes, and
// the i>>9 term shifts each 512-byte block by one. For example, b[0] is seed and b[512] is seed+1
// (3584 is 0 mod 256), so a copy that misplaces a block changes the bytes.
StyleBytes Filled(size_t n, uint8_t seed) {
    StyleBytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
    return b;
}

// Byte vectors are compared as strings, so a mismatch prints as text.
std::string Text(const StyleBytes& b) { return std::string(b.begin(), b.end()); }

// ---- resource pack ----

TEST_F(StyleFilesTest, PackLoadAnswersPerHeadAndReadsEntriesByteEqual) {
    // Each case pairs a pack image with the answer LoadResPackFile must give: 0 when it loads and
    // 2 when the file exists but its magic, head or JSON is wrong. A missing file answers 1, as
    // checked below.
    struct Case {
        const char* name;
        StyleBytes bytes;
        int answer;
    };
    const StyleBytes good = vitest::mapview::ResPack(3, 1, 0, {{"a", Filled(10, 1)}, {"b/c.png", Filled(300, 2)}});
    StyleBytes rt = good;
    // The file starts with 'R','S' (see the short case), so 'T' breaks the magic.
    rt[1] = 'T';
    StyleBytes longHead = good;
    longHead[12] = 0x01;  // H above the length minus 46
    const Case cases[] = {
        {"good", good, 0},
        {"RT", rt, 2},
        {"H past end", longHead, 2},
        {"not JSON", vitest::mapview::RawPack(1, 1, "{\"ua\":0,\"files\":[", {}), 2},
        {"ua text", vitest::mapview::RawPack(1, 1, "{\"ua\":\"0\",\"files\":[]}", {}), 2},
        {"files object", vitest::mapview::RawPack(1, 1, "{\"ua\":0,\"files\":{}}", {}), 2},
        {"short", StyleBytes{'R', 'S', 0}, 2},
    };
    for (const Case& c : cases) {
        Write("p.rs", c.bytes);
        CResPackFile pack;
        // A fresh CResPackFile is used per case, so nothing carries over from an earlier load.
        EXPECT_EQ(c.answer, pack.LoadResPackFile(CVString(Path("p.rs").c_str()))) << c.name;
    }
    CResPackFile missing;
    // A missing file answers 1, which keeps it apart from the 2 given for a file that is present
    // but damaged.
    EXPECT_EQ(1, missing.LoadResPackFile(CVString(Path("none.rs").c_str())));

    Write("p.rs", good);
    CResPackFile pack;
    ASSERT_EQ(0, pack.LoadResPackFile(CVString(Path("p.rs").c_str())));
    EXPECT_EQ(3, pack.GetVersion());
    CVString b("b/c.png");
    ASSERT_EQ(300, pack.GetFileLength(b));
    unsigned char buf[300];
    // With the buffer exactly the entry's length, the read answers 1 and the bytes match what was
    // written.
    ASSERT_EQ(1, pack.ReadFileContent(b, buf, 300));
    EXPECT_EQ(0, std::memcmp(buf, Filled(300, 2).data(), 300));
    // A smaller buffer reads a prefix and changes nothing stored.
    ASSERT_EQ(1, pack.ReadFileContent(b, buf, 5));
    EXPECT_EQ(300, pack.GetFileLength(b));
    CVString unknown("zz");
    // An unknown name gives length -1 and a read answer of 0.
    EXPECT_EQ(-1, pack.GetFileLength(unknown));
    EXPECT_EQ(0, pack.ReadFileContent(unknown, buf, 300));
}

// The head lists ten items against 6 data bytes. Only "ok" (0..4) and "end" (4..6) have a text
// name, numeric p and l, nothing negative, and fit inside the data. Items missing n, p or l, with
// a numeric name, a text p or a negative value are left out. "past" is left out because it ends at
// 7, past 6.
TEST_F(StyleFilesTest, PackItemsOfWrongShapeOrOutsideTheDataAreLeftOut) {
    const std::string head =
        R"({"ua":0,"files":[{"n":"ok","p":0,"l":4},{"p":0,"l":4},{"n":"nop","l":4},{"n":"nol","p":0},)"
        R"({"n":5,"p":0,"l":4},{"n":"ptext","p":"0","l":4},{"n":"neg","p":-1,"l":4},{"n":"negl","p":0,"l":-4},)"
        R"({"n":"past","p":3,"l":4},{"n":"end","p":4,"l":2}]})";
    Write("p.rs", vitest::mapview::RawPack(1, 1, head, Filled(6, 9)));
    CResPackFile pack;
    ASSERT_EQ(0, pack.LoadResPackFile(CVString(Path("p.rs").c_str())));
    // Only "ok" and "end" remain.
    EXPECT_EQ(2, pack.GetEntryCount());
    for (const char* name : {"nop", "nol", "ptext", "neg", "negl", "past"}) {
        CVString n(name);
        EXPECT_EQ(-1, pack.GetFileLength(n)) << name;
    }
    CVString end("end");
    // An entry that ends exactly at the data's end is kept.
    EXPECT_EQ(2, pack.GetFileLength(end));

    // A pack listing no entries still loads, answering 0, but finds no name.
    Write("e.rs", vitest::mapview::ResPack(1, 1, 0, {}));
    CResPackFile empty;
    ASSERT_EQ(0, empty.LoadResPackFile(CVString(Path("e.rs").c_str())));
    CVString any("a");
    EXPECT_EQ(-1, empty.GetFileLength(any));
}

// Each merge case sets up the current pack and the update, then gives the expected answer and
// which of the merged and update files must exist afterwards. updateLoads false corrupts the
// update's first byte. emptyUpdate gives it no entries.
struct MergeCase {
    const char* name;
    bool current;     // a current pack exists
    bool broken;      // ... and is broken
    int32_t id;       // update's identifier (current is 1)
    int ua;           // update's "ua"
    int32_t version;  // update's version (current is 5)
    bool updateLoads;
    bool emptyUpdate;
    int answer;
    bool mergedExists;
    bool updateExists;
};

TEST_F(StyleFilesTest, MergeTable) {
    // The table shows these rules. An update that does not load is kept, and the merge answers 0.
    // With no current pack, the update becomes the merged pack. A broken current pack, a different
    // identifier or an equal version answers 0 and drops the update. An update with ua 0 merges
    // even when it is older. A newer update with no entries answers 1 but writes no merged file.
    const MergeCase cases[] = {
        {"update does not load", true, false, 1, 1, 6, false, false, 0, false, true},
        {"no current pack", false, false, 1, 1, 6, true, false, 1, true, false},
        {"broken current", true, true, 1, 1, 6, true, false, 0, false, false},
        {"other identifier", true, false, 2, 1, 6, true, false, 0, false, false},
        {"complete and older", true, false, 1, 0, 4, true, false, 1, true, false},
        {"equal version", true, false, 1, 1, 5, true, false, 0, false, false},
        {"newer", true, false, 1, 1, 6, true, false, 1, true, false},
        {"newer listing nothing", true, false, 1, 1, 6, true, true, 1, false, false},
    };
    for (const MergeCase& c : cases) {
        // Both files are removed because an earlier case may have left them. The update is
        // rewritten every case.
        unlink(Path("ResPack.rs").c_str());
        unlink(Path("ResPack.rs_new").c_str());
        const StyleBytes current = vitest::mapview::ResPack(5, 1, 0, {{"keep", Filled(10, 1)}, {"swap", Filled(7, 2)}});
        if (c.current) Write("ResPack.rs", c.broken ? StyleBytes{'X', 'X', 1, 2} : current);
        StyleBytes update = c.emptyUpdate ? vitest::mapview::ResPack(c.version, c.id, c.ua, {})
                                          : vitest::mapview::ResPack(c.version, c.id, c.ua, {{"swap", Filled(9, 3)}});
        // Changing the first byte breaks the magic, so the update fails to load.
        if (!c.updateLoads) update[0] = 'Q';
        Write("ResPack.rs_svc", update);
        const int answer =
            CResPackFile::Merger2RsFiles(CVString(Path("ResPack.rs").c_str()), CVString(Path("ResPack.rs_svc").c_str()),
                                         CVString(Path("ResPack.rs_new").c_str()));
        EXPECT_EQ(c.answer, answer) << c.name;
        EXPECT_EQ(c.mergedExists, Exists("ResPack.rs_new")) << c.name;
        EXPECT_EQ(c.updateExists, Exists("ResPack.rs_svc")) << c.name;
        // In no case does the merge change the current pack's bytes.
        if (c.current && !c.broken) {
            EXPECT_EQ(Text(current), Text(vitest::mapview::ReadBytes(Path("ResPack.rs"))));
        }
    }
    // An empty current path answers 0 before anything is read.
    EXPECT_EQ(0, CResPackFile::Merger2RsFiles(CVString(), CVString("a"), CVString("b")));
}

TEST_F(StyleFilesTest, MergedPackCarriesEveryEntryOfBothPacks) {
    // Large entries, small ones crossing the 102,400-byte buffer, and names
    // the update replaces.
    std::vector<PackEntry> current = {{"big", Filled(150000, 1)}, {"swap", Filled(50, 2)}};
    // These twelve entries have lengths of 20000 + i*977 bytes, from 20000 up to 30747 for i = 11.
    // Their lengths are uneven, so copies pass the 102,400-byte buffer boundary at varying
    // offsets.
    for (int i = 0; i < 12; ++i) current.push_back({"s" + std::to_string(i), Filled(20000 + i * 977, 3 + i)});
    const std::vector<PackEntry> update = {{"swap", Filled(33, 99)}, {"new", Filled(120000, 98)}};
    Write("ResPack.rs", vitest::mapview::ResPack(5, 7, 0, current));
    // The update shares pack id 7 and has version 9, above the current 5, so this is the "newer"
    // merge.
    Write("ResPack.rs_svc", vitest::mapview::ResPack(9, 7, 1, update));
    ASSERT_EQ(
        1, CResPackFile::Merger2RsFiles(CVString(Path("ResPack.rs").c_str()), CVString(Path("ResPack.rs_svc").c_str()),
                                        CVString(Path("ResPack.rs_new").c_str())));
    EXPECT_FALSE(Exists("ResPack.rs_svc"));
    CResPackFile merged;
    ASSERT_EQ(0, merged.LoadResPackFile(CVString(Path("ResPack.rs_new").c_str())));
    // The merged pack takes the update's version and id.
    EXPECT_EQ(9, merged.GetVersion());
    EXPECT_EQ(7, merged.GetPackId());
    const StyleBytes file = vitest::mapview::ReadBytes(Path("ResPack.rs_new"));
    // Bytes 14 to 46 hold the 32-character MD5 stamp (see the stamp test). The merge leaves them
    // as zeros.
    EXPECT_EQ(std::string(32, '\0'), std::string(file.begin() + 14, file.begin() + 46));
    auto expect = [&](const std::string& name, const StyleBytes& bytes) {
        CVString n(name.c_str());
        ASSERT_EQ(static_cast<int>(bytes.size()), merged.GetFileLength(n)) << name;
        std::vector<unsigned char> buf(bytes.size());
        ASSERT_EQ(1, merged.ReadFileContent(n, buf.data(), static_cast<int>(buf.size()))) << name;
        EXPECT_TRUE(std::equal(buf.begin(), buf.end(), bytes.begin())) << name;
    };
    // Every update entry must be present, including "swap" with its new 33 bytes.
    for (const PackEntry& e : update) expect(e.name, e.bytes);
    for (const PackEntry& e : current) {
        // Current entries keep their bytes, except "swap", which the update replaced.
        if (e.name != "swap") expect(e.name, e.bytes);
    }
}

// Hex MD5 of n bytes starting at offset from.
std::string Md5HexOf(const StyleBytes& b, size_t from, size_t n) {
    return vitest::mapdata::Md5Hex(
        std::string(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n)));
}

// 1048622 is 1048576 + 46. At that length, the stamp hashes everything after the 46-byte head. One
// byte more switches to three 204800-byte samples: from 46, from length/2 (524311), and the last
// 204800 bytes. A 45-byte file, shorter than the head, answers 0 and gets no stamp.
TEST_F(StyleFilesTest, Md5StampWholeUpToOneMebibytePlus46ThenSampled) {
    Write("small", Filled(45, 1));
    EXPECT_EQ(0, CResPackFile::AddMd5ToDestFile(CVString(Path("small").c_str())));
    const size_t kSample = 204800;
    for (size_t length : {size_t(1048622), size_t(1048623)}) {
        StyleBytes bytes = Filled(length, 5);
        Write("pack", bytes);
        ASSERT_EQ(1, CResPackFile::AddMd5ToDestFile(CVString(Path("pack").c_str())));
        std::string want;
        if (length == 1048622) {
            want = Md5HexOf(bytes, 46, length - 46);
        } else {
            std::string s(bytes.begin(), bytes.end());
            want = vitest::mapdata::Md5Hex(s.substr(46, kSample) + s.substr(length / 2, kSample) +
                                           s.substr(length - kSample, kSample));
        }
        const StyleBytes stamped = vitest::mapview::ReadBytes(Path("pack"));
        // The stamp is written as 32 hex characters at bytes 14 to 46.
        EXPECT_EQ(want, std::string(stamped.begin() + 14, stamped.begin() + 46)) << length;
    }
}

// Three passes run on the same directory. When both a merged pack and a waiting update are
// present, init removes the merged pack and keeps version 1. With no update waiting, the merged
// pack replaces ResPack.rs and version 2 is read. A damaged ResPack.rs makes init answer 0.
TEST_F(StyleFilesTest, InitPutsMergedPackInPlaceUnlessAnUpdateIsWaiting) {
    const StyleBytes oldPack = vitest::mapview::ResPack(1, 1, 0, {{"a", Filled(3, 1)}});
    const StyleBytes newPack = vitest::mapview::ResPack(2, 1, 0, {{"a", Filled(4, 1)}});
    CVString dir(dir_.c_str());
    {
        Write("ResPack.rs", oldPack);
        Write("ResPack.rs_new", newPack);
        Write("ResPack.rs_svc", newPack);
        CVStyleData data;
        EXPECT_EQ(1, data.InitResPackFile(dir));
        EXPECT_FALSE(Exists("ResPack.rs_new"));
        EXPECT_EQ(1, data.ResPack().GetVersion());
    }
    {
        unlink(Path("ResPack.rs_svc").c_str());
        Write("ResPack.rs_new", newPack);
        CVStyleData data;
        EXPECT_EQ(1, data.InitResPackFile(dir));
        EXPECT_FALSE(Exists("ResPack.rs_new"));
        EXPECT_EQ(2, data.ResPack().GetVersion());
    }
    {
        Write("ResPack.rs", StyleBytes{'R', 'T'});
        CVStyleData data;
        EXPECT_EQ(0, data.InitResPackFile(dir));
    }
}

// ---- style files ----

class StyleDataTest : public StyleFilesTest {
protected:
    // The standard style files are written and the pack is opened before each test, because style
    // loads and icon loads read from the pack.
    void SetUp() override {
        StyleFilesTest::SetUp();
        vitest::mapview::WriteStyleDirectory(dir_);
        CVString dir(dir_.c_str());
        ASSERT_EQ(1, data_.InitResPackFile(dir));
    }
    // Defaults are 160 dpi, set 0 and scale 1.0.
    int Load(int dpi = 160, unsigned set = 0, float scale = 1.0f) {
        CVString dir(dir_.c_str());
        return data_.LoadMapRes(dir, dpi, set, scale);
    }
    CVStyleData data_;
};

// With the standard files, level 1 of id 1 has a line record in every draw style from 0 to 10.
TEST_F(StyleDataTest, LoadsElevenFilesAndAnswersLookUps) {
    ASSERT_EQ(1, Load());
    for (int s = 0; s < 11; ++s) {
        EXPECT_NE(nullptr, data_.GetResParam(1, 1, MAPDISSTYLE_LINE, EMAPSTYLE(s))) << s;
    }
    // The group-2 entry of style 2 lists 12, 13, 14: one of each kind.
    auto* surface = static_cast<tagMapDisSurfaceStyle*>(data_.GetResParam(2, 3, MAPDISSTYLE_SURFACE, MAPSTYLE_MAP));
    ASSERT_NE(nullptr, surface);
    EXPECT_EQ(2u, surface->borderWidth);
    EXPECT_NE(nullptr, data_.GetResParam(2, 3, MAPDISSTYLE_BUILDING, MAPSTYLE_MAP));
    EXPECT_NE(nullptr, data_.GetResParam(2, 3, MAPDISSTYLE_TEXT, MAPSTYLE_MAP));
    EXPECT_EQ(nullptr, data_.GetResParam(2, 3, MAPDISSTYLE_ICON, MAPSTYLE_MAP)) << "kind not listed";
    // Levels run from 1 to L, here 3, so both 0 and 4 find nothing.
    EXPECT_EQ(nullptr, data_.GetResParam(1, 0, MAPDISSTYLE_LINE, MAPSTYLE_MAP)) << "level 0";
    EXPECT_EQ(nullptr, data_.GetResParam(1, 4, MAPDISSTYLE_LINE, MAPSTYLE_MAP)) << "level L + 1";
    EXPECT_EQ(nullptr, data_.GetResParam(9, 1, MAPDISSTYLE_LINE, MAPSTYLE_MAP)) << "unknown id";
    EXPECT_EQ(nullptr, data_.GetResParam(1, 1, MAPDISSTYLE_LINE, EMAPSTYLE(11))) << "draw style 11";
    // Draw style 11 is out of range, so its default background is all zero.
    const tagBackGroundClr none = data_.GetBackGroundDefaultClr(EMAPSTYLE(11));
    EXPECT_EQ(0.0f, none.r + none.g + none.b + none.a);
    const tagBackGroundClr bg = data_.GetBackGroundDefaultClr(MAPSTYLE_MAP);
    // Red 0xC0 becomes 0xC0/255 as a float, and alpha 0xFF becomes 1.0.
    EXPECT_FLOAT_EQ(0xC0 / 255.0f, bg.r);
    EXPECT_FLOAT_EQ(1.0f, bg.a);
}

TEST_F(StyleDataTest, RecordsTakeTheirNamesAndSizes) {
    ASSERT_EQ(1, Load(160, 0, 1.5f));
    auto* icon = static_cast<tagMapDisIconStyle*>(data_.GetResParam(1, 1, MAPDISSTYLE_ICON, MAPSTYLE_NAVDAY_TRAFFIC));
    ASSERT_NE(nullptr, icon);
    EXPECT_EQ(0, CVString("NavDayTrafficRes/abc.png").Compare(icon->fileName));
    EXPECT_EQ(1u, icon->flag);
    EXPECT_EQ(1u, icon->bytes[0]);
    auto* arrow = static_cast<tagMapDisIconStyle*>(data_.GetResParam(3, 1, MAPDISSTYLE_ARROW, MAPSTYLE_NAVDAY_TRAFFIC));
    ASSERT_NE(nullptr, arrow);
    EXPECT_EQ(0, CVString("MapRes/abc.gif").Compare(arrow->fileName));
    EXPECT_EQ(0xFF00FF00u, arrow->colour);
    auto* line = static_cast<tagMapDisLineStyle*>(data_.GetResParam(1, 1, MAPDISSTYLE_LINE, MAPSTYLE_MAP));
    ASSERT_NE(nullptr, line);
    EXPECT_EQ(6u, line->width);
    EXPECT_EQ(9u, line->borderWidth);
    auto* building = static_cast<tagMapDisBuildingStyle*>(data_.GetResParam(2, 1, MAPDISSTYLE_BUILDING, MAPSTYLE_MAP));
    ASSERT_NE(nullptr, building);
    // The building's height scale is the scale passed to the load.
    EXPECT_FLOAT_EQ(1.5f, building->heightScale);
    auto* text = static_cast<tagMapDisTextStyle*>(data_.GetResParam(2, 1, MAPDISSTYLE_TEXT, MAPSTYLE_MAP));
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(36u, text->fontSize) << "20 x 1.5 x 1.2";
}

// One style file of a single set with the given sections, in every draw
// style's place.
void WriteAll(const std::string& dir, const vitest::mapview::StyleSet& set, unsigned sets = 1) {
    // Each of the sets copies of the set is identical, and every file in kStyleFileNames gets the
    // same bytes.
    std::vector<vitest::mapview::StyleSet> all(sets, set);
    for (const char* name : vitest::mapview::kStyleFileNames) {
        vitest::mapview::WriteBytes(dir + name, vitest::mapview::StyleFile(all));
    }
}

TEST_F(StyleDataTest, SizesScaleByDensityAndWidthOneStays) {
    struct Case {
        int dpi;
        float scale;
        uint8_t width;
        uint8_t wantWidth, wantBorder;
        uint8_t wantFont;
    };
    // Width 1 and its border stay as written. Width 4 at scale 1.5 becomes 6. The font is 20,
    // times 1.2 at 160 and 241 dpi but not at 180, 200 or 240, and times 1.5 with the scale: 20 ×
    // 1.5 × 1.2 = 36.
    const Case cases[] = {
        {160, 1.5f, 1, 1, 3, 36}, {160, 1.5f, 4, 6, 4, 36}, {160, 1.0f, 4, 4, 3, 24}, {200, 1.0f, 4, 4, 3, 20},
        {241, 1.0f, 4, 4, 3, 24}, {180, 1.0f, 1, 1, 3, 20}, {240, 1.0f, 4, 4, 3, 20},
    };
    for (const Case& c : cases) {
        vitest::mapview::StyleSet set;
        set.levels = {{{{1, 1, 2}}}};
        // Sections are listed by kind (icon, line, surface, building, text), each with its record
        // size in bytes and its records.
        set.sections = {{32, {}},
                        {37, {vitest::mapview::LineRecord(1, 0, 0, 1, c.width, 3)}},
                        {11, {}},
                        {20, {}},
                        {18, {vitest::mapview::TextRecord(2, 0, 0, 0, 20)}}};
        WriteAll(dir_, set);
        ASSERT_EQ(1, Load(c.dpi, 0, c.scale));
        auto* line = static_cast<tagMapDisLineStyle*>(data_.GetResParam(1, 1, MAPDISSTYLE_LINE, MAPSTYLE_MAP));
        auto* text = static_cast<tagMapDisTextStyle*>(data_.GetResParam(1, 1, MAPDISSTYLE_TEXT, MAPSTYLE_MAP));
        ASSERT_NE(nullptr, line);
        ASSERT_NE(nullptr, text);
        // A width-1 line keeps border 3. Otherwise the border is 3 × scale, truncated by the
        // uint8_t cast: 4.5 becomes 4.
        const uint8_t wantBorder = c.width == 1 ? 3 : static_cast<uint8_t>(3 * c.scale);
        EXPECT_EQ(c.wantWidth, line->width) << c.dpi << " " << c.scale;
        EXPECT_EQ(wantBorder, line->borderWidth) << c.dpi << " " << c.scale;
        EXPECT_EQ(c.wantFont, text->fontSize) << c.dpi << " " << c.scale;
    }
}

TEST_F(StyleDataTest, SetChoiceShortSurfaceAndLaterRecordsReplaceEarlier) {
    vitest::mapview::StyleSet first;
    first.background = 0xFF0000FFu;
    first.levels = {{{{1, 5}}}};
    first.sections = {
        {32, {}}, {37, {}}, {6, {vitest::mapview::SurfaceRecord(5, 0x11), vitest::mapview::SurfaceRecord(5, 0x22)}}};
    vitest::mapview::StyleSet second = first;
    second.background = 0xFF00FF00u;
    for (const char* name : vitest::mapview::kStyleFileNames) {
        vitest::mapview::WriteBytes(dir_ + name, vitest::mapview::StyleFile({first, second}));
    }
    ASSERT_EQ(1, Load(160, 2));  // equal to the set count: set 0
    // Background 0xFF0000FF has red in the lowest byte, so set 0 gives red 1.0. Set 1's 0xFF00FF00
    // gives green 1.0.
    EXPECT_FLOAT_EQ(1.0f, data_.GetBackGroundDefaultClr(MAPSTYLE_MAP).r);
    auto* surface = static_cast<tagMapDisSurfaceStyle*>(data_.GetResParam(1, 1, MAPDISSTYLE_SURFACE, MAPSTYLE_MAP));
    ASSERT_NE(nullptr, surface);
    EXPECT_EQ(0x22u, surface->colour);
    // The 11-byte surface records carry no border, so borderWidth reads 0.
    EXPECT_EQ(0u, surface->borderWidth);
    ASSERT_EQ(1, Load(160, 1));
    EXPECT_FLOAT_EQ(1.0f, data_.GetBackGroundDefaultClr(MAPSTYLE_MAP).g);
}

TEST_F(StyleDataTest, MissingFourthFileKeepsTheThreeBefore) {
    // indoormap.sty is the fourth file. Without it the load answers 0, the first three draw styles
    // stay loaded, and the files after it (indoor, street) are not.
    unlink(Path("indoormap.sty").c_str());
    EXPECT_EQ(0, Load());
    for (int s = 0; s < 3; ++s) EXPECT_NE(nullptr, data_.GetResParam(1, 1, MAPDISSTYLE_LINE, EMAPSTYLE(s))) << s;
    EXPECT_EQ(nullptr, data_.GetResParam(1, 1, MAPDISSTYLE_LINE, MAPSTYLE_INDOOR));
    EXPECT_EQ(nullptr, data_.GetResParam(1, 1, MAPDISSTYLE_LINE, MAPSTYLE_STREET));
}

TEST_F(StyleDataTest, DamagedFilesAnswerZeroAtEveryCut) {
    const StyleBytes whole = vitest::mapview::ReadBytes(Path("mapstyle.sty"));
    // Every cut of the file: the load answers 0 and nothing is read past the
    // bytes (the sanitizer build checks).
    for (size_t n = 0; n < whole.size(); ++n) {
        // Every prefix of the file, from 0 bytes up to one short of whole, must answer 0.
        Write("mapstyle.sty", StyleBytes(whole.begin(), whole.begin() + static_cast<long>(n)));
        EXPECT_EQ(0, Load()) << n;
    }
    struct Case {
        const char* name;
        vitest::mapview::StyleSet set;
    };
    // This builds a one-level set with one section at the given kind's index, whose record size is
    // below what that kind needs. The record of 1 byte is the extreme case.
    auto withSection = [](int kind, int size, const StyleBytes& record) {
        vitest::mapview::StyleSet set;
        set.levels = {{{{1, 1}}}};
        set.sections.resize(static_cast<size_t>(kind) + 1);
        set.sections[static_cast<size_t>(kind)] = {size, {record}};
        return set;
    };
    StyleBytes unterminated = vitest::mapview::IconRecord(1, 0, "");
    // Twenty-four 'x' bytes from offset 3 overwrite the name field, so it has no terminating NUL.
    std::memset(unterminated.data() + 3, 'x', 24);
    const Case cases[] = {
        {"icon without NUL in its field", withSection(0, 32, unterminated)},
        {"line shorter than its fields", withSection(1, 20, vitest::mapview::LineRecord(1, 0, 0, 0, 1, 1))},
        {"surface of 8 bytes", withSection(2, 8, vitest::mapview::SurfaceRecord(1, 0))},
        {"building of 12 bytes", withSection(3, 12, vitest::mapview::BuildingRecord(1, 0, 0, 0, 0, 0))},
        {"text of 10 bytes", withSection(4, 10, vitest::mapview::TextRecord(1, 0, 0, 0, 1))},
        {"arrow of 20 bytes", withSection(5, 20, vitest::mapview::ArrowRecord(1, 0, "a", 0))},
        {"record of 1 byte", withSection(2, 1, vitest::mapview::SurfaceRecord(1, 0))},
    };
    for (const Case& c : cases) {
        vitest::mapview::WriteStyleDirectory(dir_);
        Write("mapstyle.sty", vitest::mapview::StyleFile({c.set}));
        EXPECT_EQ(0, Load()) << c.name;
    }
    // Offsets and counts pointing past the end.
    struct Patch {
        const char* name;
        size_t offset;
        uint8_t value;
    };
    // The standard directory is rewritten first, which also undoes what the cases above wrote.
    const StyleBytes fresh = [&] {
        vitest::mapview::WriteStyleDirectory(dir_);
        return vitest::mapview::ReadBytes(Path("mapstyle.sty"));
    }();
    // set0 is read as a little-endian 16-bit value from bytes 73 and 74. The patches for the level
    // count, the record area and the group count are placed relative to it.
    const uint32_t set0 = fresh[73] | fresh[74] << 8;
    const Patch patches[] = {
        {"set count", 72, 255},          {"set offset", 76, 0x7F},       {"level count", set0 + 4, 200},
        {"record area", set0 + 8, 0x7F}, {"group count", set0 + 9, 250}, {"zero sets", 72, 0},
    };
    for (const Patch& p : patches) {
        StyleBytes bad = fresh;
        bad[p.offset] = p.value;
        Write("mapstyle.sty", bad);
        EXPECT_EQ(0, Load()) << p.name;
    }
}

// ---- icons and extension tables ----

TEST_F(StyleDataTest, IconsAreLaidOutInTheirTextureSize) {
    tagMapDisIconStyle icon;
    icon.fileName = "MapRes/abc.png";
    ASSERT_EQ(1, data_.LoadIconImage(&icon));
    // The 100 by 60 icon keeps its size, but its pixels are laid out in a 128 by 64 texture, with
    // 4 bytes per pixel.
    EXPECT_EQ(100u, icon.width);
    EXPECT_EQ(60u, icon.height);
    EXPECT_EQ(128u, icon.textureWidth);
    EXPECT_EQ(64u, icon.textureHeight);
    EXPECT_EQ(32u, icon.bitsPerPixel);
    const uint8_t* p = icon.pixels;
    for (unsigned y = 0; y < 64; ++y) {
        for (unsigned x = 0; x < 128; ++x) {
            const uint8_t* px = p + (y * 128 + x) * 4;
            // Texture pixels outside the image are all zero. Every image pixel is fully opaque.
            if (y >= 60 || x >= 100) {
                ASSERT_EQ(0, px[0] | px[1] | px[2] | px[3]) << x << "," << y;
            } else {
                ASSERT_EQ(255, px[3]) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(255, p[0]);                      // top left red
    EXPECT_EQ(255, p[(99) * 4 + 1]);           // top right green
    EXPECT_EQ(255, p[(59 * 128) * 4 + 2]);     // bottom left blue
    // A record that already has pixels still answers 1.
    EXPECT_EQ(1, data_.LoadIconImage(&icon));  // already loaded
    _tamsu_vi::CVMem::Deallocate(icon.pixels);

    struct Case {
        const char* name;
        unsigned bits;
    };
    // bitsPerPixel follows the source image: 24 for pal.png and 32 for the others.
    const Case cases[] = {{"MapRes/pal.png", 24}, {"MapRes/deep.png", 32}, {"MapRes/a.png", 32}};
    for (const Case& c : cases) {
        tagMapDisIconStyle other;
        other.fileName = c.name;
        ASSERT_EQ(1, data_.LoadIconImage(&other)) << c.name;
        EXPECT_EQ(c.bits, other.bitsPerPixel) << c.name;
        _tamsu_vi::CVMem::Deallocate(other.pixels);
    }
    tagMapDisIconStyle missing;
    missing.fileName = "MapRes/none.png";
    EXPECT_EQ(0, data_.LoadIconImage(&missing));
    // Both a name missing from the pack and a null record answer 0.
    EXPECT_EQ(0, data_.LoadIconImage(nullptr));

    tagMapDisIconStyle ex;
    ex.fileName = "MapRes/abc.png";
    // The Ex load fills in the image size but leaves the texture size at 0.
    EXPECT_EQ(1, data_.LoadIconImageEx(&ex));
    EXPECT_EQ(100u, ex.width);
    EXPECT_EQ(60u, ex.height);
    EXPECT_EQ(0u, ex.textureWidth);
    EXPECT_EQ(0u, ex.textureHeight);

    unsigned char* jpeg = nullptr;
    int size = 0;
    // The default image comes back byte-equal to MakeJpeg(16, 16, 40). The caller frees it with
    // CVMem.
    ASSERT_EQ(1, data_.GetDomDataDefaultImage(jpeg, size));
    const StyleBytes want = vitest::mapdata::MakeJpeg(16, 16, 40);
    ASSERT_EQ(static_cast<int>(want.size()), size);
    EXPECT_EQ(0, std::memcmp(jpeg, want.data(), want.size()));
    _tamsu_vi::CVMem::Deallocate(jpeg);

    unsigned tw = 0, th = 0;
    // 100 grows to 128 while 64 stays as it is.
    CVStyleData::GetTextureSize(100, 64, &tw, &th);
    EXPECT_EQ(128u, tw);
    EXPECT_EQ(64u, th);
}

TEST_F(StyleDataTest, DamagedIconPngAnswersZero) {
    StyleBytes png = vitest::mapview::QuarterIcon(20, 20);
    // The PNG is cut to half its length, and the pack is reopened with it, so the icon load
    // answers 0 and leaves pixels null.
    png.resize(png.size() / 2);
    Write("ResPack.rs", vitest::mapview::ResPack(1, 1, 0, {{"MapRes/abc.png", png}}));
    CVString dir(dir_.c_str());
    ASSERT_EQ(1, data_.InitResPackFile(dir));
    tagMapDisIconStyle icon;
    icon.fileName = "MapRes/abc.png";
    EXPECT_EQ(0, data_.LoadIconImage(&icon));
    EXPECT_EQ(nullptr, icon.pixels);
}

TEST_F(StyleDataTest, ExtensionTables) {
    // The standard tables hold line ids 60 and 61 only, and point ids 1 and 2. Point 2 refers to
    // icon 99.
    ASSERT_EQ(1, data_.LoadExtensionRes());
    tagLineStyle* line = data_.GetLineDrawParam(60);
    ASSERT_NE(nullptr, line);
    EXPECT_EQ(0xFF0080FFu, line->colour);
    ASSERT_NE(nullptr, data_.GetLineDrawParam(61));
    EXPECT_EQ(0xFFu, data_.GetLineDrawParam(61)->colour >> 24) << "opacity 7 is clamped to 1";
    EXPECT_EQ(nullptr, data_.GetLineDrawParam(59));
    EXPECT_EQ(nullptr, data_.GetLineDrawParam(62));
    tagMapDisIconStyle* point = data_.GetPointDrawParam(1);
    ASSERT_NE(nullptr, point);
    EXPECT_EQ(0, CVString("MapRes/a.png").Compare(point->fileName));
    EXPECT_EQ(nullptr, data_.GetPointDrawParam(0));
    EXPECT_EQ(nullptr, data_.GetPointDrawParam(2)) << "icon 99 does not exist";
    EXPECT_EQ(nullptr, data_.GetPointDrawParam(3));
    // A point record can be passed straight to LoadIconImage. This icon's texture is 64 wide.
    EXPECT_EQ(1, data_.LoadIconImage(point));
    EXPECT_EQ(64u, point->textureWidth);

    Write("ResPack.rs", vitest::mapview::ResPack(1, 1, 0, {{"point.sty", {'[', ']'}}, {"line.sty", {'[', ']'}}}));
    CVString dir(dir_.c_str());
    ASSERT_EQ(1, data_.InitResPackFile(dir));
    EXPECT_EQ(0, data_.LoadExtensionRes());
    EXPECT_EQ(nullptr, data_.GetLineDrawParam(60));
}

// ---- the engine ----

class StyleEngineTest : public StyleFilesTest {
protected:
    // The engine is made through the factory with the standard files in place. TearDown expects
    // Release to answer 0, so the test holds the only reference.
    void SetUp() override {
        StyleFilesTest::SetUp();
        vitest::mapview::WriteStyleDirectory(dir_);
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, IVStyleFactory::CreateInstance(CVString(VI_STYLE_IID), &out));
        // The factory's out value is an IVStyleInterface*. It must be cast back to that interface
        // before the downcast, or a direct cast from void* to CVStyle would skip the base
        // adjustment.
        style_ = static_cast<CVStyle*>(static_cast<IVStyleInterface*>(out));
    }
    void TearDown() override {
        if (style_ != nullptr) {
            EXPECT_EQ(0, style_->Release());
        }
        StyleFilesTest::TearDown();
    }
    // The three loads run in the same order as for CVStyleData, and all must answer 1.
    bool Start() {
        CVString dir(dir_.c_str());
        return style_->InitResPackFile(dir) == 1 && style_->LoadExtensionRes() == 1 &&
               style_->LoadMapRes(dir, 160, 0, 1.0f) == 1;
    }
    // 0 stands for "no record", which is why the reload tests first check that the colour is not
    // 0.
    uint32_t SurfaceColour() {
        auto* s = static_cast<tagMapDisSurfaceStyle*>(style_->GetResParam(2, 1, MAPDISSTYLE_SURFACE, MAPSTYLE_MAP));
        return s != nullptr ? s->colour : 0;
    }
    CVStyle* style_ = nullptr;
};

TEST_F(StyleEngineTest, FactoryAndEmptyEngine) {
    void* out = reinterpret_cast<void*>(1);
    // A null out pointer or an unknown IID answers V_E_NOTIMPL.
    EXPECT_EQ(V_E_NOTIMPL, IVStyleFactory::CreateInstance(CVString(VI_STYLE_IID), nullptr));
    EXPECT_EQ(V_E_NOTIMPL, IVStyleFactory::CreateInstance(CVString("tamsu_map_other"), &out));
    // Before any load, lookups find nothing, icons answer 0, and UpdateMapStyle and the message
    // with 12 have nothing to act on.
    EXPECT_EQ(nullptr, style_->GetResParam(1, 1, MAPDISSTYLE_LINE, MAPSTYLE_MAP));
    tagMapDisIconStyle icon;
    EXPECT_EQ(0, style_->LoadIconImage(&icon));
    style_->UpdateMapStyle();
    EXPECT_EQ(0, style_->Update(65289, 12, 0));
    // Through the registry, as the map control makes it.
    ASSERT_TRUE(vitest::RegisterEngineComponents());
    void* made = nullptr;
    ASSERT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString(VI_STYLE_CLSID), CVString(VI_STYLE_IID), &made));
    EXPECT_EQ(0, static_cast<IVStyleInterface*>(made)->Release());
}

TEST_F(StyleEngineTest, ReloadMergesLoadsAndSwapsOnUpdate) {
    ASSERT_TRUE(Start());
    const uint32_t before = SurfaceColour();
    ASSERT_NE(0u, before);
    // New style files and a newer update pack, as the data engine leaves them.
    const std::string fresh = dir_ + "fresh/";
    mkdir(fresh.c_str(), 0700);
    // The second argument shifts the surface colour by 0x10, which is checked after the swap. Only
    // the style files are copied into dir_. The pack stays, apart from the update written next.
    vitest::mapview::WriteStyleDirectory(fresh, 0x10);
    for (const char* name : vitest::mapview::kStyleFileNames) {
        vitest::mapview::WriteBytes(dir_ + name, vitest::mapview::ReadBytes(fresh + name));
    }
    Write("ResPack.rs_svc",
          vitest::mapview::ResPack(11, 1, 1, {{"MapRes/new.png", vitest::mapview::QuarterIcon(8, 8)}}));
    // The message with last argument 1 answers 0. The one with 0 answers 1 and starts the loader,
    // which WaitLoader then waits for.
    EXPECT_EQ(0, style_->Update(65289, 13, 1)) << "the completion notice passes on";
    EXPECT_EQ(1, style_->Update(65289, 13, 0));
    style_->WaitLoader();
    // The loader consumed the update, and the new data waits for the swap.
    EXPECT_FALSE(Exists("ResPack.rs_svc"));
    EXPECT_TRUE(style_->IsUpdating());
    tagMapDisIconStyle icon;
    icon.fileName = "MapRes/new.png";
    EXPECT_EQ(0, style_->LoadIconImage(&icon)) << "no icons until the swap";
    EXPECT_EQ(before, SurfaceColour()) << "old data until the swap";
    // UpdateMapStyle swaps in the loaded data and the merged pack. The new colour and the new icon
    // show only after this call.
    EXPECT_EQ(0, style_->UpdateMapStyle());
    EXPECT_FALSE(style_->IsUpdating());
    EXPECT_EQ(before + 0x10, SurfaceColour());
    EXPECT_EQ(1, style_->LoadIconImage(&icon)) << "the merged pack is in use";
    _tamsu_vi::CVMem::Deallocate(icon.pixels);
    icon.pixels = nullptr;
    // Nothing pending: nothing changes.
    EXPECT_EQ(0, style_->UpdateMapStyle());
    EXPECT_EQ(before + 0x10, SurfaceColour());
}

TEST_F(StyleEngineTest, FailedReloadKeepsOldDataAndAllowsANewOne) {
    ASSERT_TRUE(Start());
    const uint32_t before = SurfaceColour();
    const StyleBytes good = vitest::mapview::ReadBytes(Path("street.sty"));
    // street.sty is cut to 80 bytes, so the reload's style load fails.
    Write("street.sty", StyleBytes(good.begin(), good.begin() + 80));
    Write("ResPack.rs_svc",
          vitest::mapview::ResPack(11, 1, 1, {{"MapRes/new.png", vitest::mapview::QuarterIcon(8, 8)}}));
    ASSERT_EQ(1, style_->Update(65289, 13, 0));
    style_->WaitLoader();
    // After the failed load nothing is pending, and the old colour stays.
    EXPECT_FALSE(style_->IsUpdating());
    EXPECT_EQ(before, SurfaceColour());
    // The loader put the merged pack in place; the current data reads it.
    tagMapDisIconStyle icon;
    icon.fileName = "MapRes/new.png";
    EXPECT_EQ(1, style_->LoadIconImage(&icon));
    _tamsu_vi::CVMem::Deallocate(icon.pixels);
    icon.pixels = nullptr;
    unsigned char* jpeg = nullptr;
    int size = 0;
    EXPECT_EQ(1, style_->GetDomDataDefaultImage(jpeg, size));
    _tamsu_vi::CVMem::Deallocate(jpeg);
    // Mended files: a later message starts a new loader.
    Write("street.sty", good);
    ASSERT_EQ(1, style_->Update(65289, 13, 0));
    style_->WaitLoader();
    EXPECT_TRUE(style_->IsUpdating());
    style_->UpdateMapStyle();
    EXPECT_FALSE(style_->IsUpdating());
}

TEST_F(StyleEngineTest, ReleaseWhileTheLoaderRunsWaitsForIt) {
    ASSERT_TRUE(Start());
    ASSERT_EQ(1, style_->Update(65289, 13, 0));
    // The loader may still be running here. Release must still answer 0, and style_ is cleared so
    // TearDown does not release a second time.
    EXPECT_EQ(0, style_->Release());
    style_ = nullptr;
}

}  // namespace
