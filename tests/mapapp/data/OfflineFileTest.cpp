// The offline city file's header, index layers and layer heads, read from
// files written by the tests' offline writer, and the whole-file check code
// the package manager compares with the header.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ConfigWriter.h"
#include "DataTestSupport.h"
#include "OfflineCityWriter.h"
#include "data/BVDCFileText.h"
#include "data/BVMDInfo.h"

namespace {

using namespace _tamsu_framework;
using datatest::FreshDir;
using datatest::S;
namespace md = vitest::mapdata;

// Grid bound whose first and third values are left and right, as the left-equal-to-right case
// edits. Its fourth value is read back as m_gridBound[3].
const int32_t kGrid[4] = {1000, 2000, 9000, 10000};

md::OfflineLayer Layer(uint16_t levels, int16_t dataLevel) {
    md::OfflineLayer l;
    l.levelCount = levels;
    l.dataLevel = dataLevel;
    return l;
}

// A header of version with layers of the given level counts over levels
// [3, 10]; change edits the writer before the build.
md::Bytes Header(int32_t version, std::vector<uint16_t> counts, void (*change)(md::OfflineCityWriter&) = nullptr) {
    // City 131, data version 5, levels 3 to 10. change may replace the whole writer.
    md::OfflineCityWriter w(version, 131, 5, kGrid, 3, 10);
    for (uint16_t c : counts) w.AddLayer(Layer(c, 18));
    if (change != nullptr) change(w);
    md::Bytes file = w.Build();
    // Truncates or pads to exactly the 256-byte header.
    file.resize(256);
    return file;
}

// Levels 0 to 20 with layers of one level each, announcing count of them:
// only the records that fit the 256 bytes are written.
md::Bytes Wide(int32_t version, int layers, int32_t count) {
    md::OfflineCityWriter w(version, 131, 5, kGrid, 0, 20);
    for (int i = 0; i < layers; ++i) w.AddLayer(Layer(1, 18));
    // Overrides the announced layer count independently of how many layers were added.
    w.layerCount = count;
    md::Bytes file = w.Build();
    file.resize(256);
    return file;
}

// Read from an exact 256-byte heap copy, so a read past it is caught.
unsigned long ReadHeader(const md::Bytes& bytes, CBVMDInfo& info, size_t length = 256) {
    // The exact heap copy means a read beyond length is caught by memory checkers, not absorbed by
    // spare capacity.
    std::vector<char> exact(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    return info.Read(exact.data(), exact.size());
}

TEST(OfflineHeaderTest, AcceptsOnlyWellFormedHeaders) {
    struct Case {
        const char* what;
        md::Bytes bytes;
        size_t length;
        unsigned long answer;
    };
    md::Bytes v2000MagicAt64 = Header(1000, {8});
    // Only the version field at 56 is changed. The magic stays at 64, where version 2000 does not
    // accept it.
    md::SetU32At(v2000MagicAt64, 56, 2000);
    md::Bytes version1001 = Header(1000, {8});
    md::SetU32At(version1001, 56, 1001);
    md::Bytes countZero = Header(1000, {8});
    // Clears the first layer's level count, the field the "a layer of 0 levels" case needs.
    md::SetU16At(countZero, 64 + 72 + 6, 0);
    md::Bytes spoilt = Header(1000, {8});
    spoilt[64 + 5] = 'X';
    // Each case expects the 256-byte header to be accepted whole (256) or refused (0).
    const Case cases[] = {
        {"version 1000, magic at 64", Header(1000, {8}), 256, 256},
        {"version 2000, magic at 76", Header(2000, {8}), 256, 256},
        {"version 2000, magic at 64", v2000MagicAt64, 256, 0},
        {"255 bytes", Header(1000, {8}), 255, 0},
        {"version 1001", version1001, 256, 0},
        {"a layer of 0 levels", countZero, 256, 0},
        {"grid left equal to right",
         Header(1000, {8},
                [](md::OfflineCityWriter& w) {
                    const int32_t g[4] = {5, 2000, 5, 10000};
                    w = md::OfflineCityWriter(1000, 131, 5, g, 3, 10);
                    w.AddLayer(Layer(8, 18));
                }),
         256, 0},
        {"lowest level above highest",
         Header(1000, {8},
                [](md::OfflineCityWriter& w) {
                    w = md::OfflineCityWriter(1000, 131, 5, kGrid, 11, 10);
                    w.AddLayer(Layer(8, 18));
                }),
         256, 0},
        {"more layers than the highest level",
         Header(1000, {8},
                [](md::OfflineCityWriter& w) {
                    // Levels 0 to 1 with two layers: more layers than the highest level.
                    w = md::OfflineCityWriter(1000, 131, 5, kGrid, 0, 1);
                    w.AddLayer(Layer(1, 18));
                    w.AddLayer(Layer(1, 18));
                }),
         256, 0},
        {"a byte after TAMSU", spoilt, 256, 0},
        {"15 layers in version 1000", Wide(1000, 15, 15), 256, 256},
        {"16 layers in version 1000", Wide(1000, 15, 16), 256, 0},
        {"13 layers in version 2000", Wide(2000, 13, 13), 256, 256},
        {"14 layers in version 2000", Wide(2000, 13, 14), 256, 0},
    };
    for (const Case& c : cases) {
        CBVMDInfo info;
        EXPECT_EQ(c.answer, ReadHeader(c.bytes, info, c.length)) << c.what;
        // A refused header must leave info at zero: no layers and version 0.
        if (c.answer == 0) {
            EXPECT_EQ(0, info.GetLayerCount()) << c.what;
            EXPECT_EQ(0, info.m_nVersion) << c.what;
        }
    }
}

TEST(OfflineHeaderTest, CarriesFieldsOfBothVersions) {
    for (int32_t version : {1000, 2000}) {
        md::Bytes bytes = Header(version, {5, 3}, [](md::OfflineCityWriter& w) {
            const int32_t city[4] = {1, 2, 3, 4};
            // Distinct city bound values, so they cannot be confused with the grid bound read back
            // below.
            std::memcpy(w.cityBound, city, sizeof city);
        });
        CBVMDInfo info;
        ASSERT_EQ(256u, ReadHeader(bytes, info)) << version;
        // The check code is the file's first 32 bytes as text.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 32), std::string(info.m_szCheckCode));
        EXPECT_EQ(131, info.m_nCityId);
        EXPECT_EQ(version, info.m_nVersion);
        EXPECT_EQ(5, info.m_nDataVersion);
        EXPECT_EQ(version == 2000 ? 7 : 0, info.m_nExtra[0]);
        EXPECT_EQ(4, info.m_cityBound[3]);
        EXPECT_EQ(10000, info.m_gridBound[3]);
        ASSERT_EQ(2, info.GetLayerCount());
        // The first index layer starts right after the 256-byte header.
        EXPECT_EQ(static_cast<int32_t>(256), info.GetIdxLayer(0)->m_nOffset);
        CBVMDInfo copy(info);
        ASSERT_EQ(2, copy.GetLayerCount());
        // The copy is deep: each layer is a separate object with the same contents.
        EXPECT_NE(info.GetIdxLayer(1), copy.GetIdxLayer(1));
        EXPECT_EQ(info.GetIdxLayer(1)->m_nFirstLevel, copy.GetIdxLayer(1)->m_nFirstLevel);
    }
}

TEST(OfflineHeaderTest, LevelBandsRunFromTheLastLayerUp) {
    CBVMDInfo info;
    // Over levels 3 to 10 the last layer (3 levels) takes 3 to 5 and layer 0 (5 levels) takes 6 to
    // 10. Levels below 3 or above 10 go to the nearer end band, so 1 gives layer 1 with first 3
    // and 12 gives layer 0 with first 6.
    ASSERT_EQ(256u, ReadHeader(Header(1000, {5, 3}), info));
    struct {
        uint16_t level;
        uint16_t layer;
        uint16_t first;
    } const cases[] = {{3, 1, 3}, {5, 1, 3}, {6, 0, 6}, {10, 0, 6}, {12, 0, 6}, {1, 1, 3}};
    for (const auto& c : cases) {
        // The 99 starting values show that GetLayer really wrote every output.
        uint16_t layer = 99, first = 99, dataLevel = 99;
        ASSERT_EQ(1, info.GetLayer(c.level, layer, first, dataLevel)) << c.level;
        EXPECT_EQ(c.layer, layer) << c.level;
        EXPECT_EQ(c.first, first) << c.level;
        EXPECT_EQ(18, dataLevel);
    }
    // Bands that leave levels 9 and 10 uncovered.
    CBVMDInfo gap;
    ASSERT_EQ(256u, ReadHeader(Header(1000, {2, 3}), gap));
    uint16_t layer, first, dataLevel;
    // A level outside every band answers 0.
    EXPECT_EQ(0, gap.GetLayer(10, layer, first, dataLevel));
}

TEST(OfflineHeaderTest, LayerHeadSizesItsTableAsSixteenBits) {
    struct {
        int32_t entries;
        unsigned long length;
    } const cases[] = {{0, 0}, {4, 16}, {16383, 65532}, {16384, 0}};
    for (const auto& c : cases) {
        md::Bytes head(64, 0);
        head[0] = 2;
        md::SetU32At(head, 12, static_cast<uint32_t>(c.entries));
        md::SetU32At(head, 16, 320);
        CBVMDLayer layer;
        ASSERT_EQ(64u, layer.ReadHead(reinterpret_cast<const char*>(head.data()), 64)) << c.entries;
        EXPECT_EQ(c.length, layer.GetDataLength()) << c.entries;
        EXPECT_EQ(-1, layer.m_nOffsetValue);
        EXPECT_EQ(320, layer.m_nTableOffset);
        // Four spare bytes beyond the table; the first entry is set to 0x1234 so GetAt can be
        // checked.
        std::vector<char> table(c.length + 4, 0);
        md::Bytes four;
        md::PutU32(four, 0x1234);
        std::memcpy(table.data(), four.data(), 4);
        if (c.length == 0) {
            EXPECT_EQ(0u, layer.ReadData(table.data(), table.size()));
            EXPECT_EQ(nullptr, layer.GetAt(0));
        } else {
            ASSERT_EQ(c.length, layer.ReadData(table.data(), table.size()));
            ASSERT_NE(nullptr, layer.GetAt(0));
            EXPECT_EQ(0x1234, *layer.GetAt(0));
            // The index length/4 is one past the last entry, so GetAt gives null.
            EXPECT_EQ(nullptr, layer.GetAt(c.length / 4));
        }
        // A buffer one byte short of the table is refused.
        EXPECT_EQ(0u, layer.ReadData(table.data(), c.length == 0 ? 0 : c.length - 1));
    }
    CBVMDLayer layer;
    EXPECT_EQ(0u, layer.ReadHead(nullptr, 64));
    EXPECT_EQ(0u, layer.WriteHead(nullptr, 0));
    CBVMDIdxParcel parcel;
    EXPECT_EQ(nullptr, parcel.GetAt(0));
    ASSERT_EQ(1, parcel.Init(2, 3, 4));
    // Init(2, 3, 4) gives 24 bytes, the product of the three arguments. A zero argument makes Init
    // fail.
    EXPECT_EQ(24u, parcel.GetLength());
    EXPECT_EQ(0, parcel.Init(0, 3, 4));
}

TEST(OfflineHeaderTest, CheckCodeSamplesFilesAboveOneMebibyte) {
    const std::string dir = FreshDir("offline-checkcode");
    // Files of 1048608 bytes (32 plus one mebibyte) hash everything after byte 32. One byte more
    // switches to sampling three 204800-byte pieces: after the first 32 bytes, from the middle,
    // and at the end.
    for (size_t length : {size_t{1048608}, size_t{1048609}}) {
        std::string bytes(length, 0);
        // A varying byte pattern makes the sampled pieces differ, so a wrong slice changes the
        // hash.
        for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 131) >> 7);
        datatest::WriteFile(dir + "c.dat", bytes);
        std::string want;
        if (length == 1048608) {
            want = md::Md5Hex(bytes.substr(32));
        } else {
            want =
                md::Md5Hex(bytes.substr(32, 204800) + bytes.substr(length / 2, 204800) + bytes.substr(length - 204800));
        }
        char hex[33];
        // Skips 32 bytes and writes 32 hex digits plus a terminator into hex.
        ASSERT_EQ(1, FileCheckCode(S((dir + "c.dat").c_str()), 32, hex));
        EXPECT_EQ(want, std::string(hex)) << length;
        // The tests' writer must compute the same code, so the files it builds carry matching
        // check codes.
        EXPECT_EQ(want, md::OfflineCheckCode(md::Bytes(bytes.begin(), bytes.end()))) << length;
    }
}

}  // namespace
