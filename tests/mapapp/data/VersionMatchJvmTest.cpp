// The version table's style match posts message 65289 with code 103 through
// the Java queue once, however often styles are found too old.
#include <gtest/gtest.h>

#include "PostedMessages.h"
#include "data/BVDCVersion.h"

namespace {

using _tamsu_framework::CBVDCVersion;

TEST(VersionMatchJvmTest, OldStylesPostCode103Once) {
    vitest::PostedMessages messages;
    ASSERT_TRUE(messages.Started());
    CBVDCVersion v;
    v.m_local.m_values[_tamsu_framework::EBVDC_VER_MAP_STYLE] = 5;
    v.m_local.m_values[_tamsu_framework::EBVDC_VER_RESOURCE] = 7;
    EXPECT_EQ(1, v.IsMatch(2000, 5, 7));
    EXPECT_EQ(1, v.IsMatch(1000, 6, 8));
    EXPECT_EQ(0, v.IsMatch(2000, 6, 7));
    EXPECT_EQ(0, v.IsMatch(2000, 5, 8));
    EXPECT_EQ(0, v.IsMatch(2000, 9, 9));
    vitest::PostedMessage m{};
    ASSERT_TRUE(messages.Next(m, 5000));
    EXPECT_EQ((vitest::PostedMessage{65289, 103, 0}), m);
    EXPECT_FALSE(messages.Next(m, 200));
}

}  // namespace
