// The map control natives of com/tamsu/platform/comjni/map/basemap/JNIBaseMap
// and the extension layers' data callback behind them.
//
// Java holds the map control as an int handle of the library's table: Create
// and QueryInterface attach the one map control of the process, Release
// detaches it. Layer handles are the map view's own and cross unchanged.
// Every native answers its empty value (0, false, null, nothing;
// SetMapControlMode -1) for a 0, unknown or released handle and calls
// nothing.
//
// The extension layers ask Java for their data through JNI_ReqLayerData,
// which calls ReqLayerData of the BaseMapCallback object SetCallback
// registered, and lets the overlay parser of the answered data type
// (OverlayParsers.h) fill the layer's element list.
//
// Concurrency: the natives run on the calling Java thread (Draw on the GL
// thread); JNI_ReqLayerData runs on the map load thread. SetCallback is
// called before the first extension layer is added, and the callback
// references outlive every layer: they go with the map control's last
// reference.
#ifndef JNI_JNIBASEMAP_H
#define JNI_JNIBASEMAP_H

#include <jni.h>

#include "com/util/VBundle.h"

// The registered Java data source: the BaseMapCallback class, its
// ReqLayerData method and the object (global references); null until
// SetCallback and again after the map control's last Release.
namespace jnibasemap {
extern jclass cls;
extern jmethodID ReqLayerDataMethod;
extern jobject m_hHandle;
}  // namespace jnibasemap

// The extension layers' data callback: asks Java for the data of layer and
// parses it into out. 1 when out was filled; 0 with out untouched when no
// callback is registered, Java gives no "jsondata", the data type has no
// parser or the parser fails. A calling thread that is not attached to the
// VM is attached for the call and detached after it; one attached already
// stays attached. cookie is not touched.
int JNI_ReqLayerData(_tamsu_vi::CVBundle& out, unsigned long layer, unsigned long& cookie);

extern "C" {
// Registers callback (a BaseMapCallback) as the layers' data source,
// replacing and deleting an earlier one; 1, or 0 when the class or its
// method is missing or callback is null.
JNIEXPORT jint JNICALL Java_com_tamsu_platform_comjni_map_basemap_JNIBaseMap_SetCallback(JNIEnv* env, jclass,
                                                                                         jint unused, jobject callback);
}

#endif  // JNI_JNIBASEMAP_H
