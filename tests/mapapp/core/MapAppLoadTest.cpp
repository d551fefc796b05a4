// libmapapp loads into the VM as the application loads it, finding libvivos
// through its run path; and the engine's posted messages reach the test in
// order through the Java queue.
#include <gtest/gtest.h>

#include "JvmEnvironment.h"
#include "PostedMessages.h"
#include "vos/VMsg.h"

namespace {

TEST(MapAppLoadTest, LoadsThroughJavaAsTheApplicationDoes) { EXPECT_TRUE(vitest::loadLibrary("mapapp")); }

TEST(MapAppLoadTest, PostedMessagesArriveInOrderAndTimeOutWhenNoneCome) {
    vitest::PostedMessages messages;
    ASSERT_TRUE(messages.Started());
    ASSERT_EQ(1, _tamsu_vi::CVMsg::PostMessage(65289, 11, 0));
    ASSERT_EQ(1, _tamsu_vi::CVMsg::PostMessage(540, 2, -7));
    vitest::PostedMessage m{};
    ASSERT_TRUE(messages.Next(m, 5000));
    EXPECT_EQ((vitest::PostedMessage{65289, 11, 0}), m);
    ASSERT_TRUE(messages.Next(m, 5000));
    EXPECT_EQ((vitest::PostedMessage{540, 2, -7}), m);
    EXPECT_FALSE(messages.Next(m, 50));
}

}  // namespace
