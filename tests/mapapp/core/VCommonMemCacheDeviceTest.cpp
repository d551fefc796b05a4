// The common memory cache completes missing parameters from the device
// bridges (the Java stand-in com.tamsu.vi.VDeviceAPI) and keeps given ones.
#include <gtest/gtest.h>

#include <string>

#include "PostedMessages.h"
#include "CommonTestText.h"
#include "core/VCommonMemCacheEngine.h"

using namespace _tamsu_framework;
using _tamsu_vi::CVString;
using commontest::Narrow;

namespace {

TEST(MemCacheDeviceTest, MissingParametersComeFromTheDevice) {
    vitest::PostedMessages layer;  // the base layer started with the VM, as at engine start-up
    ASSERT_TRUE(layer.Started());
    void* p = nullptr;
    ASSERT_EQ(V_S_OK, IVCommonMemCacheFactory::CreateInstance(CVString(kCommonMemCacheIid), &p));
    auto* cache = static_cast<IVCommonMemCacheInterface*>(p);

    CVBundle params;
    params.SetString(CVString("mb"), CVString("Phone"));
    params.SetInt(CVString("screen_x"), 0);
    params.SetInt(CVString("dpi_y"), -1);
    cache->Init(params);
    CVString out;
    ASSERT_EQ(1, cache->GetPhoneInfoUrl(out, 0, 0));
    std::string text = Narrow(out);
    // The stand-in answers "4.0.4", "356938035643809", 480.7 x 800.2 and a
    // density of 1.5.
    EXPECT_EQ(0u, text.find("&mb=Phone&os=4.0.4&sv=&im=356938035643809&")) << text;
    EXPECT_NE(std::string::npos, text.find("&ver=1&screen=(480,800)&dpi=(1,1)&ctm=")) << text;

    CVBundle given;
    given.SetString(CVString("os"), CVString("own os"));
    given.SetString(CVString("im"), CVString("own id"));
    given.SetInt(CVString("screen_x"), 720);
    given.SetInt(CVString("screen_y"), 1280);
    given.SetInt(CVString("dpi_x"), 320);
    given.SetInt(CVString("dpi_y"), 320);
    cache->Init(given);
    cache->GetPhoneInfoUrl(out, 0, 0);
    text = Narrow(out);
    EXPECT_EQ(0u, text.find("&mb=&os=own os&sv=&im=own id&")) << "Init replaces every parameter: " << text;
    EXPECT_NE(std::string::npos, text.find("&screen=(720,1280)&dpi=(320,320)")) << text;
    EXPECT_EQ(0, cache->Release());
}

}  // namespace
