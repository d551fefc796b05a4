// The map control makes its traffic and traffic event layers from their own
// factories when nobody registered others under their class ids, and keeps a
// factory registered before it (the test doubles) otherwise.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "EngineComponents.h"
#include "MapViewFakes.h"
#include "view/VMapControl.h"
#include "view/VTrafficEventLayer.h"
#include "view/VTrafficLayer.h"

namespace {

using namespace _tamsu_framework;

TEST(TrafficRegistry, ControlMakesTheTrafficLayersItsOwnFactoriesMake) {
    for (const char* free : {VI_TRAFFICLAYER_CLSID, VI_TRAFFICEVENTLAYER_CLSID, static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(free == nullptr ? "all registered" : free);
        ASSERT_TRUE(vitest::RegisterEngineComponents());
        ASSERT_TRUE(vitest::RegisterFakeViewComponents(free));
        auto control = std::make_unique<CVMapControl>();
        ASSERT_EQ(V_S_OK, control->OnCreate());
        const bool trafficOwn = free != nullptr && std::string(free) == VI_TRAFFICLAYER_CLSID;
        const bool eventOwn = free != nullptr && std::string(free) == VI_TRAFFICEVENTLAYER_CLSID;
        EXPECT_EQ(trafficOwn, dynamic_cast<CTrafficLayer*>(control->m_pTrafficLayer) != nullptr);
        EXPECT_EQ(eventOwn, dynamic_cast<CTrafficEventLayer*>(control->m_pTrafficEventLayer) != nullptr);
        // Built-in traffic layers start hidden; the event layer answers taps.
        EXPECT_EQ(0, control->m_pTrafficLayer->m_bShow.load());
        EXPECT_EQ(0, control->m_pTrafficEventLayer->m_bShow.load());
        EXPECT_EQ(1, control->m_pTrafficEventLayer->m_bClickable);
        control.reset();
        EXPECT_EQ(0, vitest::FakeComponentsAlive());
    }
}

}  // namespace
