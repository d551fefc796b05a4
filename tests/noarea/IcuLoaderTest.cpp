// Conversions through the system ICU found at run time, and what happens
// when no converter can be found.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "IcuLoader.h"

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

TEST_F(IcuLoader, WithoutIcuBuffersStayZeroFilled) {
    const char* const missingLibrary[] = {"/nonexistent/libicuuc.so", nullptr};
    const char* const hostLibrary[] = {"libicuuc.so.72", nullptr};
    const char* const missingSymbol[] = {"ucnv_convert_3_8", "no_such_converter", nullptr};
    struct {
        const char* what;
        const char* const* libraries;
        const char* const* symbols;
    } cases[] = {{"no library", missingLibrary, nullptr}, {"no symbol", hostLibrary, missingSymbol}};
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
