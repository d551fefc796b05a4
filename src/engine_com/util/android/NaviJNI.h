// Host callbacks of the navigation engine: what only the Java side of the
// application can do for it (speech, sensor kind, application and device
// facts, storage path). Each call reaches the navigation host object (or its
// class) through g_naviJavaVM and g_naviHostObject, which the bridge's
// navigation natives set up; every callback attaches the calling thread when
// it is not attached yet and detaches only what it attached. The string
// converters serve the callbacks and the bridge's navigation natives.
#ifndef NAVI_UTIL_ANDROID_NAVIJNI_H
#define NAVI_UTIL_ANDROID_NAVIJNI_H

#include <jni.h>

#include <cstdint>

#include "vos/VString.h"

// The Java VM and a global reference to the navigation host object; null until
// the bridge (or a test) sets them.
extern JavaVM* g_naviJavaVM;
extern jobject g_naviHostObject;

struct _Navi_AppInfo_t {
    char szAppVersion[64];      // UTF-8, NUL-terminated
    uint16_t szCachePath[512];  // UTF-16, NUL-terminated
};

struct _Navi_DeviceInfo_t {
    char szDeviceId[128];      // UTF-8, the value of getImei
    uint16_t szPhoneType[64];  // UTF-16
    int32_t nPlatform;         // always 2
    char szOsVersion[64];      // UTF-8
};

// Speaks text through the host object's playTTSText; answers Java's result,
// 0 when Java cannot be reached.
int PlayTTSText(const _tamsu_vi::CVString& text);
// The host object's getTTSState (1: the speaker is free); 0 when Java cannot
// be reached.
int JNI_GetTTSState();
int GetTTSState();
// getsensortype's answer, also stored in kind; 0 when Java cannot be reached.
int ExistSensor(unsigned int& kind);
// Copies getAppVersion and getCachePath into info; 1 when both were copied.
int GetAPPInfo(_Navi_AppInfo_t& info);
// Sets the platform code to 2, then copies getOsVersion, phonetype and
// getImei; 1 when all three were copied, else 0.
int GetDeviceInfo(_Navi_DeviceInfo_t& info);
// getSdcardPath into path; 1, or 0 when Java cannot be reached or answers null.
int GetSdcardPath(_tamsu_vi::CVString& path);

// The UTF-16 units of s and a terminator into dst. 0, copying nothing, for a
// null string or one of count or more units; else 1.
int convertJStringToBuf(JNIEnv* env, jstring s, unsigned short* dst, int count);
// The UTF-8 bytes of s, at most size - 1 of them, and a terminator. 0 for a
// null string (or no room), else 1.
int convertJStringToBuf2(JNIEnv* env, jstring s, char* dst, int size);
// Empties out, then copies the UTF-16 units of a non-null s; 0.
int convertJStringToCVStringUTF(JNIEnv* env, jstring s, _tamsu_vi::CVString& out);

#endif  // NAVI_UTIL_ANDROID_NAVIJNI_H
