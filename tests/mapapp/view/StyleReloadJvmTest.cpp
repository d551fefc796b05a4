// The style reload through the real message path: the test posts (65289,
// 13, 0) through Java as the data engine does and delivers it; the engine
// merges, its loader thread posts (65289, 13, 1), and the engine takes the
// new data on UpdateMapStyle. Observers after the engine do not see the
// first message and do see the second.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PostedMessages.h"
#include "StyleWriter.h"
#include "view/VStyle.h"
#include "vos/VMem.h"
#include "vos/VMsg.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVString;

struct Recorder : _tamsu_vi::CVMsgObserver {
    std::vector<std::vector<int>> seen;
    int Update(unsigned int id, unsigned int wParam, int lParam) override {
        seen.push_back({static_cast<int>(id), static_cast<int>(wParam), lParam});
        return 0;
    }
};

TEST(StyleReloadJvmTest, PostedReloadReachesTheEngineAndTheMapControl) {
    vitest::PostedMessages messages;
    ASSERT_TRUE(messages.Started());
    std::string dir = "/tmp/vstylejvm-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(&dir[0]));
    dir += "/";
    vitest::mapview::WriteStyleDirectory(dir);
    void* out = nullptr;
    ASSERT_EQ(V_S_OK, IVStyleFactory::CreateInstance(CVString(VI_STYLE_IID), &out));
    auto* style = static_cast<CVStyle*>(static_cast<IVStyleInterface*>(out));
    Recorder later;
    ASSERT_EQ(1, _tamsu_vi::CVMsg::AttachMsgObserver(65289, &later));
    CVString cdir(dir.c_str());
    ASSERT_EQ(1, style->InitResPackFile(cdir));
    ASSERT_EQ(1, style->LoadExtensionRes());
    ASSERT_EQ(1, style->LoadMapRes(cdir, 160, 0, 1.0f));
    auto colour = [&] {
        auto* s = static_cast<tagMapDisSurfaceStyle*>(style->GetResParam(2, 1, MAPDISSTYLE_SURFACE, MAPSTYLE_MAP));
        return s != nullptr ? s->colour : 0u;
    };
    const uint32_t before = colour();

    // The data engine's part: new style files and a newer update pack.
    const std::string fresh = dir + "fresh/";
    ASSERT_EQ(0, mkdir(fresh.c_str(), 0700));
    vitest::mapview::WriteStyleDirectory(fresh, 0x10);
    for (const char* name : vitest::mapview::kStyleFileNames) {
        vitest::mapview::WriteBytes(dir + name, vitest::mapview::ReadBytes(fresh + name));
    }
    vitest::mapview::WriteBytes(
        dir + "ResPack.rs_svc",
        vitest::mapview::ResPack(11, 1, 1, {{"MapRes/x.png", vitest::mapview::QuarterIcon(4, 4)}}));
    ASSERT_EQ(1, _tamsu_vi::CVMsg::PostMessage(65289, 13, 0));
    ASSERT_TRUE(vitest::PostedMessages::PumpOne(5000));
    EXPECT_TRUE(later.seen.empty()) << "the engine ends the dispatch of (13, 0)";
    EXPECT_EQ(-1, access((dir + "ResPack.rs_svc").c_str(), F_OK)) << "merged at once";

    // The loader's notice, meant for the map control.
    style->WaitLoader();
    std::vector<int> notice = vitest::PostedMessages::Peek();
    for (int i = 0; i < 500 && notice.empty(); ++i) {
        usleep(10000);
        notice = vitest::PostedMessages::Peek();
    }
    ASSERT_EQ((std::vector<int>{65289, 13, 1}), notice);
    tagMapDisIconStyle icon;
    icon.fileName = "MapRes/abc.png";
    EXPECT_EQ(0, style->LoadIconImage(&icon)) << "no icons until the swap";
    ASSERT_TRUE(vitest::PostedMessages::PumpOne(5000));
    ASSERT_EQ(1u, later.seen.size());
    EXPECT_EQ((std::vector<int>{65289, 13, 1}), later.seen[0]);
    EXPECT_EQ(before, colour());
    EXPECT_EQ(0, style->UpdateMapStyle());
    EXPECT_EQ(before + 0x10, colour());
    EXPECT_EQ(1, style->LoadIconImage(&icon));
    _tamsu_vi::CVMem::Deallocate(icon.pixels);
    icon.pixels = nullptr;

    _tamsu_vi::CVMsg::DetachAllMsgsObserver(&later);
    EXPECT_EQ(0, style->Release());
    std::string command = "rm -rf '" + dir + "'";
    ASSERT_EQ(0, std::system(command.c_str()));
}

}  // namespace
