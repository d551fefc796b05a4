// Conversions through the system ICU found at run time, and what happens
// when no converter can be found.
#include <android/asset_manager_folder.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AreaLookup.h"
#include "DataFile.h"
#include "IcuLoader.h"
#include "NoAreaTestSupport.h"
#include "PhoneNoDataBuilder.h"

namespace {

class IcuLoader : public ::testing::Test {
protected:
    void TearDown() override { noarea_setIcuCandidates(nullptr, nullptr); }
};

TEST_F(IcuLoader, ConvertsBetweenUtf8AndGb2312) {
    void* icu = openDLL();
    ASSERT_NE(icu, nullptr) << "the host's ICU is found after the phone's candidates";
    char gb[16];
    EXPECT_EQ(utf82gb2312(gb, 9, "香港0755"), 0);
    EXPECT_EQ(std::string(gb),
              "\xcf\xe3\xb8\xdb"
              "0755");
    EXPECT_EQ(gb[8], 0);
    char utf8[32];
    EXPECT_EQ(gb23122utf8(utf8, 17, "\xce\xb4\xd6\xaa\xb3\xc7\xca\xd0"), 0);
    EXPECT_EQ(std::string(utf8), "未知城市");
    closeDLL(icu);
}

TEST_F(IcuLoader, OutputStaysWithinCapacity) {
    void* icu = openDLL();
    ASSERT_NE(icu, nullptr);
    char gb[8];
    std::memset(gb, 0x5A, sizeof gb);
    EXPECT_NE(utf82gb2312(gb, 3, "香港"), 0) << "overflow is reported";
    EXPECT_EQ(gb[3], 0x5A);
    closeDLL(icu);
}

// The machine's own ICU release, whichever it is, is found by its versioned
// file name, and its converter by the matching symbol suffix alone.
TEST_F(IcuLoader, FindsTheInstalledReleaseAndItsSuffix) {
    const std::vector<std::string> installed = noarea::installedIcuLibraries();
    ASSERT_FALSE(installed.empty()) << "this machine has a versioned libicuuc";
    const std::string& newest = installed.front();
    const std::string name = newest.substr(newest.rfind('/') + 1);
    ASSERT_EQ(name.rfind("libicuuc.so.", 0), 0u) << newest;
    const std::string major = name.substr(std::strlen("libicuuc.so."));
    ASSERT_FALSE(major.empty());
    EXPECT_EQ(major.find_first_not_of("0123456789"), std::string::npos) << newest;

    // Only the machine's library and no symbol names of its own: the suffix
    // comes from the file name.
    const char* const library[] = {newest.c_str(), nullptr};
    const char* const noNames[] = {nullptr};
    noarea_setIcuCandidates(library, noNames);
    void* icu = openDLL();
    ASSERT_NE(icu, nullptr) << newest << " with ucnv_convert_" << major;
    char gb[16];
    EXPECT_EQ(utf82gb2312(gb, 9, "香港0755"), 0);
    EXPECT_EQ(std::string(gb),
              "\xcf\xe3\xb8\xdb"
              "0755");
    closeDLL(icu);
}

TEST_F(IcuLoader, WithoutIcuBuffersStayZeroFilled) {
    const char* const missingLibrary[] = {"/nonexistent/libicuuc.so", nullptr};
    // A library that loads but holds no converter.
    const char* const otherLibrary[] = {"libc.so.6", nullptr};
    const char* const missingSymbol[] = {"ucnv_convert_3_8", "no_such_converter", nullptr};
    struct {
        const char* what;
        const char* const* libraries;
        const char* const* symbols;
    } cases[] = {{"no library", missingLibrary, nullptr}, {"no symbol", otherLibrary, missingSymbol}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        noarea_setIcuCandidates(c.libraries, c.symbols);
        void* icu = openDLL();
        EXPECT_EQ(icu, nullptr);
        char gb[8];
        std::memset(gb, 0x5A, sizeof gb);
        EXPECT_EQ(utf82gb2312(gb, 8, "139"), 0);
        EXPECT_EQ(std::string(gb, 8), std::string(8, '\0'));
        closeDLL(icu);
    }
    noarea_setIcuCandidates(nullptr, nullptr);
    void* icu = openDLL();
    EXPECT_NE(icu, nullptr) << "defaults restored";
    closeDLL(icu);
}

// Without any ICU the whole look-up answers the empty text, as the natives
// then do; with it, the city's name.
TEST_F(IcuLoader, WithoutIcuTheAreaIsEmpty) {
    noareatest::DataFolders folders;
    folders.putAsset(phoneno::buildDataFile(phoneno::sampleProvinces(), 0x0101, phoneno::TreeEncoding::Compact));
    gAssetManager = vi_asset_manager_for_folder(folders.assets().c_str());
    const char* const noLibrary[] = {"/nonexistent/libicuuc.so", nullptr};
    noarea_setIcuCandidates(noLibrary, nullptr);
    for (const char* number : {"13912345678", "0085212345678"}) {
        char* area = noarea::areaOfUtf8Number(number);
        ASSERT_NE(area, nullptr);
        EXPECT_STREQ(area, "") << number;
        std::free(area);
    }
    noarea_setIcuCandidates(nullptr, nullptr);
    char* area = noarea::areaOfUtf8Number("13912345678");
    ASSERT_NE(area, nullptr);
    EXPECT_STREQ(area, "广东深圳");
    std::free(area);
    gAssetManager = nullptr;
}

TEST_F(IcuLoader, NullPointersConvertNothing) {
    void* icu = openDLL();
    char buf[4] = {1, 2, 3, 4};
    EXPECT_EQ(utf82gb2312(nullptr, 4, "x"), 0);
    EXPECT_EQ(utf82gb2312(buf, 4, nullptr), 0);
    EXPECT_EQ(buf[0], 1);
    closeDLL(icu);
    EXPECT_EQ(gb23122utf8(buf, 4, "x"), 0) << "after closeDLL there is no converter";
    EXPECT_EQ(std::string(buf, 4), std::string(4, '\0'));
}

}  // namespace
