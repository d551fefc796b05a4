// Which PhoneNo.dat is used (asset or newer external copy) and the version
// that getFileVersion reports for it.
#include <android/asset_manager_folder.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AreaLookup.h"
#include "DataFile.h"
#include "NoAreaTestSupport.h"
#include "PhoneNoDataBuilder.h"

namespace {

using phoneno::TreeEncoding;

std::vector<uint8_t> sampleFile(uint16_t version, TreeEncoding enc = TreeEncoding::Terminated) {
    return phoneno::buildDataFile(phoneno::sampleProvinces(), version, enc);
}

struct VersionCase {
    const char* what;
    int asset;     // version, or -1 for no file, or -2 for a three-byte file
    int external;  // the same
    int expected;
};

// -1 writes no file at all. -2 writes the three bytes {0, 0, 7}, too short for a full header.
void put(const noareatest::DataFolders& f, bool external, int version) {
    if (version == -1) return;
    std::vector<uint8_t> bytes =
        version == -2 ? std::vector<uint8_t>{0, 0, 7} : sampleFile(static_cast<uint16_t>(version));
    external ? f.putExternal(bytes) : f.putAsset(bytes);
}

TEST(DataFile, VersionOfTheFileInUse) {
    // The result carries the source in the high part (1 for the asset, 2 for the external copy)
    // over the 16-bit version. For example, external 0x0102 beats asset 0x0101 and gives 0x20102.
    // An external copy is used only when it is strictly newer, and it is never used without an
    // asset.
    const VersionCase cases[] = {
        {"newer external copy wins", 0x0101, 0x0102, 0x20102},
        {"equal versions keep the asset", 0x0101, 0x0101, 0x10101},
        {"older external copy", 0x0102, 0x0101, 0x10102},
        {"asset only", 0x0101, -1, 0x10101},
        {"external without asset", -1, 0x0102, 0},
        {"no file at all", -1, -1, 0},
        {"external header cut short", 0x0101, -2, 0},
        {"asset header cut short", -2, 0x0102, 0},
        {"short asset alone: the missing byte reads as 0", -2, -1, 0x10700},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.what);
        noareatest::DataFolders folders;
        put(folders, false, c.asset);
        put(folders, true, c.external);
        gAssetManager = vi_asset_manager_for_folder(folders.assets().c_str());
        EXPECT_EQ(getFileVersion(), c.expected);
        // getFileVersion must close the file again before returning.
        EXPECT_EQ(gFileInfo.opened, 0) << "the file is closed again";
        gAssetManager = nullptr;
    }
}

TEST(DataFile, NoFileReportsVersionZeroAfterAnEarlierRead) {
    noareatest::DataFolders folders;
    folders.putAsset(sampleFile(0x0101));
    folders.putExternal(sampleFile(0x0102));
    gAssetManager = vi_asset_manager_for_folder(folders.assets().c_str());
    EXPECT_EQ(getFileVersion(), 0x20102);
    folders.removeAsset();
    folders.removeExternal();
    // A stale version from the earlier call must not come back once both files are gone.
    EXPECT_EQ(getFileVersion(), 0);
    gAssetManager = nullptr;
    EXPECT_EQ(getFileVersion(), 0) << "no asset manager";
}

TEST(DataFile, SecondStorageVariableAndOverlongPaths) {
    noareatest::DataFolders folders;
    folders.putAsset(sampleFile(0x0101));
    folders.putExternal(sampleFile(0x0102));
    gAssetManager = vi_asset_manager_for_folder(folders.assets().c_str());

    // With no storage variable the external path becomes "/PhoneNo.dat", so only the asset counts.
    unsetenv("EXTERNAL_STORAGE");
    EXPECT_EQ(getFileVersion(), 0x10101) << "no storage variable: \"/PhoneNo.dat\" is not there";
    // The second variable is consulted when the first is unset, which brings back the newer copy.
    setenv("EXTERNAL_STORAGE_2", folders.sdcard().c_str(), 1);
    EXPECT_EQ(getFileVersion(), 0x20102);

    // "<dir>/PhoneNo.dat" must fit in 63 characters. A longer path is ignored
    // rather than cut down to the name of some other file ("<dir>/Ph").
    std::string deep = folders.sdcard() + "/" + std::string(59 - folders.sdcard().size(), 'd');
    ASSERT_EQ(deep.size(), 60u);
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    ASSERT_TRUE(phoneno::writeFile(deep + "/PhoneNo.dat", sampleFile(0x0102)));
    ASSERT_TRUE(phoneno::writeFile(deep + "/Ph", sampleFile(0x0103)));
    setenv("EXTERNAL_STORAGE", deep.c_str(), 1);
    // EXTERNAL_STORAGE_2 still points at a newer copy, yet the answer is the asset's. A set but
    // overlong first variable therefore does not fall through to the second.
    EXPECT_EQ(getFileVersion(), 0x10101);
    std::remove((deep + "/PhoneNo.dat").c_str());
    std::remove((deep + "/Ph").c_str());
    rmdir(deep.c_str());
    gAssetManager = nullptr;
}

TEST(DataFile, LookupsReadTheNewerExternalCopy) {
    noareatest::DataFolders folders;
    folders.putAsset(sampleFile(0x0101));
    auto provinces = phoneno::sampleProvinces();
    // Renaming this city shows in the answer only if the lookup read the external file. The
    // version alone would not prove that.
    provinces[1].cities[1].name = "深圳新区";
    folders.putExternal(phoneno::buildDataFile(provinces, 0x0102, TreeEncoding::Compact));
    gAssetManager = vi_asset_manager_for_folder(folders.assets().c_str());
    char area[64];
    getAreaByNum(area, sizeof area, "13912345678");
    EXPECT_EQ(std::string(area), phoneno::toGb2312("广东深圳新区"));
    gAssetManager = nullptr;
}

// This exercises the bounds of loadDataToBuffer against the shared gDataBuffer.
TEST(DataFile, LoadDataToBufferStaysInsideTheSharedBuffer) {
    noareatest::DataFolders folders;
    folders.putAsset(sampleFile(0x0101));
    gAssetManager = vi_asset_manager_for_folder(folders.assets().c_str());
    // loadDataFile returns 1 on success and leaves the loaded size in gFileInfo.
    ASSERT_EQ(loadDataFile(&gFileInfo), 1);
    EXPECT_GT(gFileInfo.loaded, 8);
    // Writing at offset 100 is accepted only when the span leaves at least one byte of the buffer
    // free. kDataBufferSize - 100 is refused, while one byte less is accepted and returns the
    // loaded count.
    EXPECT_EQ(loadDataToBuffer(&gFileInfo, gDataBuffer + 100, 0, kDataBufferSize - 100), -1);
    EXPECT_EQ(loadDataToBuffer(&gFileInfo, gDataBuffer + 100, 0, kDataBufferSize - 101), gFileInfo.loaded);
    // An offset with the top bit set, and one far past the asset, both return -1.
    EXPECT_EQ(loadDataToBuffer(&gFileInfo, gDataBuffer, 0x80000000u, 4), -1);
    EXPECT_EQ(loadDataToBuffer(&gFileInfo, gDataBuffer, 1u << 20, 4), -1) << "seek past the asset";
    EXPECT_EQ(unLoadDataFile(&gFileInfo), 0);
    // After unLoadDataFile no further loads succeed.
    EXPECT_EQ(loadDataToBuffer(&gFileInfo, gDataBuffer, 0, 4), -1) << "closed";
    gAssetManager = nullptr;
}

}  // namespace
