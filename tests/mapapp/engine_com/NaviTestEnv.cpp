// Code page 0 converts double-byte text only once its tables are parsed, as
// the engine's start-up does before anything else runs.
#include <gtest/gtest.h>

#include "vos/VCMMap.h"

namespace {

class CodePageEnvironment : public ::testing::Environment {
public:
    void SetUp() override { _tamsu_vi::CVCMMap::GlobalInit(); }
    void TearDown() override { _tamsu_vi::CVCMMap::GlobalUnInit(); }
};

::testing::Environment* const g_codePages = ::testing::AddGlobalTestEnvironment(new CodePageEnvironment);

}  // namespace
