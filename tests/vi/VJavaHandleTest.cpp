// Java int handles for native objects.
#include <gtest/gtest.h>

#include <cstdint>

#include "vos/VJavaHandle.h"

using namespace _tamsu_vi;

TEST(VJavaHandle, HandlesResolveUntilReleased) {
    EXPECT_EQ(VJavaHandle::Attach(nullptr), 0);
    EXPECT_EQ(VJavaHandle::Resolve(0), nullptr);
    EXPECT_EQ(VJavaHandle::Detach(0), nullptr);

    int a = 1;
    int b = 2;
    int32_t ha = VJavaHandle::Attach(&a);
    int32_t hb = VJavaHandle::Attach(&b);
    ASSERT_NE(ha, 0);
    ASSERT_NE(hb, 0);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(VJavaHandle::ResolveAs<int>(ha), &a);
    EXPECT_EQ(VJavaHandle::ResolveAs<int>(hb), &b);

    EXPECT_EQ(VJavaHandle::Detach(ha), &a);
    EXPECT_EQ(VJavaHandle::Resolve(ha), nullptr);  // released
    EXPECT_EQ(VJavaHandle::Detach(ha), nullptr);   // released twice
    EXPECT_EQ(VJavaHandle::Resolve(hb), &b);
    VJavaHandle::Detach(hb);
}

TEST(VJavaHandle, SameObjectSameHandleUntilEveryAttachIsReleased) {
    int a = 1;
    int32_t first = VJavaHandle::Attach(&a);
    int32_t second = VJavaHandle::Attach(&a);
    EXPECT_EQ(first, second);
    VJavaHandle::Detach(first);
    EXPECT_EQ(VJavaHandle::Resolve(first), &a);
    VJavaHandle::Detach(first);
    EXPECT_EQ(VJavaHandle::Resolve(first), nullptr);
}

TEST(VJavaHandle, UnknownHandlesResolveToNull) {
    for (int32_t h : {-1, 1 << 30, INT32_MAX, INT32_MIN}) EXPECT_EQ(VJavaHandle::Resolve(h), nullptr);
}
