// What the bridge's tests share: mapapp_testlib loaded once through Java,
// the JNIEngine natives called through the VM as Java calls them, and Java
// bundles built and read through their own Java methods, independently of
// the bridge's method-id cache.
#ifndef VI_TESTS_MAPAPP_JNI_BRIDGETESTSUPPORT_H
#define VI_TESTS_MAPAPP_JNI_BRIDGETESTSUPPORT_H

#include <jni.h>

#include <string>
#include <vector>

#include "vos/VString.h"

namespace bridgetest {

// Loads mapapp_testlib through vitest.Loader once; false when that failed.
bool LoadBridge();
// JVMContainer::GetJVM() as it was just before and just after that load.
JavaVM* VmBeforeLoad();
JavaVM* VmAfterLoad();

// A JNIEngine native called through the VM.
int InitClass(jobject bundleTemplate, int skip);
int InitEngine(jobject phoneInfo);
int UnInitEngine();
void SetProxyInfo(const char* host, int port);  // host null: a null Java string
int StartSocketProc();
bool GetFlaxLength(jobject out);

// A new android.os.Bundle, or an instance of another class with a no-argument
// constructor; a local reference of the calling frame.
jobject NewObject(const char* className);
inline jobject NewBundle() { return NewObject("android/os/Bundle"); }

// Java Bundle calls by name.
void PutString(jobject bundle, const char* key, const char* utf8);
void PutInt(jobject bundle, const char* key, int value);
void PutBundle(jobject bundle, const char* key, jobject value);
void PutByteArray(jobject bundle, const char* key, const std::string& bytes);
// A ParcelItem[] of the given bundles under key.
void PutParcelItems(jobject bundle, const char* key, const std::vector<jobject>& elements);
std::string GetString(jobject bundle, const char* key);  // "<null>" for null
int GetInt(jobject bundle, const char* key);
double GetDouble(jobject bundle, const char* key);
jobject GetBundle(jobject bundle, const char* key);  // local reference or null
int KeyCount(jobject bundle);
// The value stored under key, whatever its type (local reference or null).
jobject RawValue(jobject bundle, const char* key);
// The Java class name of the value under key ("<none>" when absent).
std::string ValueClass(jobject bundle, const char* key);
std::vector<double> DoubleArray(jobject bundle, const char* key);
std::vector<std::string> StringArray(jobject bundle, const char* key);
// The bundles of the ParcelItem[] under key (local references).
std::vector<jobject> ParcelItemBundles(jobject bundle, const char* key);

// UTF-16 text from UTF-8 and back.
_tamsu_vi::CVString Str(const std::string& utf8);
std::string Narrow(const _tamsu_vi::CVString& s);

}  // namespace bridgetest

#endif  // VI_TESTS_MAPAPP_JNI_BRIDGETESTSUPPORT_H
