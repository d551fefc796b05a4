// getAreaByNum over generated PhoneNo.dat files: the number rules (prefixes,
// pauses, fixed answers), every prefix of the sample table in both tree
// encodings, bounded output, and malformed files.
#include <android/asset_manager_folder.h>
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AreaLookup.h"
#include "DataFile.h"
#include "NoAreaTestSupport.h"
#include "PhoneNoDataBuilder.h"

namespace {

using phoneno::Malformation;
using phoneno::TreeEncoding;

// The answer for any number the table cannot place, including the damaged entries further down. It
// is compared only after conversion to GB2312, like every expected name.
const char kUnknown[] = "未知城市";

// Runs the lookup and answers its GB2312 text; expected names are converted
// to GB2312 with the generator's converter for comparison.
std::string lookUp(const char* number) {
    // The buffer is filled with 0x5A, not zeros, so old zero bytes cannot stand in for a
    // terminator the lookup failed to write.
    char area[64];
    std::memset(area, 0x5A, sizeof area);
    int n = getAreaByNum(area, sizeof area, number);
    EXPECT_EQ(n, static_cast<int>(std::strlen(area))) << number;
    return area;
}

// Expected names are written in UTF-8 in these tests and converted here, because getAreaByNum
// produces GB2312 bytes.
std::string gb(const std::string& utf8) { return phoneno::toGb2312(utf8); }

// Parameterized on the tree encoding, so every TEST_P below runs once with the Terminated and once
// with the Compact data file.
class AreaLookup : public ::testing::TestWithParam<TreeEncoding> {
protected:
    void SetUp() override {
        // This writes the sample table, version 0x0101, as the asset and points the global
        // gAssetManager at it. The lookup reads only through that global, so it has to be set
        // before the first call.
        folders_.putAsset(phoneno::buildDataFile(phoneno::sampleProvinces(), 0x0101, GetParam()));
        gAssetManager = vi_asset_manager_for_folder(folders_.assets().c_str());
    }
    // Clearing the global stops a later test from reading through a manager whose folder has been
    // deleted.
    void TearDown() override { gAssetManager = nullptr; }

    // Its destructor runs after TearDown and deletes the folder and its files.
    noareatest::DataFolders folders_;
};

struct NumberCase {
    const char* number;
    const char* area;  // UTF-8
};

TEST_P(AreaLookup, NumberRules) {
    // In the cases that follow, numbers left with fewer than seven significant characters after
    // leading prefixes are dropped answer the unknown city rather than a shorter match. For
    // example, "139123" has six characters.
    const NumberCase cases[] = {
        {"13800100000", "北京"},  // province equal to its city: named once
        {"+8613800100000", "北京"},
        {"13912345678", "广东深圳"},
        {"+8613912345678", "广东深圳"},
        {"008613912345678", "广东深圳"},
        {"1795113912345678", "广东深圳"},   // dial prefix, then a mobile number
        {"17951075512345678", "广东深圳"},  // dial prefix, then "0755123" as a fixed-line key
        {"1791102512345678", "江苏南京"},
        {"1791013800100000", "北京"},
        {"1252013912345678", "广东深圳"},
        {"125930512888", "江苏苏州"},
        {"17951", kUnknown},
        {"0101234", "北京"},  // seven characters beginning with the area code 010
        {"01062345678", "北京"},
        {"02012345678", "广东广州"},
        {"0755", "广东深圳"},
        {"+86010", "北京"},
        {"15851990000", "江苏苏州"},
        {"15123450000", "江苏南京"},
        {"1391234W5678", "广东深圳"},  // the pause comes after seven characters
        {"139123p4567", kUnknown},     // six characters before the pause
        {"139123P4567", kUnknown},
        {"139123", kUnknown},
        {"008612345", kUnknown},  // "0086" dropped, five characters left
        {"13912365555", kUnknown},
        {"15923456789", kUnknown},
        {"19912345678", kUnknown},
        {"0999123", kUnknown},
        {"01", kUnknown},
        {"abcdefghij", kUnknown},
        {"", kUnknown},
        {"0085212345678", "香港"},
        {"00853123456", "澳门"},
        {"008862123456", "台湾"},
        {"+8600852123", "香港"},
    };
    for (const NumberCase& c : cases) EXPECT_EQ(lookUp(c.number), gb(c.area)) << c.number;
}

// The expected text is the province alone when the province and city share a name, as 北京 does in
// NumberRules. Otherwise it is the province followed by the city.
TEST_P(AreaLookup, EveryPrefixOfTheTableFindsItsCity) {
    for (const phoneno::Province& p : phoneno::sampleProvinces()) {
        for (const phoneno::City& c : p.cities) {
            const std::string expected = p.name == c.name ? gb(p.name) : gb(p.name) + gb(c.name);
            for (const std::string& prefix : c.prefixes) {
                EXPECT_EQ(lookUp((prefix + "8888").c_str()), expected) << prefix;
            }
            // The area code padded with "8888888" is long enough to form a fixed-line key, so each
            // code is checked as well as each mobile prefix.
            EXPECT_EQ(lookUp((c.areaCode + "8888888").c_str()), expected) << c.areaCode;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothEncodings, AreaLookup, ::testing::Values(TreeEncoding::Terminated, TreeEncoding::Compact));

// A capacity of 7 leaves room for 6 text bytes and the terminator. "广东深圳" is 8 bytes in GB2312, so
// the answer is the first three characters, 6 bytes, and the lookup returns 6. Bytes 7 through 15
// must still hold the 0x5A fill.
TEST(AreaLookupOutput, TextIsCutToCapacityAndNothingBeyondIsWritten) {
    noareatest::DataFolders folders;
    folders.putAsset(phoneno::buildDataFile(phoneno::sampleProvinces(), 0x0101, TreeEncoding::Compact));
    gAssetManager = vi_asset_manager_for_folder(folders.assets().c_str());
    char area[16];
    std::memset(area, 0x5A, sizeof area);
    EXPECT_EQ(getAreaByNum(area, 7, "13912345678"), 6);
    EXPECT_EQ(std::string(area), gb("广东深圳").substr(0, 6));
    for (size_t i = 7; i < sizeof area; ++i) EXPECT_EQ(area[i], 0x5A) << i;

    // A zero capacity, a null buffer or a null number each make the lookup return -1.
    EXPECT_EQ(getAreaByNum(area, 0, "13912345678"), -1);
    EXPECT_EQ(getAreaByNum(nullptr, 8, "13912345678"), -1);
    EXPECT_EQ(getAreaByNum(area, 8, nullptr), -1);
    gAssetManager = nullptr;
}

// Hong Kong has a fixed answer, and a number that is too short is rejected outright. Neither
// touches the data file, so the capture stays empty even though no PhoneNo.dat exists.
TEST(AreaLookupOutput, FixedAnswersDoNotOpenTheDataFile) {
    noareatest::DataFolders folders;  // holds no PhoneNo.dat at all
    gAssetManager = vi_asset_manager_for_folder(folders.assets().c_str());
    vi_log_capture_start();
    EXPECT_EQ(lookUp("0085212345678"), gb("香港"));
    EXPECT_EQ(lookUp("139123"), gb(kUnknown));
    auto quiet = vi_log_capture_take();
    EXPECT_TRUE(quiet.empty()) << quiet.front().text;

    // A full mobile number does need the file. Its absence shows up as the "asset==NULL" log line
    // and the unknown city.
    EXPECT_EQ(lookUp("13912345678"), gb(kUnknown));
    auto lines = vi_log_capture_take();
    vi_log_capture_stop();
    bool triedAsset = false;
    for (const auto& l : lines) triedAsset |= l.text == "asset==NULL";
    EXPECT_TRUE(triedAsset);
    gAssetManager = nullptr;
}

struct MalformedCase {
    Malformation kind;
    std::vector<NumberCase> numbers;
};

// Damaged files answer "unknown city" for what they damage and keep
// answering the rest; the sanitizers check that nothing is read or written
// out of bounds meanwhile.
TEST(AreaLookupMalformed, DamagedEntriesDoNotMatch) {
    // Each kind of damage spoils only the entries it touches. For example, with an overlong city
    // name the 深圳 lookups fail for both the mobile and the fixed-line key, while 北京, 苏州 and 广州
    // still resolve from the same file.
    const MalformedCase cases[] = {
        {Malformation::LongCityName,
         {{"13912345678", kUnknown},
          {"0755123", kUnknown},
          {"13800100000", "北京"},
          {"15851230000", "江苏苏州"},
          {"02012345678", "广东广州"}}},
        {Malformation::LongProvinceName,
         {{"15851230000", kUnknown}, {"0512123", kUnknown}, {"13912345678", "广东深圳"}}},
        {Malformation::IndexPastLoad, {{"13800100000", kUnknown}, {"0101234", kUnknown}}},
        {Malformation::HugeIndexLength, {{"13800100000", kUnknown}, {"0101234", kUnknown}}},
        {Malformation::UnterminatedIndex,
         {{"15851230000", kUnknown},
          {"0512123", kUnknown},
          {"13902500000", "江苏南京"},
          {"13912345678", "广东深圳"},
          {"0251234", "江苏南京"}}},
        {Malformation::BackwardOffset,
         {{"15920000000", kUnknown}, {"02012345678", "广东广州"}, {"13800100000", "北京"}}},
        {Malformation::OffsetPastFile,
         {{"15851230000", kUnknown}, {"15123450000", "江苏南京"}, {"0512123", "江苏苏州"}}},
        {Malformation::TreePastBuffer,
         {{"15851230000", kUnknown}, {"15123450000", "江苏南京"}, {"0512123", "江苏苏州"}}},
        {Malformation::TruncatedFile, {{"15851230000", kUnknown}, {"13912345678", "广东深圳"}}},
        {Malformation::BadAreaCode, {{"01012345678", kUnknown}, {"13800100000", "北京"}, {"02012345678", "广东广州"}}},
        {Malformation::ShortHeader, {{"13800100000", kUnknown}, {"0101234", kUnknown}}},
    };
    // Every damage kind is written in both tree encodings, each into its own fresh folder, so no
    // case sees another case's file.
    for (TreeEncoding enc : {TreeEncoding::Terminated, TreeEncoding::Compact}) {
        for (const MalformedCase& c : cases) {
            // The trace labels any failure with the damage kind, since the numbers repeat from
            // case to case.
            SCOPED_TRACE(phoneno::malformationName(c.kind));
            noareatest::DataFolders folders;
            folders.putAsset(phoneno::malformedDataFile(c.kind, enc));
            gAssetManager = vi_asset_manager_for_folder(folders.assets().c_str());
            for (const NumberCase& n : c.numbers) EXPECT_EQ(lookUp(n.number), gb(n.area)) << n.number;
            gAssetManager = nullptr;
        }
    }
}

}  // namespace
