// The asset manager stand-in: assets are the regular files of one folder,
// read and sought within their bounds; names cannot leave the folder.
#include <android/asset_manager.h>
#include <android/asset_manager_folder.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "NoAreaTestSupport.h"
#include "PhoneNoDataBuilder.h"

namespace {

// The asset here is the ten digits '0' to '9'. Asking again for the same folder must return the
// same manager pointer.
TEST(AssetManagerStandIn, ReadsAndSeeksWithinTheAsset) {
    noareatest::DataFolders folders;
    folders.putAsset({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    AAssetManager* mgr = vi_asset_manager_for_folder(folders.assets().c_str());
    ASSERT_NE(mgr, nullptr);
    EXPECT_EQ(vi_asset_manager_for_folder(folders.assets().c_str()), mgr);

    AAsset* asset = AAssetManager_open(mgr, "PhoneNo.dat", AASSET_MODE_UNKNOWN);
    ASSERT_NE(asset, nullptr);
    char buf[16] = {0};
    EXPECT_EQ(AAsset_read(asset, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    // After the 4-byte read the position is 4, so a relative seek of 2 lands on 6. The next read
    // then yields only the 4 bytes that remain, not the 16 requested.
    EXPECT_EQ(AAsset_seek(asset, 2, SEEK_CUR), 6);
    EXPECT_EQ(AAsset_read(asset, buf, 16), 4);
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(AAsset_read(asset, buf, 16), 0) << "end of the asset";
    // Seeking 3 back from the end of a 10-byte asset gives position 7. Seeking to exactly 10 is
    // allowed, 11 is not.
    EXPECT_EQ(AAsset_seek(asset, -3, SEEK_END), 7);
    EXPECT_EQ(AAsset_seek(asset, 10, SEEK_SET), 10);
    EXPECT_EQ(AAsset_seek(asset, 11, SEEK_SET), -1) << "past the end";
    EXPECT_EQ(AAsset_seek(asset, -1, SEEK_SET), -1) << "before the start";
    // An unknown whence value such as 42 is refused with -1.
    EXPECT_EQ(AAsset_seek(asset, 0, 42), -1);
    EXPECT_EQ(AAsset_seek(asset, 3, SEEK_SET), 3);
    EXPECT_EQ(AAsset_read(asset, buf, 1), 1);
    EXPECT_EQ(buf[0], '3');
    AAsset_close(asset);
    AAsset_close(nullptr);
}

// None of these may open: relative escapes through "..", an absolute path, the empty name, a
// subdirectory, and ".." itself.
TEST(AssetManagerStandIn, OnlyFilesInsideTheFolderOpen) {
    noareatest::DataFolders folders;
    folders.putAsset({1, 2, 3});
    mkdir((folders.assets() + "/sub").c_str(), 0755);
    AAssetManager* mgr = vi_asset_manager_for_folder(folders.assets().c_str());
    for (const char* name :
         {"missing.dat", "../sd/PhoneNo.dat", "sub/../../assets/PhoneNo.dat", "/etc/hostname", "", "sub", ".."}) {
        AAsset* asset = AAssetManager_open(mgr, name, AASSET_MODE_UNKNOWN);
        EXPECT_EQ(asset, nullptr) << name;
        AAsset_close(asset);
    }
    EXPECT_EQ(AAssetManager_open(mgr, nullptr, AASSET_MODE_UNKNOWN), nullptr);
    EXPECT_EQ(AAssetManager_open(nullptr, "PhoneNo.dat", AASSET_MODE_UNKNOWN), nullptr);
    EXPECT_EQ(vi_asset_manager_for_folder(nullptr), nullptr);
    // The subfolder must go first, because the DataFolders destructor removes the assets folder
    // with rmdir, which fails while it is not empty.
    rmdir((folders.assets() + "/sub").c_str());
}

}  // namespace
