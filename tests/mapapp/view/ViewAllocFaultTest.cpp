// The layer's resource groups when memory runs out: a failed Add answers
// null and stores nothing, and the records already stored stay as they were.
#include <gtest/gtest.h>

#include <memory>

#include "AllocFaultSweep.h"
#include "MapViewFakes.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVString;

struct GroupCase {
    const char* name;
    bool text;  // AddTextrueToGroup of a text style, else AddImageToGroup
};

// Each case gets its own sweep, and setup builds a fresh layer each time, so every injected
// failure starts from exactly one stored record, the image under the name kept. run then adds a
// second record, as an image or as text, and verify checks that the kept record is unharmed and
// that the group holds one record or two, never part of one.
TEST(ViewAllocFault, GroupAddsStoreWholeRecordsOrNothing) {
    const GroupCase cases[] = {{"image", false}, {"text", true}};
    for (const GroupCase& c : cases) {
        std::unique_ptr<vitest::FakeLayer> layer;
        std::unique_ptr<CVString> kept;
        std::unique_ptr<CVString> added;
        // The image is 3 by 3 inside a 4 by 4 texture; the checks expect imageWidth 3, so a
        // record's width comes from the image and not from its texture.
        tagImageRes image;
        image.width = image.height = 3;
        image.textureWidth = image.textureHeight = 4;
        tagMapDisTextStyle font;
        font.kind = MAPDISSTYLE_TEXT;
        font.fontSize = 20;
        // Written by run and read by verify: whether it is null decides which branch of the checks
        // applies.
        tagImageTextrueRes* answer = nullptr;
        vitest::AllocFaultSweep sweep;
        sweep.name = c.name;
        sweep.setup = [&] {
            layer = std::make_unique<vitest::FakeLayer>();
            kept = std::make_unique<CVString>("kept");
            added = std::make_unique<CVString>("ab\\cde");
            ASSERT_NE(nullptr, layer->AddImageToGroup(*kept, &image));
        };
        sweep.run = [&] {
            answer = c.text ? layer->AddTextrueToGroup(*added, &font, nullptr) : layer->AddImageToGroup(*added, &image);
            return answer != nullptr;
        };
        sweep.verify = [&](bool injected) {
            tagImageTextrueRes* k = layer->GetImageFromGroup(*kept);
            ASSERT_NE(nullptr, k) << "a stored record was lost";
            EXPECT_EQ(1, k->refCount);
            EXPECT_EQ(3u, k->imageWidth);
            // Only a failed add is held to leaving nothing behind; with no injection, or when the
            // add succeeded despite one, the new record must be found under its name and the group
            // must count two.
            if (injected && answer == nullptr) {
                EXPECT_EQ(1, layer->m_imageGroup.GetCount()) << "a failed add stored something";
                EXPECT_EQ(nullptr, layer->GetImageFromGroup(*added));
            } else {
                EXPECT_EQ(answer, layer->GetImageFromGroup(*added));
                EXPECT_EQ(c.text ? 70u : 3u, answer->imageWidth);
                EXPECT_EQ(2, layer->m_imageGroup.GetCount());
            }
        };
        sweep.teardown = [&] {
            layer.reset();
            kept.reset();
            added.reset();
        };
        // This lets an add that meets an injected failure still return a record, which the else
        // branch above accepts.
        sweep.mayRecover = true;
        // A sweep that injected nothing would have tested no failure path.
        EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u) << c.name;
    }
}

}  // namespace
