// The expand-map image pack reader against packs written from the byte
// layout: every picture of small packs comes back byte for byte, names are
// cut and compared as the directory stores them, the two cached kinds serve
// a picture again without the file, and damaged packs answer "not found"
// without reading outside the file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AllocFaultSweep.h"
#include "ExpandMapPackWriter.h"
#include "NaviGridMapDataIF.h"

namespace {

using vitest::ExpandMapPackLayout;
using vitest::ExpandMapPackWriter;
using vitest::ExpandMapPicture;

// Each test gets its own temporary directory and a reader whose resource path points at it, so a
// pack written as "<dir>/city.dat" is what the picture name "city&p0" finds.
class NaviGridMapDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the six X's in place, so after the call pattern holds the new
        // directory's name.
        std::string pattern = ::testing::TempDir() + "gridmap_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
        // The trailing slash is needed because Write and the cases build file paths by plain
        // concatenation onto dir.
        dir = pattern + "/";
        reader.SetResPath(dir.c_str());
    }
    void TearDown() override {
        // rmdir only removes an empty directory, so every file a test creates has to go through
        // Write to be removed here; a path written twice is simply removed twice.
        for (const std::string& f : written) std::remove(f.c_str());
        rmdir(dir.c_str());
    }

    std::string Write(const std::string& pack, const std::string& bytes) {
        std::string path = dir + pack + ".dat";
        EXPECT_TRUE(ExpandMapPackWriter::WriteFile(path, bytes));
        written.push_back(path);
        return path;
    }

    // The picture's bytes, or "<answer N>" when the fetch fails; checks that
    // a failed fetch leaves *data alone.
    std::string Fetch(const std::string& name, unsigned int kind = 3) {
        // The sentinel address and the odd size are there to notice whether a failed fetch wrote
        // to its outputs; only data is checked, size is not.
        unsigned char sentinel = 0;
        unsigned char* data = &sentinel;
        unsigned int size = 12345;
        // Only an answer of 1 yields a buffer; the reader hands it out and takes it back through
        // Release.
        int answer = reader.GetGridMapData(name.c_str(), kind, &data, size);
        if (answer != 1) {
            EXPECT_EQ(&sentinel, data) << name;
            return "<answer " + std::to_string(answer) + ">";
        }
        std::string out(reinterpret_cast<char*>(data), size);
        reader.Release(data);
        return out;
    }

    std::string dir;
    std::vector<std::string> written;
    CNaviGridMapDataIF reader;
};

// Judge codes traced from the cases: 4 with no file, 3 for 31 bytes or a changed byte 5, 2 for an
// older version or a 32-byte file holding only the head, 1 for a full pack of the same version.
TEST_F(NaviGridMapDataTest, JudgePackByLengthMagicAndVersion) {
    std::string pack = ExpandMapPackWriter::Build(ExpandMapPackWriter::NumberedPictures(2), "V2012.12");
    std::string otherMagic = pack;
    otherMagic[5] = 'x';
    struct Case {
        const char* name;
        std::string bytes;  // empty: no file
        const char* version;
        int expected;
    } cases[] = {
        {"missing", "", "V2012.12", 4},
        {"short", pack.substr(0, 31), "V2012.12", 3},
        {"othermagic", otherMagic, "V2012.12", 3},
        {"same", pack, "V2012.12", 1},
        {"older", pack, "V2012.11", 2},
        {"magiconly", pack.substr(0, 32), "V2012.12", 2},
    };
    for (const Case& c : cases) {
        std::string path = dir + c.name + ".dat";
        // An empty byte string writes nothing, so "missing" asks about a path that does not exist.
        if (!c.bytes.empty()) Write(c.name, c.bytes);
        EXPECT_EQ(c.expected, reader.JudgeNaviResPack(path.c_str(), c.version)) << c.name;
    }
}

// Traced answers: 0 with no '&' or a null name, 1 when the pack file is absent, 2 when the pack
// exists but the picture does not (p5 of five pictures p0 to p4, or an empty name), 3 when it is
// found.
TEST_F(NaviGridMapDataTest, JudgePictureInPack) {
    Write("city", ExpandMapPackWriter::Build(ExpandMapPackWriter::NumberedPictures(5)));
    EXPECT_EQ(3, reader.JudgeImageInResPack("city&p0"));
    EXPECT_EQ(3, reader.JudgeImageInResPack("city&p4"));
    EXPECT_EQ(0, reader.JudgeImageInResPack("cityp0"));
    EXPECT_EQ(0, reader.JudgeImageInResPack(nullptr));
    EXPECT_EQ(1, reader.JudgeImageInResPack("town&p0"));
    EXPECT_EQ(2, reader.JudgeImageInResPack("city&p5"));
    EXPECT_EQ(2, reader.JudgeImageInResPack("city&"));
}

TEST_F(NaviGridMapDataTest, EveryPictureOfSmallPacksComesBackExactly) {
    // One, two and five pictures exercise the directory search at its smallest sizes.
    for (int count : {1, 2, 5}) {
        std::string pack = "pack" + std::to_string(count);
        std::vector<ExpandMapPicture> pictures = ExpandMapPackWriter::NumberedPictures(count);
        Write(pack, ExpandMapPackWriter::Build(pictures));
        for (const ExpandMapPicture& p : pictures) {
            EXPECT_EQ(p.bytes, Fetch(pack + "&" + p.name)) << pack << " " << p.name;
            EXPECT_EQ(3, reader.JudgeImageInResPack((pack + "&" + p.name).c_str()));
        }
        // Names before, between and after the stored ones are absent.
        for (const char* absent : {"a", "p", "p0a", "p9", "q"})
            EXPECT_EQ("<answer 0>", Fetch(pack + "&" + absent)) << pack << " " << absent;
    }
}

TEST_F(NaviGridMapDataTest, NoDataAnswersZero) {
    std::string pack = ExpandMapPackWriter::Build(ExpandMapPackWriter::NumberedPictures(2));
    std::string empty = pack;
    // The field at offset 40 is set to all ones; the fetch then finds nothing, while the judge
    // still answers 3.
    ExpandMapPackWriter::SetU32(empty, 40, 0xFFFFFFFFu);
    Write("empty", empty);
    EXPECT_EQ("<answer 0>", Fetch("empty&p0"));
    // The judge reads past the count.
    EXPECT_EQ(3, reader.JudgeImageInResPack("empty&p0"));
    // Both an absent pack and a name without '&' answer 0 rather than an error code.
    EXPECT_EQ("<answer 0>", Fetch("nopack&p0"));
    EXPECT_EQ("<answer 0>", Fetch("p0"));

    ExpandMapPackLayout layout;
    std::string corrupt = ExpandMapPackWriter::Build(ExpandMapPackWriter::NumberedPictures(2), "v", &layout);
    // One byte twelve bytes into p1's data record is flipped; a kind 1 fetch then answers 0, and
    // size goes from 77 to 0.
    corrupt[layout.dataOffsets[1] + 8 + 4] ^= 0x5A;
    Write("corrupt", corrupt);
    unsigned char* data = nullptr;
    unsigned int size = 77;
    EXPECT_EQ(0, reader.GetGridMapData("corrupt&p1", 1, &data, size));
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(0u, size);
    EXPECT_EQ("<answer 0>", Fetch("corrupt&p1", 1));
    // The reader's Release is also called with a null pointer.
    reader.Release(nullptr);
}

TEST_F(NaviGridMapDataTest, NamesAreCutAsTheDirectoryStoresThem) {
    std::string picture63(63, 'm');
    std::string picture64(64, 'a');  // sorts first, as its empty reading does
    std::vector<ExpandMapPicture> pictures = {{picture63, "sixty-three"}, {picture64, "sixty-four"}, {"z", "zed"}};
    std::string pack31(31, 'k');
    Write(pack31, ExpandMapPackWriter::Build(pictures));
    // The pack name is cut at 31 bytes, the picture name at 63.
    EXPECT_EQ("sixty-three", Fetch(pack31 + "kkkk&" + picture63 + "extra"));
    EXPECT_EQ("zed", Fetch(pack31 + "&z"));
    // A stored name of 64 bytes reads as empty: only the empty name finds it.
    EXPECT_EQ("<answer 0>", Fetch(pack31 + "&" + picture64));
    EXPECT_EQ("sixty-four", Fetch(pack31 + "&"));
}

// Kinds 1 and 2 keep a copy and kind 3 does not: after the file is removed, p0 as kind 1 and p1 as
// kind 2 come back, p2 as kind 3 answers 0.
TEST_F(NaviGridMapDataTest, CachedKindsServeAgainWithoutTheFile) {
    std::vector<ExpandMapPicture> pictures = ExpandMapPackWriter::NumberedPictures(3);
    std::string path = Write("city", ExpandMapPackWriter::Build(pictures));
    EXPECT_EQ(pictures[0].bytes, Fetch("city&p0", 1));
    EXPECT_EQ(pictures[1].bytes, Fetch("city&p1", 2));
    EXPECT_EQ(pictures[2].bytes, Fetch("city&p2", 3));
    std::remove(path.c_str());
    EXPECT_EQ(pictures[0].bytes, Fetch("city&p0", 1));
    EXPECT_EQ(pictures[1].bytes, Fetch("city&p1", 2));
    EXPECT_EQ("<answer 0>", Fetch("city&p2", 3));
    // Each kind keeps its own picture only.
    EXPECT_EQ("<answer 0>", Fetch("city&p1", 1));
}

// Both packs store "x". If the cache key were the picture name alone, the third fetch would return
// the west picture kept by the second.
TEST_F(NaviGridMapDataTest, CacheKeyIncludesThePackName) {
    Write("east", ExpandMapPackWriter::Build({{"x", "east picture"}}));
    Write("west", ExpandMapPackWriter::Build({{"x", "west picture"}}));
    EXPECT_EQ("east picture", Fetch("east&x", 1));
    EXPECT_EQ("west picture", Fetch("west&x", 1));
    EXPECT_EQ("east picture", Fetch("east&x", 1));
}

TEST_F(NaviGridMapDataTest, FailedCacheCopyStillDeliversThePicture) {
    std::vector<ExpandMapPicture> pictures = ExpandMapPackWriter::NumberedPictures(2);
    std::string path = Write("city", ExpandMapPackWriter::Build(pictures));
    using _tamsu_vi::VAllocFault;
    // Count the allocations of one uncached fetch; the cache copy is the last.
    {
        // A separate reader does the counting, so the reader under test starts with nothing
        // cached.
        CNaviGridMapDataIF counter;
        counter.SetResPath(dir.c_str());
        unsigned char* data = nullptr;
        unsigned int size = 0;
        VAllocFault::Arm(0);
        // The fetch succeeds while armed at 0, and Count then gives how many allocations one
        // uncached fetch makes.
        ASSERT_EQ(1, counter.GetGridMapData("city&p1", 1, &data, size));
        uint32_t allocations = VAllocFault::Count();
        VAllocFault::Disarm();
        counter.Release(data);

        // Arming at that count targets the last allocation, the cache copy; the fetch must still
        // answer 1 with the exact bytes.
        VAllocFault::Arm(allocations);
        data = nullptr;
        int answer = reader.GetGridMapData("city&p1", 1, &data, size);
        bool fired = VAllocFault::Fired();
        VAllocFault::Disarm();
        ASSERT_TRUE(fired);
        ASSERT_EQ(1, answer);
        EXPECT_EQ(pictures[1].bytes, std::string(reinterpret_cast<char*>(data), size));
        reader.Release(data);
    }
    // With the file gone the answer is 0, which shows the failed copy left nothing cached for kind
    // 1.
    std::remove(path.c_str());
    EXPECT_EQ("<answer 0>", Fetch("city&p1", 1));
}

TEST_F(NaviGridMapDataTest, FetchSurvivesEveryFailedAllocation) {
    std::vector<ExpandMapPicture> pictures = ExpandMapPackWriter::NumberedPictures(5);
    Write("city", ExpandMapPackWriter::Build(pictures));
    std::string got;
    int answer = 0;
    CNaviGridMapDataIF* fresh = nullptr;
    vitest::AllocFaultSweep sweep;
    sweep.name = "GetGridMapData";
    sweep.mayRecover = true;  // a failed cache copy still delivers the picture
    sweep.setup = [&] {
        // A new reader for every run keeps each attempt uncached, so every allocation of the full
        // path is reached.
        fresh = new CNaviGridMapDataIF();
        fresh->SetResPath(dir.c_str());
        got.clear();
    };
    sweep.run = [&] {
        unsigned char* data = nullptr;
        unsigned int size = 0;
        answer = fresh->GetGridMapData("city&p3", 2, &data, size);
        if (answer == 1) got.assign(reinterpret_cast<char*>(data), size);
        // Release also gets the null pointer left by a failed fetch.
        fresh->Release(data);
        return answer == 1;
    };
    sweep.verify = [&](bool) {
        // A failed allocation may end in answer 0 or, in the cache copy, in 1; only a delivered
        // picture is compared.
        if (answer == 1) {
            EXPECT_EQ(pictures[3].bytes, got);
        }
    };
    sweep.teardown = [&] { delete fresh; };
    vitest::SweepAllocationFailures(sweep);
}

// Every field a damaged pack could use to read outside itself or to allocate
// without bound is checked: the fetch answers 0, the judge 2 where the
// damage lies in the directory or the names.
TEST_F(NaviGridMapDataTest, DamagedPacksAreRefused) {
    // The layout records where the writer placed the head, directory entries, names and data
    // records, so each case can damage one field.
    ExpandMapPackLayout at;
    const std::string good = ExpandMapPackWriter::Build(ExpandMapPackWriter::NumberedPictures(3), "v", &at);
    const uint32_t length = static_cast<uint32_t>(good.size());
    struct Case {
        const char* name;
        uint32_t offset;
        uint32_t value;
        // The judge reads only the directory and names, so damage confined to p1's data record
        // still judges 3 while the fetch answers 0.
        int judge;  // JudgeImageInResPack("damaged&p1")
    } cases[] = {
        {"X below one entry", 44, 48, 2},
        {"X not on an entry", 44, at.dirEnd + 4, 2},
        {"L below X", 48, at.dirEnd - 8, 2},
        {"L past the file", 48, length + 1, 2},
        {"name offset in the directory", at.entryOffsets[1], 44, 2},
        {"name offset past L", at.entryOffsets[1], at.namesEnd, 2},
        {"name length past L", at.nameOffsets[1], 0xFF, 2},
        {"data offset past the file", at.entryOffsets[1] + 4, length - 4, 3},
        {"data offset far away", at.entryOffsets[1] + 4, 0xFFFFFFF0u, 3},
        {"Z past the file", at.dataOffsets[1] + 4, length, 3},
        {"U beyond what Z can make", at.dataOffsets[1], at.packedSizes[1] * 1032 + 1, 3},
        {"U huge", at.dataOffsets[1], 0xFFFFFFFFu, 3},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        // The byte at the name offset is written alone, as in the "name length past L" case; every
        // other case overwrites four bytes.
        if (c.offset == at.nameOffsets[1]) {
            bytes[c.offset] = static_cast<char>(c.value);
        } else {
            ExpandMapPackWriter::SetU32(bytes, c.offset, c.value);
        }
        // Each case rewrites the same file, so it starts from the intact pack rather than from the
        // previous damage.
        Write("damaged", bytes);
        EXPECT_EQ("<answer 0>", Fetch("damaged&p1")) << c.name;
        EXPECT_EQ(c.judge, reader.JudgeImageInResPack("damaged&p1")) << c.name;
    }
    // Short files: below the fixed head, and cut inside the last picture.
    Write("damaged", good.substr(0, 50));
    EXPECT_EQ("<answer 0>", Fetch("damaged&p0"));
    EXPECT_EQ(2, reader.JudgeImageInResPack("damaged&p0"));
    // Cutting three bytes spoils only the last picture: p2 answers 0 while p0 still comes back
    // intact.
    Write("damaged", good.substr(0, length - 3));
    EXPECT_EQ("<answer 0>", Fetch("damaged&p2"));
    EXPECT_EQ(ExpandMapPackWriter::NumberedPictures(3)[0].bytes, Fetch("damaged&p0"));
}

}  // namespace
