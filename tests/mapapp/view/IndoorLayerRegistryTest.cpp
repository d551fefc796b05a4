// The map control makes the real indoor layers through the registry under
// their component ids, one at a time beside the stand-ins of the rest.
#include <gtest/gtest.h>

#include <memory>

#include "MapViewFakes.h"
#include "core/VComServer.h"
#include "view/IndoorMapLayer.h"
#include "view/IndoorMapPOILayer.h"
#include "view/IndoorMapPoiMarkLayer.h"
#include "view/VMapControl.h"

namespace {

using namespace _tamsu_framework;

TEST(IndoorLayerRegistryTest, MapControlMakesTheRealIndoorLayers) {
    const struct {
        const char* clsid;
        VComFactoryFunc factory;
        // A pointer to member lets one loop read each indoor layer slot of the control.
        CBaseLayer* CVMapControl::*member;
        bool clickable;
    } cases[] = {
        {VI_INDOORMAPPOILAYER_CLSID, &IVIndoorMapPOIFactory::CreateInstance, &CVMapControl::m_pIndoorPoiLayer, true},
        {VI_INDOORMAPLAYER_CLSID, &IVIndoorMapFactory::CreateInstance, &CVMapControl::m_pIndoorMapLayer, false},
        {VI_INDOORMAPMARKERLAYER_CLSID, &IVIndoorMapMarkerFactory::CreateInstance, &CVMapControl::m_pIndoorMarkerLayer,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clsid);
        ASSERT_TRUE(vitest::RegisterFakeViewComponents(c.clsid));
        ASSERT_EQ(V_S_OK, CVComServer::ComRegist(CVString(c.clsid), c.factory));
        auto control = std::make_unique<CVMapControl>();
        ASSERT_EQ(V_S_OK, control->OnCreate());
        CBaseLayer* layer = (*control).*(c.member);
        ASSERT_NE(nullptr, layer);
        // Each of the three checks is true only for the member under test.
        EXPECT_EQ(c.member == &CVMapControl::m_pIndoorPoiLayer, dynamic_cast<CIndoorMapPOILayer*>(layer) != nullptr);
        EXPECT_EQ(c.member == &CVMapControl::m_pIndoorMapLayer, dynamic_cast<CIndoorMapLayer*>(layer) != nullptr);
        EXPECT_EQ(c.member == &CVMapControl::m_pIndoorMarkerLayer,
                  dynamic_cast<CIndoorMapPoiMarkLayer*>(layer) != nullptr);
        // Of the three indoor layers, only the POI layer is made clickable.
        EXPECT_EQ(c.clickable ? 1 : 0, layer->m_bClickable);
        EXPECT_EQ(0, layer->m_bShow.load()) << "hidden until the indoor map is shown";
        // The control is destroyed before the next case registers again.
        control.reset();
    }
}

}  // namespace
