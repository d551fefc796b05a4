// GoogleTest fixture for the map engine's GL ES 1.1 code: a fresh context of
// the map's fixed-function API (EGL_OPENGL_ES_BIT, client version 1) with a
// pbuffer of kWidth x kHeight, current on the test thread as the Java GL
// thread holds it on the phone. Pixels are read back through gl_.
#ifndef VI_TESTS_SUPPORT_GLES1_TEST_H
#define VI_TESTS_SUPPORT_GLES1_TEST_H

#include <gtest/gtest.h>

#include "EglContext.h"

namespace vitest {

template <int W, int H>
class Gles1SizedTest : public ::testing::Test {
protected:
    static constexpr int kWidth = W;
    static constexpr int kHeight = H;
    void SetUp() override { ASSERT_TRUE(gl_.create(kWidth, kHeight, 1)) << gl_.error(); }
    void TearDown() override { gl_.destroy(); }
    EglContext gl_;
};

// The map's portrait phone surface.
using Gles1Test = Gles1SizedTest<480, 800>;

}  // namespace vitest

#endif
