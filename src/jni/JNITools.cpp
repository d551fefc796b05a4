// The natives of com/tamsu/platform/comjni/tools/JNITools (geometry texts
// from the servers decoded into points and bounds, distances of map points)
// and of com/tamsu/platform/comjni/base/location/JNILocation (the location
// component's coordinate conversion behind a handle).
//
// Every JNITools native reads its input from one Java bundle and writes into
// the same bundle; a text that is empty or does not decode into at least one
// point leaves the bundle unchanged (false where the native answers). The
// location handle is the component's interface pointer as a Java int, through
// the library's handle table; a 0 or released handle answers 0 or false and
// writes nothing. Natives run on the calling Java thread.
#include <jni.h>

#include "BundleConvert.h"
#include "com/util/VBundle.h"
#include "com/util/spatial/ComplexPt.h"
#include "com/util/spatial/SpatialUtil.h"
#include "core/VComServer.h"
#include "services/location/VLocationInterface.h"
#include "vos/VJavaHandle.h"

using _tamsu_framework::CVComServer;
using _tamsu_framework::IVLocationFactory;
using _tamsu_framework::IVLocationInterface;
using _tamsu_framework::kLocationClsid;
using _tamsu_framework::kLocationIid;
using _tamsu_vi::_VDPoint;
using _tamsu_vi::_VPoint;
using _tamsu_vi::CComplexPt;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using _tamsu_vi::VJavaHandle;

#define JNITOOLS(name) Java_com_tamsu_platform_comjni_tools_JNITools_##name
#define JNILOCATION(name) Java_com_tamsu_platform_comjni_base_location_JNILocation_##name

namespace {

// The geometry of the bundle's "strkey"; false when the text is missing or
// does not decode.
bool Geometry(JNIEnv* env, jobject bundle, CComplexPt& out) {
    CVString text;
    GetBundleString(env, bundle, "strkey", text);
    if (text.IsEmpty()) return false;
    return out.JsonToComplexPt(&text) != 0;
}

// The first point of the first part; false when the geometry has none.
bool FirstPoint(JNIEnv* env, jobject bundle, _VPoint* out) {
    CComplexPt geometry;
    if (!Geometry(env, bundle, geometry) || geometry.GetPartContentSize(0) < 1) return false;
    *out = geometry.GetPartPt(0, 0);
    return true;
}

jboolean Converted(JNIEnv* env, CVBundle& source, jobject target) {
    return convertCVBundle2Object(env, &source, &target) != 0 ? JNI_TRUE : JNI_FALSE;
}

IVLocationInterface* Location(jint handle) { return VJavaHandle::ResolveAs<IVLocationInterface>(handle); }

}  // namespace

extern "C" {

JNIEXPORT void JNICALL JNITOOLS(TransGeoStr2Pt)(JNIEnv* env, jclass, jobject bundle) {
    _VPoint pt;
    if (!FirstPoint(env, bundle, &pt)) return;
    PutBundleInt(env, bundle, CVString("ptx"), pt.x / 100);
    PutBundleInt(env, bundle, CVString("pty"), pt.y / 100);
}

JNIEXPORT jboolean JNICALL JNITOOLS(TransGeoStr2ComplexPt)(JNIEnv* env, jclass, jobject bundle) {
    CComplexPt geometry;
    if (!Geometry(env, bundle, geometry) || geometry.GetPartContentSize(0) < 1) return JNI_FALSE;
    const _tamsu_vi::tagMBR mbr = geometry.GetMBR();
    CVBundle ll;
    ll.SetDouble(CVString("ptx"), mbr.xmin / 100);
    ll.SetDouble(CVString("pty"), mbr.ymin / 100);
    CVBundle ru;
    ru.SetDouble(CVString("ptx"), mbr.xmax / 100);
    ru.SetDouble(CVString("pty"), mbr.ymax / 100);
    CVBundle bound;
    bound.SetBundle(CVString("ll"), ll);
    bound.SetBundle(CVString("ru"), ru);
    CVBundle out;
    out.SetBundle(CVString("map_bound"), bound);
    out.SetInt(CVString("type"), geometry.GetType());
    return Converted(env, out, bundle);
}

JNIEXPORT jboolean JNICALL JNITOOLS(TransNodeStr2Pt)(JNIEnv* env, jclass, jobject bundle) {
    _VPoint pt;
    if (!FirstPoint(env, bundle, &pt)) return JNI_FALSE;
    CVBundle out;
    out.SetDouble(CVString("ptx"), pt.x);
    out.SetDouble(CVString("pty"), pt.y);
    return Converted(env, out, bundle);
}

JNIEXPORT void JNICALL JNITOOLS(GetDistanceByMC)(JNIEnv* env, jclass, jobject bundle) {
    _VDPoint a;
    a.x = GetBundleDouble(env, bundle, "x1");
    a.y = GetBundleDouble(env, bundle, "y1");
    _VDPoint b;
    b.x = GetBundleDouble(env, bundle, "x2");
    b.y = GetBundleDouble(env, bundle, "y2");
    CVBundle out;
    out.SetDouble(CVString("distance"), _tamsu_vi::getDistanceByMC(a, b));
    Converted(env, out, bundle);
}

JNIEXPORT jint JNICALL JNILOCATION(Create)(JNIEnv*, jclass) {
    CVComServer::ComRegist(CVString(kLocationClsid), IVLocationFactory::CreateInstance);
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kLocationClsid), CVString(kLocationIid), &out) !=
            _tamsu_framework::V_S_OK ||
        out == nullptr) {
        return 0;
    }
    jint handle = VJavaHandle::Attach(out);
    if (handle == 0) static_cast<IVLocationInterface*>(out)->Release();
    return handle;
}

JNIEXPORT jint JNICALL JNILOCATION(QueryInterface)(JNIEnv*, jclass, jint handle) {
    IVLocationInterface* location = Location(handle);
    if (location == nullptr) return 0;
    void* out = nullptr;
    return location->QueryInterface(CVString(kLocationIid), &out) == _tamsu_framework::V_S_OK ? 1 : 0;
}

JNIEXPORT jint JNICALL JNILOCATION(Release)(JNIEnv*, jclass, jint handle) {
    IVLocationInterface* location = Location(handle);
    if (location == nullptr) return 0;
    int left = location->Release();
    // The handle goes with the last reference.
    if (left == 0) VJavaHandle::Detach(handle);
    return left;
}

JNIEXPORT jboolean JNICALL JNILOCATION(CoordinateEncryptEx)(JNIEnv* env, jclass, jint handle, jfloat x, jfloat y,
                                                            jobject out, jstring type) {
    IVLocationInterface* location = Location(handle);
    if (location == nullptr) return JNI_FALSE;
    CVString typeText("kq09ll");
    if (type != nullptr) convertJStringToCVString(env, type, typeText);
    CVBundle result;
    if ((location->Coordinate_encryptEx(x, y, result, typeText) & 0xFF) == 0) return JNI_FALSE;
    CVBundle converted;
    converted.SetDouble(CVString("x"), result.GetDouble(CVString("x")));
    converted.SetDouble(CVString("y"), result.GetDouble(CVString("y")));
    return Converted(env, converted, out);
}

}  // extern "C"
