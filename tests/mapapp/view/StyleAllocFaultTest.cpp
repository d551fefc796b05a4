// The style readers when memory runs out: each answers a failure, keeps no
// half-built table, leaks nothing, and a merge leaves the packs on disk as
// they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "AllocFaultSweep.h"
#include "StyleWriter.h"
#include "view/VResPackFile.h"
#include "view/VStyleData.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVString;
using vitest::mapview::StyleBytes;

// Each test gets its own new directory under TMPDIR, or /tmp when that is unset, filled with the
// standard style files. Every sweep therefore reads the same inputs, and no test sees what another
// test left behind.
class StyleAllocFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/vstylefault-XXXXXX";
        // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable NUL-terminated
        // buffer and cannot use the string's own data.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir_ = std::string(buf.data()) + "/";
        vitest::mapview::WriteStyleDirectory(dir_);
    }
    void TearDown() override {
        // The directory is quoted for the shell and removed with everything the test wrote into
        // it.
        std::string command = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(0, std::system(command.c_str()));
    }
    std::string dir_;
};

TEST_F(StyleAllocFaultTest, PackLoadAndStyleLoadFailWhole) {
    std::unique_ptr<CVStyleData> data;
    int answer = 0;
    vitest::AllocFaultSweep sweep;
    sweep.name = "style data";
    // Each round gets a new CVStyleData, so a round never reuses an instance that an earlier round
    // left half loaded.
    sweep.setup = [&] { data = std::make_unique<CVStyleData>(); };
    sweep.run = [&] {
        CVString dir(dir_.c_str());
        // The && chain stops at the first load that does not answer 1. So answer is 1 only when
        // all three loads succeeded, in this order.
        answer = data->InitResPackFile(dir) == 1 && data->LoadExtensionRes() == 1 &&
                 data->LoadMapRes(dir, 160, 0, 1.0f) == 1;
        return answer != 0;
    };
    sweep.verify = [&](bool) {
        // Only a load that fully succeeded is expected to answer these lookups. After a failure,
        // records may be missing.
        if (answer != 0) {
            ASSERT_NE(nullptr, data->GetResParam(1, 1, MAPDISSTYLE_LINE, MAPSTYLE_STREET));
            ASSERT_NE(nullptr, data->GetLineDrawParam(60));
            ASSERT_NE(nullptr, data->GetPointDrawParam(1));
        }
        // Whatever loaded answers with records of the asked kind.
        for (int s = 0; s < 11; ++s) {
            tagMapDisStyle* r = data->GetResParam(2, 1, MAPDISSTYLE_TEXT, EMAPSTYLE(s));
            if (r != nullptr) {
                EXPECT_EQ(MAPDISSTYLE_TEXT, r->kind);
            }
        }
    };
    sweep.teardown = [&] { data.reset(); };
    sweep.mayRecover = true;
    // Requiring at least one injected failure proves the sweep actually reached an allocation
    // inside run.
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

TEST_F(StyleAllocFaultTest, IconLoadsLeaveTheRecordEmptyOrWhole) {
    CVStyleData data;
    CVString dir(dir_.c_str());
    ASSERT_EQ(1, data.InitResPackFile(dir));
    std::unique_ptr<tagMapDisIconStyle> icon;
    vitest::AllocFaultSweep sweep;
    sweep.name = "icon";
    sweep.setup = [&] {
        icon = std::make_unique<tagMapDisIconStyle>();
        // This icon in the standard pack is 100 by 60 pixels, which is why a whole load shows a
        // 128 by 64 texture.
        icon->fileName = "MapRes/abc.png";
    };
    sweep.run = [&] { return data.LoadIconImage(icon.get()) == 1; };
    sweep.verify = [&](bool) {
        // After each round the record is either whole, with pixels and the rounded-up texture
        // size, or empty, with width still 0.
        if (icon->pixels != nullptr) {
            EXPECT_EQ(128u, icon->textureWidth);
            EXPECT_EQ(64u, icon->textureHeight);
        } else {
            EXPECT_EQ(0u, icon->width);
        }
    };
    sweep.teardown = [&] {
        // The pixels are freed before the record is dropped, so a round that succeeded leaks
        // nothing.
        _tamsu_vi::CVMem::Deallocate(icon->pixels);
        icon.reset();
    };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

TEST_F(StyleAllocFaultTest, MergeLeavesThePacksWhenItFails) {
    // A snapshot of the pack in use, taken before any merge, against which every round is
    // compared.
    const StyleBytes current = vitest::mapview::ReadBytes(dir_ + "ResPack.rs");
    const StyleBytes update = vitest::mapview::ResPack(
        11, 1, 1, {{"MapRes/new.png", vitest::mapview::QuarterIcon(8, 8)}, {"line.sty", {'[', ']'}}});
    const std::string pack = dir_ + "ResPack.rs";
    const std::string svc = dir_ + "ResPack.rs_svc";
    const std::string merged = dir_ + "ResPack.rs_new";
    int answer = 0;
    vitest::AllocFaultSweep sweep;
    sweep.name = "merge";
    sweep.setup = [&] {
        // Any merged output from an earlier round is removed, so the access check in verify
        // reflects this round only.
        unlink(merged.c_str());
        // The update is written again each round because a successful merge removes it, as verify
        // checks.
        vitest::mapview::WriteBytes(svc, update);
    };
    sweep.run = [&] {
        answer = CResPackFile::Merger2RsFiles(CVString(pack.c_str()), CVString(svc.c_str()), CVString(merged.c_str()));
        return answer == 1;
    };
    sweep.verify = [&](bool) {
        EXPECT_EQ(current, vitest::mapview::ReadBytes(pack)) << "the pack in use changed";
        if (answer == 1) {
            EXPECT_EQ(0, access(merged.c_str(), F_OK));
            CResPackFile out;
            ASSERT_EQ(0, out.LoadResPackFile(CVString(merged.c_str())));
            EXPECT_EQ(11, out.GetVersion());
            // A successful merge consumes the update file.
            EXPECT_NE(0, access(svc.c_str(), F_OK));
        } else {
            // A failed merge must keep the update, so that a later merge can still use it.
            EXPECT_EQ(0, access(svc.c_str(), F_OK)) << "a failed merge lost the update";
        }
    };
    sweep.mayRecover = true;
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

}  // namespace
