// The overlay readers when memory runs out: a load of icons and lines hands
// over whole elements with every draw key inside its vertices, or keeps the
// earlier data shown; a popup image is prepared whole or not at all, its
// buffer freed either way.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "AllocFaultSweep.h"
#include "ExtFixtures.h"
#include "NaviFixtures.h"
#include "view/VExtensionLayer.h"
#include "view/VPopupLayer.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
using vitest::ExtElement;

TEST(OverlayAllocFault, AnOverlayLoadIsWholeOrKeepsItsKeysInside) {
    vitest::TableStyle style;
    // The point uses style 20 and the first line uses 69/71; the second line uses the route styles
    // 100/101 added by AddRouteStyles.
    style.AddPoint(20, "ResultIcon", 16, 16, 0xFF0000FFu);
    style.AddLine(69, 0xFFFF0000u, 6);
    style.AddLine(71, 0xFF00FFFFu, 6);
    style.AddRouteStyles();
    const CVBundle answer = vitest::ExtAnswer({ExtElement::Point(100, 200, 0, 20),
                                               ExtElement::Line({{0, 0}, {400, 300}, {800, 0}}, 1, 69, 71),
                                               ExtElement::Line({{0, 100}, {400, 500}, {900, 100}}, 2, 100, 101)});
    std::unique_ptr<CExtensionLayer> layer;
    int loaded = 0;
    vitest::AllocFaultSweep sweep;
    sweep.name = "overlay load";
    // A fresh layer is made for every injected failure and marked dirty so that Req loads.
    sweep.setup = [&] {
        vitest::ScriptedLayerData::Answer(answer);
        layer = std::make_unique<CExtensionLayer>();
        layer->m_pStyle = &style;
        layer->SetDataCallBackFunc(vitest::ScriptedLayerData::Callback());
        layer->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
    };
    sweep.run = [&] {
        CMapStatus s;
        s.level = 17;
        loaded = layer->Req(s);
        int swap = 0;
        // GetShowData takes the hand-over. A run counts as whole only with 2 draw keys and 3
        // elements.
        CExtensionData* shown = static_cast<CExtensionData*>(layer->m_dataControl.GetShowData(s, swap));
        return loaded == 1 && shown != nullptr && shown->m_strip.keys.GetSize() == 2 &&
               shown->m_elements3D.m_elements.GetSize() == 3;
    };
    // This check runs after every injected failure, whether or not run succeeded. Each key's index
    // range must fit within indices, and each index plus the key's vertex base in words[0] must
    // fit within vertices.
    sweep.verify = [&](bool) {
        CExtensionData* shown = static_cast<CExtensionData*>(layer->m_dataControl.m_pShowData);
        if (shown == nullptr) return;
        const tagNaviStrip& strip = shown->m_strip;
        for (int k = 0; k < strip.keys.GetSize(); ++k) {
            const tagDrawKey& key = strip.keys[k];
            ASSERT_LE(key.first + key.count, strip.indices.GetSize()) << k;
            for (int i = key.first; i < key.first + key.count; ++i)
                ASSERT_LT(static_cast<int>(key.words[0]) + strip.indices[i], strip.vertices.GetSize()) << k;
        }
    };
    sweep.teardown = [&] {
        layer.reset();
        vitest::ScriptedLayerData::Reset();
    };
    sweep.mayRecover = true;
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

TEST(OverlayAllocFault, APopupImageIsPreparedWholeOrNotAtAll) {
    tagImageRes* record = nullptr;
    uint8_t* buffer = nullptr;
    vitest::AllocFaultSweep sweep;
    sweep.name = "popup image";
    sweep.setup = [&] {
        // The 20 x 30 RGBA input is filled with 128 before every run.
        buffer = static_cast<uint8_t*>(_tamsu_vi::CVMem::Allocate(20 * 30 * 4, __FILE__, __LINE__));
        std::memset(buffer, 128, 20 * 30 * 4);
    };
    sweep.run = [&] {
        record = PreparePopupImage(buffer, 20, 30, nullptr);
        return record != nullptr;
    };
    // A prepared record reports a texture width of 32 for the 20-pixel-wide image.
    sweep.verify = [&](bool) {
        if (record == nullptr) return;
        EXPECT_EQ(32u, record->textureWidth);
        EXPECT_EQ(255, record->pixels[0]);
    };
    // Teardown deletes only the record, not buffer.
    sweep.teardown = [&] {
        _tamsu_vi::VDelete(record);
        record = nullptr;
    };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

}  // namespace
