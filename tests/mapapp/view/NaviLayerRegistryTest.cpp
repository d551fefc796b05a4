// The map control makes the route and compass layers through the registry
// under their component ids, as the application adds them.
#include <gtest/gtest.h>

#include <memory>

#include "EngineComponents.h"
#include "MapViewFakes.h"
#include "NaviFixtures.h"
#include "core/VComServer.h"
#include "view/VCompassLayer.h"
#include "view/VMapControl.h"
#include "view/VNavigationLayer.h"

namespace {

using namespace _tamsu_framework;

// Each case registers the real factory of one layer under its component id, then checks that a
// fresh control builds that exact layer class through the registry.
TEST(NaviLayerRegistryTest, MapControlMakesTheRealRouteAndCompassLayers) {
    const struct {
        const char* clsid;
        VComFactoryFunc factory;
        bool route;
        const char* tag;
    } cases[] = {
        {VI_NAVIGATIONLAYER_CLSID, &IVNavigationFactory::CreateInstance, true, "naviroute"},
        {VI_COMPASSLAYER_CLSID, &IVCompassFactory::CreateInstance, false, "compass"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        ASSERT_TRUE(vitest::RegisterFakeViewComponents(c.clsid));
        // The real factory is registered after RegisterFakeViewComponents, so the lookup for this
        // id finds CreateInstance of the real layer.
        ASSERT_EQ(V_S_OK, CVComServer::ComRegist(CVString(c.clsid), c.factory));
        auto control = std::make_unique<CVMapControl>();
        // OnCreate must succeed before any layer is added.
        ASSERT_EQ(V_S_OK, control->OnCreate());
        const LayerDataCallback callback = vitest::ScriptedLayerData::Callback();
        // The route layer goes through AddNavigationLayer and the compass through AddLayer; a
        // handle of 0 means no layer was made.
        const unsigned int handle =
            c.route ? control->AddNavigationLayer(callback, EXTENSION_UPDATA_BOUND, 0, CVString(c.tag))
                    : control->AddLayer(callback, EXTENSION_UPDATA_BOUND, 0, CVString(c.tag));
        ASSERT_NE(0u, handle);
        CBaseLayer* layer = CBaseLayer::ResolveHandle(handle);
        ASSERT_NE(nullptr, layer);
        // The new layer must share the control's style, and the dynamic_cast below proves it is
        // the real class.
        EXPECT_EQ(control->m_pStyle, layer->m_pStyle);
        if (c.route) {
            auto* route = dynamic_cast<CBNavigationLayer*>(layer);
            ASSERT_NE(nullptr, route);
            EXPECT_EQ(callback, route->m_pCallback);
        } else {
            auto* compass = dynamic_cast<CCompassLayer*>(layer);
            ASSERT_NE(nullptr, compass);
            EXPECT_EQ(callback, compass->m_pCallback);
            // A compass added this way stays unclickable until the control enables it.
            EXPECT_EQ(0, compass->m_bClickable) << "clickable only when the control says so";
        }
        EXPECT_GE(control->RemoveLayer(handle), 0);
        // RemoveLayer must return 0 or more; the control is destroyed at the end of each pass so
        // the next case starts from a new one.
        control.reset();
    }
}

}  // namespace
