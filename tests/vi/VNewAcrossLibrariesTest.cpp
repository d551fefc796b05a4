// VDelete frees, in this program, arrays that VNew made in another library.
#include <gtest/gtest.h>

#include "VNewPeer.h"
#include "vos/VMem.h"

using namespace _tamsu_vi;

TEST(VNewAcrossLibraries, VDeleteFreesWhatAnotherLibraryMade) {
    PeerItem* items = PeerMakeItems(3);
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(PeerItem::s_alive, 3);
    EXPECT_EQ(items[2].value, 7);
    VDelete(items);
    EXPECT_EQ(PeerItem::s_alive, 0);

    unsigned short* units = PeerMakeUnits(5);
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(VCountedBlockCount(static_cast<const void*>(units)), 5);
    VDelete(units);
}
