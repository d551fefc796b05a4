// The friends list of the location-sharing natives under -Xcheck:jni (this
// binary's CTest entry fails on the VM's "JNI local refs" report): 2,000
// friends written through the VM leave no local reference behind per element.
#include <gtest/gtest.h>

#include "BridgeTestSupport.h"
#include "JniClassCalls.h"
#include "JvmEnvironment.h"
#include "MapAppTestEntry.h"
#include "services/friendshare/VFriendShareInterface.h"

using namespace bridgetest;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

namespace {

// Component that answers a fixed list of 2,000 friend bundles under "frisdata", each with a string
// id, a double, a float and an int. AddRef and Release count nothing, since the object lives on
// the test's stack.
class ManyFriends final : public _tamsu_framework::IVFriendShareInterface {
public:
    int AddRef() override { return 1; }
    int Release() override { return 0; }
    int GetLSData(CVBundle& out) override {
        CVArray<CVBundle> items;
        for (int i = 0; i < 2000; ++i) {
            CVBundle b;
            CVString id;
            id.Format(VTEXT("f%d"), i);
            b.SetString(CVString("id"), id);
            b.SetDouble(CVString("loc_x"), i);
            b.SetFloat(CVString("speed"), 1.5f);
            b.SetInt(CVString("status"), 3);
            items.Add(b);
        }
        out.SetBundleArray(CVString("frisdata"), items);
        return 1;
    }
};

TEST(JNIFriendShareLocalRefTest, TwoThousandFriendsThroughTheVm) {
    ASSERT_TRUE(LoadBridge());
    ASSERT_EQ(1, InitClass(NewBundle(), 0));
    ManyFriends friends;
    // Wraps the component in a handle that the natives accept without going through the class
    // registry; the handle is detached at the end.
    const int handle = vitest_MapAppAttachHandle(static_cast<_tamsu_framework::IVFriendShareInterface*>(&friends));
    ASSERT_NE(0, handle);
    JniClass share("com/tamsu/platform/comjni/map/friendshare/JNIFriendShare");
    jobject out = NewBundle();
    // GetLSData fills the Java bundle. RawValue then fetches "frisdata" as a local reference,
    // which is deleted once its length has been checked.
    EXPECT_EQ(1, share.Int("GetLSData", "(ILandroid/os/Bundle;)I", handle, out));
    auto* items = static_cast<jobjectArray>(RawValue(out, "frisdata"));
    ASSERT_NE(nullptr, items);
    EXPECT_EQ(2000, vitest::env()->GetArrayLength(items));
    vitest::env()->DeleteLocalRef(items);
    vitest_MapAppDetachHandle(handle);
}

}  // namespace
