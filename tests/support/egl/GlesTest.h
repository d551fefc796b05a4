// GoogleTest fixture for GL ES 2.0 tests: a fresh 64 x 64 context with depth
// and stencil, current on the test thread for each test, as the host's GL
// thread would hold it.
#ifndef VI_TESTS_SUPPORT_GLES_TEST_H
#define VI_TESTS_SUPPORT_GLES_TEST_H

#include <gtest/gtest.h>

#include "EglContext.h"

namespace vitest {

class GlesTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 64;
    void SetUp() override { ASSERT_TRUE(gl_.create(kWidth, kHeight, 2)) << gl_.error(); }
    void TearDown() override { gl_.destroy(); }
    EglContext gl_;
};

}  // namespace vitest

#endif
