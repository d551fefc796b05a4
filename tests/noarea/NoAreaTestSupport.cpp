/*
 * DataFolders gives each test a throw-away root under /tmp with an "assets" and an "sd" folder. It
 * points EXTERNAL_STORAGE at "sd" and clears EXTERNAL_STORAGE_2. It writes or deletes PhoneNo.dat
 * in either folder on request. The variables are process-wide, so lookups see the storage folder
 * of the most recently constructed object.
 */
#include "NoAreaTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "PhoneNoDataBuilder.h"

namespace noareatest {

DataFolders::DataFolders() {
    // The template must be a writable array, because mkdtemp replaces the XXXXXX in place.
    char dir[] = "/tmp/noarea-XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
    root_ = dir;
    assets_ = root_ + "/assets";
    sdcard_ = root_ + "/sd";
    mkdir(assets_.c_str(), 0755);
    mkdir(sdcard_.c_str(), 0755);
    setenv("EXTERNAL_STORAGE", sdcard_.c_str(), 1);
    unsetenv("EXTERNAL_STORAGE_2");
}

// rmdir removes only empty folders, so the files go first. Any other file left behind keeps its
// folder in place.
DataFolders::~DataFolders() {
    unsetenv("EXTERNAL_STORAGE");
    unsetenv("EXTERNAL_STORAGE_2");
    removeAsset();
    removeExternal();
    rmdir(assets_.c_str());
    rmdir(sdcard_.c_str());
    rmdir(root_.c_str());
}

void DataFolders::putAsset(const std::vector<uint8_t>& bytes) const {
    if (!phoneno::writeFile(assets_ + "/PhoneNo.dat", bytes)) throw std::runtime_error("write failed");
}

void DataFolders::putExternal(const std::vector<uint8_t>& bytes) const {
    if (!phoneno::writeFile(sdcard_ + "/PhoneNo.dat", bytes)) throw std::runtime_error("write failed");
}

// std::remove's result is ignored, so removing an absent file is harmless. The destructor relies
// on this.
void DataFolders::removeAsset() const { std::remove((assets_ + "/PhoneNo.dat").c_str()); }

void DataFolders::removeExternal() const { std::remove((sdcard_ + "/PhoneNo.dat").c_str()); }

}  // namespace noareatest
