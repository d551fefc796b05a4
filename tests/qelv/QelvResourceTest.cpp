// Resource files, data caches and name caches.
#include <android/log_capture.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "QelvDataCache.h"
#include "QelvResFile.h"

namespace {

// Each test gets its own directory from mkdtemp, so file names cannot clash with other runs.
class QelvResFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qelv-resfile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // Only the files recorded by write are removed before rmdir, which fails and leaves the
    // directory if other entries remain.
    void TearDown() override {
        for (const std::string& f : files_) std::remove(f.c_str());
        rmdir(dir_.c_str());
    }
    // The path is recorded for TearDown even when fopen fails, and a failed open is reported
    // without stopping the test.
    std::string write(const std::string& name, const std::string& bytes) {
        std::string path = dir_ + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        files_.push_back(path);
        return path;
    }
    std::string dir_;
    std::vector<std::string> files_;
};

TEST_F(QelvResFileTest, AFileIsReadWholeWithATerminatingNul) {
    std::string path = write("ten.txt", "0123456789");
    QelvResFile res;
    // Filling the struct with 0x5A means Create must set every field it relies on itself.
    std::memset(&res, 0x5A, sizeof(res));
    ASSERT_EQ(QelvResFile_Create(&res, path.c_str()), 0);
    EXPECT_EQ(QelvResFile_IsOpen(&res), 1);
    EXPECT_EQ(QelvResFile_IsMemoryFile(&res), 0);
    ASSERT_EQ(QelvResFile_GetSize(&res), 10u);
    EXPECT_STREQ(QelvResFile_StringPtr(&res), "0123456789");  // reads the NUL at [10]
    // The data and string pointers are the same buffer.
    EXPECT_EQ(QelvResFile_DataPtr(&res), QelvResFile_StringPtr(&res));
    EXPECT_EQ(path, QelvResFile_GetReadPath(&res));
    EXPECT_EQ(QelvResFile_Exists(path.c_str()), 1);
    QelvResFile_Release(&res);
    EXPECT_EQ(QelvResFile_IsOpen(&res), 0);
    EXPECT_EQ(QelvResFile_DataPtr(&res), nullptr);
    EXPECT_EQ(path, QelvResFile_GetReadPath(&res));  // the path survives a close
}

TEST_F(QelvResFileTest, AnEmptyFileIsOpenWithZeroBytes) {
    std::string path = write("empty", "");
    QelvResFile res;
    ASSERT_EQ(QelvResFile_Create(&res, path.c_str()), 0);
    EXPECT_EQ(QelvResFile_IsOpen(&res), 1);
    EXPECT_EQ(QelvResFile_GetSize(&res), 0u);
    // Even a file of zero bytes gets a terminating NUL.
    EXPECT_STREQ(QelvResFile_StringPtr(&res), "");
    QelvResFile_Close(&res);
}

TEST_F(QelvResFileTest, AMissingFileIsLoggedAndRefused) {
    std::string path = dir_ + "/missing.pvr";
    vi_log_capture_start();
    QelvResFile res;
    // res is not initialised before the call, so the failing Create must itself leave it closed.
    EXPECT_EQ(QelvResFile_Create(&res, path.c_str()), -1);
    std::vector<ViLogLine> lines = vi_log_capture_take();
    vi_log_capture_stop();
    EXPECT_EQ(QelvResFile_IsOpen(&res), 0);
    EXPECT_EQ(QelvResFile_Exists(path.c_str()), 0);
    // Exactly one line is logged, at Android error priority 6 under the tag "Qelv".
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].prio, 6);
    EXPECT_EQ(lines[0].tag, "Qelv");
    EXPECT_EQ(lines[0].text, "<QelvResFile_Create> opening file '" + path + "' failed");
}

TEST_F(QelvResFileTest, ALongPathIsOpenedWholeAndKeptTruncated) {
    // A 100-character name pushes the full path past 63 characters.
    std::string name(100, 'n');
    std::string path = write(name, "data");
    ASSERT_GT(path.size(), 63u);
    QelvResFile res;
    ASSERT_EQ(QelvResFile_Create(&res, path.c_str()), 0);
    EXPECT_EQ(QelvResFile_IsOpen(&res), 1);
    // The file opens by its full path, but the kept read path holds only its first 63 characters.
    EXPECT_EQ(std::string(QelvResFile_GetReadPath(&res)), path.substr(0, 63));
    // SetReadPath truncates the same way, and null clears it to an empty string.
    QelvResFile_SetReadPath(&res, path.c_str());
    EXPECT_EQ(std::strlen(QelvResFile_GetReadPath(&res)), 63u);
    QelvResFile_SetReadPath(&res, nullptr);
    EXPECT_STREQ(QelvResFile_GetReadPath(&res), "");
    QelvResFile_Close(&res);
}

TEST_F(QelvResFileTest, MemoryFilesStayTheCallers) {
    static char data[] = "caller's bytes";
    QelvResFile res;
    // Only the first 5 bytes of the buffer count as the file.
    ASSERT_EQ(QelvResFile_CreateFromMemory(&res, data, 5), 0);
    EXPECT_EQ(QelvResFile_IsOpen(&res), 1);
    EXPECT_EQ(QelvResFile_IsMemoryFile(&res), 1);
    EXPECT_EQ(QelvResFile_GetSize(&res), 5u);
    // The data pointer is the caller's own buffer, not a copy.
    EXPECT_EQ(QelvResFile_DataPtr(&res), data);
    EXPECT_STREQ(QelvResFile_GetReadPath(&res), "");
    QelvResFile_Close(&res);  // must not free the caller's (static) data
    EXPECT_EQ(QelvResFile_IsOpen(&res), 0);
    EXPECT_STREQ(data, "caller's bytes");
}

// ---- data caches ----

TEST(QelvDataCache, GrowsByDoublingUpToAKilobyteThenByFifths) {
    QelvDataCache cache;
    // Initial capacity of 2 elements of 4 bytes.
    ASSERT_EQ(QelvDataCache_Create(&cache, 2, 4), 0);
    std::vector<uint32_t> capacities;
    for (uint32_t i = 0; i < 700; ++i) {
        ASSERT_EQ(QelvDataCache_Add(&cache, &i), 0);
        // A capacity is recorded only when it changes, giving the sequence of sizes.
        if (capacities.empty() || capacities.back() != cache.capacity) capacities.push_back(cache.capacity);
    }
    // Capacity doubles up to 512, then grows by a fifth: 512 + 512 / 5 = 614, then 614 + 614 / 5 =
    // 736.
    const std::vector<uint32_t> expected = {2, 4, 8, 16, 32, 64, 128, 256, 512, 614, 736};
    EXPECT_EQ(capacities, expected);
    // Every value survives the reallocations, in order.
    for (uint32_t i = 0; i < 700; ++i) ASSERT_EQ(*static_cast<uint32_t*>(QelvDataCache_Get(&cache, i)), i);
    QelvDataCache_Release(&cache);
    EXPECT_EQ(cache.capacity, 0u);
}

TEST(QelvDataCache, LargeElementsStillGrow) {
    // Four elements of 400 bytes: capacity / 5 is 0, but a full cache must
    // still take the next element.
    QelvDataCache cache;
    // Four elements of 400 bytes; the eight adds force at least one growth.
    ASSERT_EQ(QelvDataCache_Create(&cache, 4, 400), 0);
    std::vector<uint8_t> element(400);
    for (int i = 0; i < 8; ++i) {
        element[0] = static_cast<uint8_t>(i);
        ASSERT_EQ(QelvDataCache_Add(&cache, element.data()), 0) << i;
    }
    EXPECT_EQ(QelvDataCache_GetSize(&cache), 8u);
    EXPECT_EQ(static_cast<uint8_t*>(QelvDataCache_Get(&cache, 7))[0], 7);
    QelvDataCache_Release(&cache);
}

TEST(QelvDataCache, GetChecksTheCapacityAndRemoveTheCount) {
    QelvDataCache cache;
    ASSERT_EQ(QelvDataCache_Create(&cache, 0, 4), 0);
    EXPECT_EQ(QelvDataCache_Get(&cache, 0), nullptr);
    QelvDataCache_Release(&cache);

    ASSERT_EQ(QelvDataCache_Create(&cache, 4, 4), 0);
    EXPECT_NE(QelvDataCache_Get(&cache, 1), nullptr);  // below the capacity, though empty
    EXPECT_EQ(QelvDataCache_Get(&cache, 4), nullptr);
    // -1 is refused like any index at or past the capacity.
    EXPECT_EQ(QelvDataCache_Get(&cache, -1), nullptr);
    for (uint32_t v : {10u, 11u, 12u}) QelvDataCache_Add(&cache, &v);
    QelvDataCache_Remove(&cache, 3);  // not below the count: nothing
    EXPECT_EQ(QelvDataCache_GetSize(&cache), 3u);
    // Removing index 0 shifts the later elements down and keeps their order.
    QelvDataCache_Remove(&cache, 0);
    ASSERT_EQ(QelvDataCache_GetSize(&cache), 2u);
    EXPECT_EQ(*static_cast<uint32_t*>(QelvDataCache_Get(&cache, 0)), 11u);
    EXPECT_EQ(*static_cast<uint32_t*>(QelvDataCache_Get(&cache, 1)), 12u);
    QelvDataCache_Clear(&cache);
    EXPECT_EQ(QelvDataCache_GetSize(&cache), 0u);
    // Clear empties the cache but keeps its capacity.
    EXPECT_EQ(cache.capacity, 4u);
    // A null cache is refused with -6.
    EXPECT_EQ(QelvDataCache_Add(nullptr, cache.buffer), -6);
    QelvDataCache_Release(&cache);
}

// ---- name caches ----

struct Material {
    int32_t id;
    float shine;
};

// The cache starts with room for two entries, each holding a Material's bytes.
class QelvNameCacheTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(QelvNameCache_Create(&cache_, 2, sizeof(Material)), 0); }
    void TearDown() override { QelvNameCache_Release(&cache_); }
    QelvNameCache cache_;
};

TEST_F(QelvNameCacheTest, AddFindAndDuplicates) {
    Material a{1, 0.5f}, b{2, 0.25f};
    ASSERT_EQ(QelvNameCache_Add(&cache_, "stone", &a), 0);
    ASSERT_EQ(QelvNameCache_Add(&cache_, "water", &b), 0);
    // A duplicate name is refused with -5 and not added.
    EXPECT_EQ(QelvNameCache_Add(&cache_, "stone", &b), -5);
    EXPECT_EQ(QelvNameCache_GetSize(&cache_), 2u);

    void* data = nullptr;
    // Find returns the entry's index, here 1, and sets data to its bytes.
    EXPECT_EQ(QelvNameCache_Find(&cache_, "water", &data), 1);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(static_cast<Material*>(data)->id, 2);
    // An absent name returns -1 and clears data.
    EXPECT_EQ(QelvNameCache_Find(&cache_, "sky", &data), -1);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(QelvNameCache_GetDataByName(&cache_, "sky"), nullptr);
    EXPECT_EQ(static_cast<Material*>(QelvNameCache_GetDataByName(&cache_, "stone"))->id, 1);

    // Room for 32 characters plus the terminator.
    char name[33];
    EXPECT_EQ(QelvNameCache_GetName(&cache_, 1, name), 0);
    EXPECT_STREQ(name, "water");
    // Index 2 is past the two entries and returns -2.
    EXPECT_EQ(QelvNameCache_GetName(&cache_, 2, name), -2);
}

TEST_F(QelvNameCacheTest, NamesCompareOnTheirFirst32Characters) {
    const std::string base(32, 'a');
    Material a{1, 0}, b{2, 0};
    ASSERT_EQ(QelvNameCache_Add(&cache_, (base + "-first").c_str(), &a), 0);
    // Names that agree on their first 32 characters count as the same, so this add is a duplicate.
    EXPECT_EQ(QelvNameCache_Add(&cache_, (base + "-second").c_str(), &b), -5);
    // Find matches the stored entry on those characters and returns its index, 0; a null data
    // pointer is accepted.
    EXPECT_EQ(QelvNameCache_Find(&cache_, (base + "-other").c_str(), nullptr), 0);
    char name[33];
    ASSERT_EQ(QelvNameCache_GetName(&cache_, 0, name), 0);
    // The stored name is cut to the 32 shared characters.
    EXPECT_EQ(std::string(name), base);
}

TEST_F(QelvNameCacheTest, RemovingKeepsNamesAndDataInStep) {
    Material m[3] = {{10, 0}, {20, 0}, {30, 0}};
    const char* names[3] = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(QelvNameCache_Add(&cache_, names[i], &m[i]), 0);
    // Removing "second" moves "third" to index 1; removing an absent name changes nothing.
    QelvNameCache_RemoveByName(&cache_, "second");
    QelvNameCache_RemoveByName(&cache_, "absent");
    ASSERT_EQ(QelvNameCache_GetSize(&cache_), 2u);
    char name[33];
    ASSERT_EQ(QelvNameCache_GetName(&cache_, 1, name), 0);
    EXPECT_STREQ(name, "third");
    // The data moved together with its name.
    EXPECT_EQ(static_cast<Material*>(QelvNameCache_GetData(&cache_, 1))->id, 30);
    EXPECT_EQ(static_cast<Material*>(QelvNameCache_GetDataByName(&cache_, "third"))->id, 30);
    QelvNameCache_Remove(&cache_, 0);
    // After index 0 is removed, "third" is the only entry, so Find returns its index, 0.
    EXPECT_EQ(QelvNameCache_Find(&cache_, "third", nullptr), 0);
    QelvNameCache_Clear(&cache_);
    EXPECT_EQ(QelvNameCache_GetSize(&cache_), 0u);
}

}  // namespace
