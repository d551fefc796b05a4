// The map application's first contact with libmapapp: the library's load
// hooks and the natives of com/tamsu/platform/comjni/engine/JNIEngine, which
// start the map engine once per process (base layer, component registry,
// core factories, the phone information every server URL carries, the long
// link), stop it again, set the HTTP proxy, start the HTTP socket thread and
// read the traffic counters. Every other native of the bridge assumes the
// start has run.
//
// Concurrency: Java calls InitEngine and UnInitEngine from one thread and not
// concurrently with other natives; the message observer reads g_gpsrun on
// whichever Java thread delivers messages.
#ifndef JNI_JNIENGINE_H
#define JNI_JNIENGINE_H

#include <jni.h>

#include <atomic>
#include <cstdint>

#include "VJniMsgObserver.h"
#include "core/VCommonMemCacheInterface.h"
#include "services/longlink/VLongLinkInterface.h"

// The Java receiver of engine messages.
extern const char kAppEngineClass[];  // "com/tamsu/platform/comjni/engine/AppEngine"

// 1 while the engine runs: set last by InitEngine, cleared first by
// UnInitEngine (and by the map controller's stop message). The message
// observer, the map renderer and the map controller do nothing while it is 0.
extern std::atomic<int32_t> g_gpsrun;
// The bridge's one message observer, made by InitEngine (VNew, count 1) and
// destroyed by UnInitEngine; null while the engine is stopped.
extern CVJniMsgObserver* g_pJniMsgObserver;
// The long-link client, made by the first InitEngine that can make one and
// kept for the rest of the process.
extern _tamsu_framework::IVLongLinkInterface* m_pLongLinkClient;
// The memory cache the start handed the phone information to; its reference
// is held while the engine runs, so the phone information outlives the start
// also when nothing else holds the cache.
extern _tamsu_framework::IVCommonMemCacheInterface* m_pCommonMemCache;
// AppEngine and despatchMessage as last looked up; the class reference is
// local to the call that looked it up.
extern jclass clsAppEngine;
extern jmethodID AppEngine_dispachMsgFunc;

extern "C" {
// Hands vm to the base layer; JNI_VERSION_1_6, or -1 when the VM gives no
// environment of that version.
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* reserved);
JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* vm, void* reserved);

// Looks AppEngine.despatchMessage up; unless skip is set, caches the Bundle
// method ids from the template (BundleConvert.h). 1 when every id was found,
// 0 when skip is set or a lookup failed.
JNIEXPORT jint JNICALL Java_com_tamsu_platform_comjni_engine_JNIEngine_initClass(JNIEnv* env, jclass,
                                                                                 jobject bundleTemplate, jint skip);
// Starts the engine with the phone information of the Java bundle; while it
// runs already, only the phone information is handed on. Always 1.
JNIEXPORT jint JNICALL Java_com_tamsu_platform_comjni_engine_JNIEngine_InitEngine(JNIEnv* env, jclass,
                                                                                  jobject phoneInfo);
// Stops the engine; nothing happens when it is not running. Always 1.
JNIEXPORT jint JNICALL Java_com_tamsu_platform_comjni_engine_JNIEngine_UnInitEngine(JNIEnv* env, jclass);
// The HTTP proxy of later connections: "host:port", or none for a null host.
JNIEXPORT void JNICALL Java_com_tamsu_platform_comjni_engine_JNIEngine_SetProxyInfo(JNIEnv* env, jclass, jstring host,
                                                                                    jint port);
// Starts the HTTP socket thread unless it runs; always 1.
JNIEXPORT jint JNICALL Java_com_tamsu_platform_comjni_engine_JNIEngine_StartSocketProc(JNIEnv* env, jclass);
// Puts the HTTP bytes sent and received since the last call under "sendlen"
// and "recvlen" and restarts both counts; true.
JNIEXPORT jboolean JNICALL Java_com_tamsu_platform_comjni_engine_JNIEngine_GetFlaxLength(JNIEnv* env, jclass,
                                                                                         jobject out);
}

#endif  // JNI_JNIENGINE_H
