// Location sharing's readers of outside data when memory runs out: an answer
// and the friends file. A run that fails an allocation may lose what it was
// reading, never crash or leak; a run without a failure reads everything.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AllocFaultSweep.h"
#include "FlsFile.h"
#include "SearchTestSupport.h"
#include "core/VComServer.h"
#include "services/friendshare/VFriendShare.h"

using namespace _tamsu_framework;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using searchtest::Narrow;

namespace {

// Each test registers the search components and the friend-share class, then keeps one component
// alive across all sweep runs by calling Make before the sweep and Drop after it.
class FriendShareSweepTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(searchtest::RegisterSearchComponents());
        ASSERT_EQ(V_S_OK, CVComServer::ComRegist(CVString(kFriendShareClsid), IVFriendShareFactory::CreateInstance));
    }
    void Make() {
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString(kFriendShareClsid), CVString(kFriendShareIid), &out));
        // The void* is read back as the interface pointer first, so the downcast to CVFriendShare
        // applies whatever base offset the interface has within the class.
        fs = static_cast<CVFriendShare*>(static_cast<IVFriendShareInterface*>(out));
    }
    void Drop() {
        if (fs != nullptr) fs->Release();
        fs = nullptr;
    }
    // Returns each shared friend as "id:status" from the "frisdata" array of GetLSData, or an
    // empty list when GetLSData fails or the array is absent.
    std::vector<std::string> Ids() {
        std::vector<std::string> out;
        CVBundle b;
        if (!fs->GetLSData(b)) return out;
        CVArray<CVBundle>* items = b.GetBundleArray(CVString("frisdata"));
        for (int i = 0; items != nullptr && i < items->GetSize(); ++i) {
            out.push_back(Narrow((*items)[i].GetString(CVString("id"))) + ":" +
                          std::to_string((*items)[i].GetInt(CVString("status"))));
        }
        // Sorting makes the comparison independent of the order in which the component stores
        // friends.
        std::sort(out.begin(), out.end());
        return out;
    }
    CVFriendShare* fs = nullptr;
};

TEST_F(FriendShareSweepTest, AnAnswerOutOfMemory) {
    const std::string body = vitest::FlsFile::Answer(
        R"({"type":1,"errno":0,"id":"me","wk":"w","fls":[{"id":"a","st":3},{"id":"b","sk":"k","fst":1,"st":1,"lon":1,"lat":2}]})");
    bool parsed = false;
    vitest::AllocFaultSweep sweep;
    sweep.name = "location-sharing answer";
    // One component for every run: the answer sets what it names whatever
    // was there before.
    Make();
    // A run that does not parse must report a nonzero error; silently failing with error 0 fails
    // the test.
    sweep.run = [&] {
        int type = 0, error = 0;
        parsed = fs->ParseAnswer(body.data(), static_cast<int>(body.size()), type, error);
        EXPECT_TRUE(parsed || error != 0);
        return parsed;
    };
    // Runs with an injected failure may lose what they read, so only a clean run is checked: both
    // friends with their "st" values, and the "w" key.
    sweep.verify = [&](bool injected) {
        if (injected) return;
        EXPECT_EQ((std::vector<std::string>{"a:3", "b:1"}), Ids());
        EXPECT_EQ("w", Narrow(fs->GetLSWKey()));
    };
    sweep.mayRecover = true;
    // At least one failure must have been injected, or the sweep proved nothing about
    // out-of-memory paths.
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
    Drop();
}

TEST_F(FriendShareSweepTest, TheFriendsFileOutOfMemory) {
    // mkdtemp rewrites the XXXXXX in place, so pattern keeps the directory name for the rmdir at
    // the end.
    char pattern[] = "/tmp/vi-fls-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string path = std::string(pattern) + "/Fls.dat";
    const uint8_t version[4] = {1, 2, 3, 4};
    ASSERT_TRUE(vitest::FlsFile::Write(path, vitest::FlsFile::Bytes(version, 2, u"i", u"k", {{u"a", 3}, {u"b", 0}})));
    vitest::AllocFaultSweep sweep;
    sweep.name = "friends file";
    // Loading empties the friends first: one component serves every run.
    Make();
    const CVString file(path.c_str());
    // A run counts as read only when LoadFriendFile returns 2.
    sweep.run = [&] { return fs->LoadFriendFile(file) == 2; };
    sweep.verify = [&](bool injected) {
        if (injected) return;
        // The file written above holds friends a with status 3 and b with status 0; a clean load
        // must give back exactly those two.
        EXPECT_EQ((std::vector<std::string>{"a:3", "b:0"}), Ids());
    };
    sweep.mayRecover = true;
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
    Drop();
    // The file goes first because rmdir removes only an empty directory.
    std::remove(path.c_str());
    rmdir(pattern);
}

}  // namespace
