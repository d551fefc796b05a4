// The fixture of the component natives' tests: the engine started (the
// registry then holds the start-up factories only) and stopped around each
// test, and recording components registered under a class id before the
// native's Create, which keeps the first factory of an id.
#ifndef VI_TESTS_MAPAPP_JNI_COMPONENTNATIVESFIXTURE_H
#define VI_TESTS_MAPAPP_JNI_COMPONENTNATIVESFIXTURE_H

#include <gtest/gtest.h>

#include "BridgeTestSupport.h"
#include "DespatchedMessages.h"
#include "core/VComServer.h"

namespace bridgetest {

class ComponentNativesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadBridge());
        ASSERT_EQ(1, InitClass(NewBundle(), 0));
        ASSERT_EQ(1, InitEngine(NewBundle()));
    }
    void TearDown() override {
        UnInitEngine();
        vitest::DespatchedMessages::Clear();
    }
    // Registers component under clsid: each creation hands it out with one
    // more reference.
    template <typename T>
    void Register(const char* clsid, T* component) {
        static T* s_component;
        s_component = component;
        ASSERT_EQ(_tamsu_framework::V_S_OK,
                  _tamsu_framework::CVComServer::ComRegist(
                      _tamsu_vi::CVString(clsid), [](_tamsu_vi::CVString const&, void** out) {
                          s_component->AddRef();
                          *out = s_component;
                          return static_cast<_tamsu_framework::VHRESULT>(_tamsu_framework::V_S_OK);
                      }));
    }
};

}  // namespace bridgetest

#endif  // VI_TESTS_MAPAPP_JNI_COMPONENTNATIVESFIXTURE_H
