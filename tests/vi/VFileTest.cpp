// CVFile: open modes, stream operations, padding and directory helpers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "VTestText.h"
#include "vos/VFile.h"

using namespace _tamsu_vi;
using vitest_vos::U;
using vitest_vos::W;

// Registering at static initialization makes the code-page environment run its setup before any
// test in this file.
static ::testing::Environment* const g_codePages =
    ::testing::AddGlobalTestEnvironment(new vitest_vos::CodePageEnvironment);

namespace {

// A fresh folder for each test, with helpers that work on its files directly.
class VFileTest : public ::testing::Test {
protected:
    // A directory made fresh by SetUp for each test, so files from one test are not seen by
    // another.
    std::string root;

    void SetUp() override {
        // VI_TEST_OUTPUT, when set, chooses where the directories go. Otherwise they go under
        // /tmp.
        const char* base = std::getenv("VI_TEST_OUTPUT");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/vfile-XXXXXX";
        // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated buffer
        // rather than the string's const data.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        root = buf.data();
    }

    std::string Path(const std::string& name) const { return root + "/" + name; }
    CVString VPath(const std::string& name) const { return CVString(Path(name).c_str()); }

    void Put(const std::string& name, const std::string& bytes) const {
        FILE* f = std::fopen(Path(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // "<missing>" stands in for a file that cannot be opened, so the case table can expect absence
    // as text.
    std::string Get(const std::string& name) const {
        std::string out;
        FILE* f = std::fopen(Path(name).c_str(), "rb");
        if (f == nullptr) return "<missing>";
        for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<char>(c));
        std::fclose(f);
        return out;
    }

    bool Exists(const std::string& name) const { return access(Path(name).c_str(), F_OK) == 0; }
};

}  // namespace

// Each case uses its own file f0, f1 and so on, so earlier cases never leave content for later
// ones.
TEST_F(VFileTest, OpenModeTable) {
    struct Case {
        unsigned long flags;
        bool exists;
        int opened;
        bool canWrite;
        const char* after;  // content once a write of "W" at the start was tried
    } cases[] = {
        {1, true, 1, false, "old"},                                          // read only
        {1, false, 0, false, "<missing>"}, {0x1001, true, 1, false, "old"},  // create bit ignored for reading
        {2, true, 1, true, "Wld"},                                           // read and write, kept
        {4, true, 1, true, "Wld"},         {4, false, 0, false, "<missing>"}, {0x1004, false, 1, true, "W"},  // created
        {0x1002, true, 1, true, "W"},                                        // truncated
        {0, true, 1, true, "W"},                                             // invalid: created or truncated
        {7, true, 1, true, "W"},           {0x8001, true, 1, false, "old"},  // only the low bits and 0x1000 count
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "f" + std::to_string(n++);
        SCOPED_TRACE(name + " flags " + std::to_string(c.flags));
        if (c.exists) Put(name, "old");
        CVFile f;
        EXPECT_EQ(f.Open(VPath(name), c.flags), c.opened);
        EXPECT_EQ(f.IsOpened(), c.opened);
        // Write returns the bytes written. It answers 0 when the file is read-only or was not
        // opened.
        EXPECT_EQ(f.Write("W", 1), c.canWrite ? 1u : 0u);
        // Close answers 0 whether or not the open succeeded.
        EXPECT_EQ(f.Close(), 0);
        EXPECT_EQ(Get(name), c.after);
    }
}

TEST_F(VFileTest, ReadWriteSeekAndLength) {
    CVFile f;
    // Closed: every operation answers its neutral result.
    char buf[16] = {0};
    EXPECT_EQ(f.Read(buf, 4), 0u);
    EXPECT_EQ(f.Write("x", 1), 0u);
    // Seek is the only operation that answers -1 on a closed file; the others answer 0.
    EXPECT_EQ(f.Seek(0, VFileSeekBegin), -1);
    EXPECT_EQ(f.SeekToEnd(), 0);
    EXPECT_EQ(f.GetLength(), 0);
    EXPECT_EQ(f.GetPosition(), 0);
    EXPECT_EQ(f.Close(), 0);

    ASSERT_EQ(f.Open(VPath("data.bin"), 0x1004), 1);
    EXPECT_EQ(f.Write("0123456789", 10), 10u);
    // A null buffer or a zero length writes nothing and leaves the position at 10.
    EXPECT_EQ(f.Write(nullptr, 3), 0u);
    EXPECT_EQ(f.Write("x", 0), 0u);
    EXPECT_EQ(f.GetLength(), 10);
    EXPECT_EQ(f.GetPosition(), 10);  // the length query keeps the position
    // From the end: 10-4=6. The read that follows asks for 10 bytes and gets the 4 that remain.
    EXPECT_EQ(f.Seek(-4, VFileSeekEnd), 6);
    EXPECT_EQ(f.Read(buf, 10), 4u);
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(f.Seek(2, VFileSeekBegin), 2);
    // A relative seek adds to the current position: 2+3=5.
    EXPECT_EQ(f.Seek(3, VFileSeekCurrent), 5);
    EXPECT_EQ(f.Read(nullptr, 2), 0u);
    EXPECT_EQ(f.SeekToBegin(), 0);
    EXPECT_EQ(f.Read(buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "012");
    EXPECT_EQ(f.SeekToEnd(), 10);
    // A seek before the start fails with -1 and does not clamp to 0.
    EXPECT_EQ(f.Seek(-20, VFileSeekBegin), -1);
    EXPECT_EQ(f.Flush(), 0);
}

TEST_F(VFileTest, SetLengthPadsWithZeros) {
    Put("pad.bin", "abc");
    CVFile f;
    EXPECT_EQ(f.SetLength(10), 0);  // closed
    ASSERT_EQ(f.Open(VPath("pad.bin"), 4), 1);
    // SetLength only extends. A length that is equal or smaller answers 0 and does not truncate.
    EXPECT_EQ(f.SetLength(3), 0);  // not longer than now
    EXPECT_EQ(f.SetLength(2), 0);
    EXPECT_EQ(f.SetLength(25003), 1);  // three pieces
    EXPECT_EQ(f.GetLength(), 25003);
    f.Close();
    std::string content = Get("pad.bin");
    ASSERT_EQ(content.size(), 25003u);
    EXPECT_EQ(content.substr(0, 3), "abc");
    // The 25000 bytes added after "abc" are all zero.
    EXPECT_EQ(std::count(content.begin() + 3, content.end(), '\0'), 25000);

    ASSERT_EQ(f.Open(VPath("pad.bin"), 1), 1);
    // A file opened read-only is not extended, and its length stays 25003.
    EXPECT_EQ(f.SetLength(30000), 0);  // read only
    EXPECT_EQ(f.GetLength(), 25003);
}

TEST_F(VFileTest, PathsWithBackslashesAndWideNames) {
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    Put("sub/x.txt", "hello");
    std::string backslashed = root + "\\sub\\x.txt";
    CVFile f;
    // Backslashes in the path are accepted as separators.
    ASSERT_EQ(f.Open(CVString(backslashed.c_str()), 1), 1);
    char buf[8];
    EXPECT_EQ(f.Read(buf, 8), 5u);
    f.Close();

    CVString wide = VPath("") + W(u"\x4E2D\x6587.dat");
    ASSERT_EQ(f.Open(wide, 0x1004), 1);
    f.Close();
    // This confirms the two-character wide name reached the disk as the UTF-8 bytes written here.
    EXPECT_TRUE(Exists("\xE4\xB8\xAD\xE6\x96\x87.dat"));  // UTF-8 on disk

    // A path whose UTF-8 form does not fit 256 bytes fails.
    std::string longName = root + "/" + std::string(300, 'n');
    EXPECT_EQ(f.Open(CVString(longName.c_str()), 0x1004), 0);
    EXPECT_EQ(f.IsOpened(), 0);
}

TEST_F(VFileTest, ExistenceCreateRenameRemove) {
    Put("plain", "x");
    CVString plain = VPath("plain");
    EXPECT_EQ(CVFile::IsFileExist(plain), 1);
    EXPECT_EQ(CVFile::IsDirectoryExist(plain), 0);
    EXPECT_EQ(CVFile::IsDirectoryExist(CVString(root.c_str())), 1);
    EXPECT_EQ(CVFile::IsFileExist(W(u"")), 0);
    // Null and empty paths answer 0 rather than failing.
    EXPECT_EQ(CVFile::IsFileExist(nullptr), 0);
    EXPECT_EQ(CVFile::IsDirectoryExist(nullptr), 0);
    EXPECT_EQ(CVFile::IsFileExist(VPath("nothing")), 0);

    std::string nested = root + "\\a\\b\\c";
    // Backslashes again, and every missing level a, b and c is created.
    EXPECT_EQ(CVFile::CreateDirectory(CVString(nested.c_str())), 1);
    EXPECT_EQ(CVFile::IsDirectoryExist(VPath("a/b/c/")), 1);
    EXPECT_EQ(CVFile::CreateDirectory(VPath("a/b")), 1);  // existing is fine
    // A directory cannot be made under a regular file.
    EXPECT_EQ(CVFile::CreateDirectory(VPath("plain/under")), 0);
    EXPECT_EQ(CVFile::CreateDirectory(nullptr), 0);

    EXPECT_EQ(CVFile::Rename(plain, VPath("moved")), 1);
    EXPECT_EQ(Get("moved"), "x");
    // The source was already moved, so the rename fails. Removing the moved file a second time
    // fails too.
    EXPECT_EQ(CVFile::Rename(plain, VPath("again")), 0);
    EXPECT_EQ(CVFile::Remove(VPath("moved")), 1);
    EXPECT_EQ(CVFile::Remove(VPath("moved")), 0);

    Put("stamped", "t");
    tagVTime changed;
    tagVTime modified;
    // The output pointers may be null for times the caller does not want.
    EXPECT_EQ(CVFile::GetTimeStamp(VPath("stamped"), &changed, &modified, nullptr), 1);
    tagVTime now;
    VTime_GetCurrentTime(&now);
    // The file was just written, so its modification year matches the current one.
    EXPECT_EQ(modified.year, now.year);
    EXPECT_EQ(CVFile::GetTimeStamp(VPath("missing"), &changed, nullptr, nullptr), 0);
}

TEST_F(VFileTest, DirectoryListing) {
    for (const char* name : {"a.txt", "b.TXT", "ctxt", "..x", "d.txt.bak"}) Put(name, "");
    ASSERT_EQ(mkdir(Path("sub.txt").c_str(), 0755), 0);

    // Sorts because the listing order is not fixed. It also checks that GetDir's return value
    // equals the number of entries it added.
    auto list = [&](const CVString& suffix) {
        CVArray<CVString, CVString&> out;
        int n = CVFile::GetDir(CVString(root.c_str()), suffix, out);
        std::vector<std::u16string> names;
        for (int i = 0; i < out.GetSize(); ++i) names.push_back(U(out[i]));
        EXPECT_EQ(n, static_cast<int>(names.size()));
        std::sort(names.begin(), names.end());
        return names;
    };
    using Names = std::vector<std::u16string>;
    // With or without the leading dot, the suffix matches whole extensions, case-sensitively and
    // directories included. b.TXT, ctxt and d.txt.bak are left out, and ..x appears in no listing.
    EXPECT_EQ(list(CVString("txt")), (Names{u"a.txt", u"sub.txt"}));
    EXPECT_EQ(list(CVString(".txt")), (Names{u"a.txt", u"sub.txt"}));
    EXPECT_EQ(list(CVString()), (Names{u"a.txt", u"b.TXT", u"ctxt", u"d.txt.bak", u"sub.txt"}));

    CVArray<CVString, CVString&> out;
    // This two-argument form lists nothing for a directory that does not exist.
    EXPECT_EQ(CVFile::GetDir(VPath("none"), out), 0);
    // Refused: a list that is not empty, a directory of 256 units or more,
    // a suffix of 32 units or more.
    CVString first("first");
    out.Add(first);
    // The refused call leaves the existing entry untouched.
    EXPECT_EQ(CVFile::GetDir(CVString(root.c_str()), out), 0);
    EXPECT_EQ(out.GetSize(), 1);
    out.RemoveAll();
    EXPECT_EQ(CVFile::GetDir(CVString(std::string(256, 'd').c_str()), out), 0);
    EXPECT_EQ(CVFile::GetDir(CVString(root.c_str()), CVString(std::string(32, 's').c_str()), out), 0);
    EXPECT_EQ(out.GetSize(), 0);
}
