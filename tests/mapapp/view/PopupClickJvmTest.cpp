// The popups' click callbacks through Java's message queue: a released
// ordinary popup posts (512, region, 0), a friend's popup stores the
// friend's name and posts (514, 0, 0).
#include <gtest/gtest.h>

#include "PostedMessages.h"
#include "view/VPopupLayer.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVString;
using Ctl = CPopupUIDataControl;

TEST(PopupClickJvmTest, ReleasesPostTheirMessages) {
    vitest::PostedMessages messages;
    ASSERT_TRUE(messages.Started());
    // Starts from empty shared popup lists, since the size checks below expect exactly one entry
    // in each.
    Ctl::UnInit();
    CPopupLayer layer;
    CVBundle popup;
    popup.SetString(CVString("name"), CVString("P"));
    popup.SetInt(CVString("layeraddr"), 1);
    ASSERT_EQ(1, layer.AddPopupData(popup));
    CVBundle friends;
    CVArray<CVBundle> list;
    list.Add(CVBundle());
    friends.SetBundleArray(CVString("frisdata"), list);
    // The copy keeps "layeraddr". The "flsdata" bundle with a non-empty "frisdata" array sends it
    // to FLSPopupData, so it does not replace the ordinary popup.
    CVBundle friendPopup = popup;
    friendPopup.SetString(CVString("name"), CVString("f1"));
    friendPopup.SetBundle(CVString("flsdata"), friends);
    friendPopup.SetInt(CVString("ishow"), 1);
    ASSERT_EQ(1, layer.AddPopupData(friendPopup));
    ASSERT_EQ(1, Ctl::PopupData.GetSize());
    ASSERT_EQ(1, Ctl::FLSPopupData.GetSize());

    // Region 2 reaches the test only through the posted message, not through onClick's return
    // value.
    ASSERT_EQ(1, Ctl::PopupData[0].onClick(2, Ctl::PopupData[0].name));
    vitest::PostedMessage m{};
    // Waits up to 5000 for the post to come off the queue.
    ASSERT_TRUE(messages.Next(m, 5000));
    EXPECT_EQ((vitest::PostedMessage{static_cast<int>(kPopupClickMessage), 2, 0}), m);

    ASSERT_EQ(1, Ctl::FLSPopupData[0].onClick(0, Ctl::FLSPopupData[0].name));
    ASSERT_TRUE(messages.Next(m, 5000));
    EXPECT_EQ((vitest::PostedMessage{static_cast<int>(kPopupFriendClickMessage), 0, 0}), m);
    EXPECT_EQ(CVString("f1"), Ctl::GetPressedFLSPopupName());
    // Empties the shared lists again so later tests start clean.
    Ctl::UnInit();
}

}  // namespace
