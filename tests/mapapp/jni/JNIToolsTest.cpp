// The tool natives (geometry texts to points and bounds, distances) and the
// location natives, called through the VM as Java calls them.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "BridgeTestSupport.h"
#include "JvmEnvironment.h"
#include "com/util/spatial/ComplexPt.h"
#include "com/util/spatial/SpatialUtil.h"

using namespace bridgetest;
using _tamsu_vi::_VDPoint;
using _tamsu_vi::_VPoint;
using _tamsu_vi::CComplexPt;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVString;

namespace {

JNIEnv* Env() { return vitest::env(); }

// Kept as a global reference so the cached statics below stay valid beyond the current local
// frame.
jclass Class(const char* name) {
    jclass local = Env()->FindClass(name);
    jclass global = static_cast<jclass>(Env()->NewGlobalRef(local));
    Env()->DeleteLocalRef(local);
    return global;
}

jclass Tools() {
    static jclass cls = Class("com/tamsu/platform/comjni/tools/JNITools");
    return cls;
}

jclass Location() {
    static jclass cls = Class("com/tamsu/platform/comjni/base/location/JNILocation");
    return cls;
}

bool CallTool(const char* name, jobject bundle) {
    return Env()->CallStaticBooleanMethod(Tools(), Env()->GetStaticMethodID(Tools(), name, "(Landroid/os/Bundle;)Z"),
                                          bundle) == JNI_TRUE;
}

void CallVoidTool(const char* name, jobject bundle) {
    Env()->CallStaticVoidMethod(Tools(), Env()->GetStaticMethodID(Tools(), name, "(Landroid/os/Bundle;)V"), bundle);
}

int CallLocation(const char* name, int handle) {
    return Env()->CallStaticIntMethod(Location(), Env()->GetStaticMethodID(Location(), name, "(I)I"), handle);
}

int CreateLocation() {
    return Env()->CallStaticIntMethod(Location(), Env()->GetStaticMethodID(Location(), "Create", "()I"));
}

// A null type passes a Java null. x and y travel through the variadic call promoted to double,
// which is how JNI's variadic calls take float arguments.
bool Encrypt(int handle, float x, float y, jobject out, const char* type) {
    jstring jtype = type != nullptr ? Env()->NewStringUTF(type) : nullptr;
    bool ok = Env()->CallStaticBooleanMethod(Location(),
                                             Env()->GetStaticMethodID(Location(), "CoordinateEncryptEx",
                                                                      "(IFFLandroid/os/Bundle;Ljava/lang/String;)Z"),
                                             handle, x, y, out, jtype) == JNI_TRUE;
    if (jtype != nullptr) Env()->DeleteLocalRef(jtype);
    return ok;
}

// Bundle helpers in this file have no double setter, so putDouble is called through JNI and its
// local references are freed.
void PutDouble(jobject bundle, const char* key, double value) {
    jclass cls = Env()->GetObjectClass(bundle);
    jstring k = Env()->NewStringUTF(key);
    Env()->CallVoidMethod(bundle, Env()->GetMethodID(cls, "putDouble", "(Ljava/lang/String;D)V"), k, value);
    Env()->DeleteLocalRef(k);
    Env()->DeleteLocalRef(cls);
}

// The geometry text of a geometry of one part holding the points.
std::string GeoText(_tamsu_vi::EVECTORTYPE type, std::initializer_list<_VPoint> points) {
    CComplexPt geometry;
    CVArray<_VPoint> part;
    _tamsu_vi::tagMBR mbr;
    // The bounds start inverted, so the first grow_up sets them to that point and later points
    // only widen them.
    mbr.xmin = mbr.ymin = INT32_MAX;
    mbr.xmax = mbr.ymax = INT32_MIN;
    for (const _VPoint& p : points) {
        part.Add(p);
        mbr.grow_up(p);
    }
    geometry.AddPart(&part);
    geometry.SetType(type);
    geometry.SetMBR(mbr);
    CVString text;
    EXPECT_GT(geometry.ComplexPtToJson(&text), 0);
    return Narrow(text);
}

_VPoint Pt(int x, int y) {
    _VPoint p;
    p.x = x;
    p.y = y;
    return p;
}

// The natives under test read their geometry text from "strkey".
jobject WithText(const std::string& text) {
    jobject b = NewBundle();
    PutString(b, "strkey", text.c_str());
    return b;
}

class JNIToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadBridge());
        ASSERT_EQ(1, InitClass(NewBundle(), 0));
    }
};

// TransGeoStr2Pt divides the first point by 100, truncating toward zero and writing Integers: 250
// gives 2, 399 gives 3, -150 gives -1 and -99 gives 0.
TEST_F(JNIToolsTest, FirstPointScaledDownTowardZero) {
    struct Case {
        int x, y, ptx, pty;
    } cases[] = {{250, 399, 2, 3}, {-150, -99, -1, 0}};
    for (const Case& c : cases) {
        jobject b = WithText(GeoText(_tamsu_vi::VECTOR_TYPE_POINT, {Pt(c.x, c.y)}));
        CallVoidTool("TransGeoStr2Pt", b);
        EXPECT_EQ(c.ptx, GetInt(b, "ptx")) << c.x;
        EXPECT_EQ(c.pty, GetInt(b, "pty")) << c.y;
        EXPECT_EQ("java.lang.Integer", ValueClass(b, "ptx"));
    }
}

TEST_F(JNIToolsTest, BoundsAndTypeOfAGeometry) {
    // Bounds are scaled the same way but written as doubles: 1234567 becomes 12345.0, not
    // 12345.67. A single point gives equal ll and ru corners, and type 1.0.
    jobject b = WithText(GeoText(_tamsu_vi::VECTOR_TYPE_POINT, {Pt(1234567, 765432)}));
    ASSERT_TRUE(CallTool("TransGeoStr2ComplexPt", b));
    jobject bound = GetBundle(b, "map_bound");
    ASSERT_NE(nullptr, bound);
    jobject ll = GetBundle(bound, "ll");
    jobject ru = GetBundle(bound, "ru");
    ASSERT_NE(nullptr, ll);
    ASSERT_NE(nullptr, ru);
    EXPECT_EQ(12345.0, GetDouble(ll, "ptx"));
    EXPECT_EQ(7654.0, GetDouble(ll, "pty"));
    EXPECT_EQ(GetDouble(ll, "ptx"), GetDouble(ru, "ptx"));
    EXPECT_EQ(GetDouble(ll, "pty"), GetDouble(ru, "pty"));
    EXPECT_EQ("java.lang.Double", ValueClass(b, "type"));
    EXPECT_EQ(1.0, GetDouble(b, "type"));

    // For the line the corners are the extremes of both points: ll x is -350 / 100 truncated to
    // -3, ll y is 700 / 100 = 7, ru is (1, 50), and type is 2.0.
    b = WithText(GeoText(_tamsu_vi::VECTOR_TYPE_LINE, {Pt(100, 5000), Pt(-350, 700)}));
    ASSERT_TRUE(CallTool("TransGeoStr2ComplexPt", b));
    bound = GetBundle(b, "map_bound");
    ASSERT_NE(nullptr, bound);
    EXPECT_EQ(-3.0, GetDouble(GetBundle(bound, "ll"), "ptx"));
    EXPECT_EQ(7.0, GetDouble(GetBundle(bound, "ll"), "pty"));
    EXPECT_EQ(1.0, GetDouble(GetBundle(bound, "ru"), "ptx"));
    EXPECT_EQ(50.0, GetDouble(GetBundle(bound, "ru"), "pty"));
    EXPECT_EQ(2.0, GetDouble(b, "type"));
}

// TransNodeStr2Pt takes only the first point, unscaled, as doubles; the second point has no
// effect.
TEST_F(JNIToolsTest, NodeTextGivesTheFirstPointUnscaled) {
    jobject b = WithText(GeoText(_tamsu_vi::VECTOR_TYPE_LINE, {Pt(1299, -7), Pt(5, 6)}));
    ASSERT_TRUE(CallTool("TransNodeStr2Pt", b));
    EXPECT_EQ(1299.0, GetDouble(b, "ptx"));
    EXPECT_EQ(-7.0, GetDouble(b, "pty"));
    EXPECT_EQ("java.lang.Double", ValueClass(b, "ptx"));
}

TEST_F(JNIToolsTest, EmptyOrUndecodableTextsLeaveTheBundleAlone) {
    // For each of these texts the bundle keeps only "strkey". TransGeoStr2Pt returns nothing, so
    // only its bundle is checked.
    for (const char* text : {"", "not a geometry", "|"}) {
        for (const char* native : {"TransGeoStr2Pt", "TransGeoStr2ComplexPt", "TransNodeStr2Pt"}) {
            jobject b = WithText(text);
            if (std::string(native) == "TransGeoStr2Pt") {
                CallVoidTool(native, b);
            } else {
                EXPECT_FALSE(CallTool(native, b)) << native << " " << text;
            }
            EXPECT_EQ(1, KeyCount(b)) << native << " '" << text << "'";
        }
    }
    // A bundle without "strkey" also gets false and stays empty.
    jobject none = NewBundle();
    EXPECT_FALSE(CallTool("TransNodeStr2Pt", none));
    EXPECT_EQ(0, KeyCount(none));
}

TEST_F(JNIToolsTest, DistanceOfTwoMapPoints) {
    jobject b = NewBundle();
    PutDouble(b, "x1", 12959581.7);
    PutDouble(b, "y1", 4825923.8);
    PutDouble(b, "x2", 12961581.7);
    PutDouble(b, "y2", 4828923.8);
    CallVoidTool("GetDistanceByMC", b);
    _VDPoint a, c;
    a.x = 12959581.7;
    a.y = 4825923.8;
    c.x = 12961581.7;
    c.y = 4828923.8;
    // The native must agree exactly with getDistanceByMC on the same points; the x values alone
    // differ by 2000.
    EXPECT_EQ(_tamsu_vi::getDistanceByMC(a, c), GetDouble(b, "distance"));
    EXPECT_GT(GetDouble(b, "distance"), 2000.0);
}

TEST_F(JNIToolsTest, LocationHandleAndConversion) {
    int handle = CreateLocation();
    ASSERT_NE(0, handle);
    EXPECT_EQ(1, CallLocation("QueryInterface", handle));

    jobject out = NewBundle();
    ASSERT_TRUE(Encrypt(handle, 116.4f, 39.9f, out, nullptr));
    _VDPoint ll;
    // Set from the same floats the native receives, so ll2mc here sees the same float-rounded
    // inputs and the doubles compare exactly.
    ll.x = 116.4f;
    ll.y = 39.9f;
    const _VDPoint mc = _tamsu_vi::ll2mc(ll);
    EXPECT_EQ(mc.x, GetDouble(out, "x"));
    EXPECT_EQ(mc.y, GetDouble(out, "y"));
    // With a null type only "x" and "y" are written.
    EXPECT_EQ(2, KeyCount(out));

    // Two references: Create's and QueryInterface's.
    EXPECT_EQ(1, CallLocation("Release", handle));
    EXPECT_EQ(0, CallLocation("Release", handle));
    // Both the released handle and 0 refuse conversion, leave the bundle empty and answer 0 to
    // QueryInterface and Release.
    for (int dead : {0, handle}) {
        jobject untouched = NewBundle();
        EXPECT_FALSE(Encrypt(dead, 116.4f, 39.9f, untouched, "kq09ll"));
        EXPECT_EQ(0, KeyCount(untouched));
        EXPECT_EQ(0, CallLocation("QueryInterface", dead));
        EXPECT_EQ(0, CallLocation("Release", dead));
    }
}

}  // namespace
