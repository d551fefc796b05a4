// Java int handles for native objects, on the ABI the test was built for: the
// phone's (32-bit ARM, where the handle is the pointer itself) or a 64-bit
// host's (where it is an entry of the library's table).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "vos/VJavaHandle.h"

using namespace _tamsu_vi;

TEST(VJavaHandle, NullIsZeroAndObjectsRoundTrip) {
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
    EXPECT_EQ(VJavaHandle::Detach(hb), &b);
}

#if defined(__arm__)
// The phone's ABI, checked where the build runs under emulation.
TEST(TargetAbi, PointersAndLongAreFourBytes) {
    EXPECT_EQ(sizeof(void*), 4u);
    EXPECT_EQ(sizeof(long), 4u);
    EXPECT_EQ(UINTPTR_MAX, 0xFFFFFFFFu);
}
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu

// On a 32-bit target Java holds the pointer's value: no table, nothing to
// release, and a pointer above 2 GiB travels as a negative int and back.
TEST(VJavaHandle, HandleIsThePointersValue) {
    int a = 1;
    const int32_t h = VJavaHandle::Attach(&a);
    EXPECT_EQ(static_cast<uint32_t>(h), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&a)));
    EXPECT_EQ(VJavaHandle::Attach(&a), h);
    EXPECT_EQ(VJavaHandle::Detach(h), &a);
    EXPECT_EQ(VJavaHandle::Resolve(h), &a);  // Java still holds the value

    const struct {
        int32_t handle;
        uintptr_t pointer;
    } cases[] = {
        {0, 0u}, {1, 1u}, {INT32_MAX, 0x7FFFFFFFu}, {INT32_MIN, 0x80000000u}, {-1, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VJavaHandle::Resolve(c.handle), reinterpret_cast<void*>(c.pointer)) << c.handle;
        EXPECT_EQ(VJavaHandle::Attach(reinterpret_cast<void*>(c.pointer)), c.handle) << c.handle;
    }
}

#else

// On a wider host the handle is a table entry, gone once released.
TEST(VJavaHandle, HandlesResolveUntilReleased) {
    int a = 1;
    int b = 2;
    int32_t ha = VJavaHandle::Attach(&a);
    int32_t hb = VJavaHandle::Attach(&b);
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

#endif  // UINTPTR_MAX
