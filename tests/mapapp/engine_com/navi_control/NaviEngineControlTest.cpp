// The in-message queue and its rule for location results.
#include "navi_control/NaviEngineControl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using navi::_Navi_Message_t;
using navi::CNaviEngineControl;

// A message of type with its first payload word and a tag in the calc id.
_Navi_Message_t Message(uint32_t type, uint32_t flagWord, uint32_t tag) {
    // Zeroing leaves the rest of the payload at 0. The flag word fills the first four payload
    // bytes, and the tag rides in unCalcID so Drain can tell which messages survived.
    _Navi_Message_t m;
    std::memset(&m, 0, sizeof(m));
    m.unType = type;
    m.unCalcID = tag;
    std::memcpy(m.aucPayload, &flagWord, sizeof(flagWord));
    return m;
}

std::vector<uint32_t> Drain(CNaviEngineControl& control) {
    std::vector<uint32_t> tags;
    _Navi_Message_t m;
    while (control.PopMessage(m)) tags.push_back(m.unCalcID);
    return tags;
}

// Case one traces the rule: posting 2 drops 1 from the head, and posting 3 drops 2, so a flag word
// of 2 counts as unflagged while 1 does not. In the last case, 7(3) drops the unflagged 7(1) at
// the head, leaving 2 then 3.
TEST(NaviMessageQueue, LocationResultsKeepOnlyTheNewestUnflaggedAtTheHead) {
    struct Case {
        const char* what;
        std::vector<_Navi_Message_t> posted;
        std::vector<uint32_t> left;
    } cases[] = {
        {"three unflagged", {Message(7, 0, 1), Message(7, 2, 2), Message(7, 0, 3)}, {3}},
        {"a flagged one at the head stays with all behind it",
         {Message(7, 1, 1), Message(7, 0, 2), Message(7, 0, 3)},
         {1, 2, 3}},
        {"another type at the head", {Message(8, 0, 1), Message(7, 0, 2), Message(7, 0, 3)}, {1, 2, 3}},
        {"other types are queued as they come", {Message(7, 0, 1), Message(2, 0, 2), Message(7, 0, 3)}, {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CNaviEngineControl control;
        ASSERT_EQ(1, control.InitMessageQueue());
        for (const _Navi_Message_t& m : c.posted) EXPECT_EQ(1, control.PostMessage(m));
        EXPECT_EQ(c.left, Drain(control));
        EXPECT_EQ(1, control.WaitForMessage(0));  // posting woke the thread
    }
}

// Before InitMessageQueue, and for type 0 afterwards, PostMessage answers 2 and queues nothing.
TEST(NaviMessageQueue, TypeZeroAndAnUninitialisedQueueTakeNothing) {
    CNaviEngineControl control;
    EXPECT_EQ(2, control.PostMessage(Message(8, 0, 1)));
    ASSERT_EQ(1, control.InitMessageQueue());
    EXPECT_EQ(2, control.PostMessage(Message(0, 0, 1)));
    EXPECT_TRUE(Drain(control).empty());
}

}  // namespace
