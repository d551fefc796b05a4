// How the bridge's natives exchange bundles with Java. Java hands parameters
// and takes results as android.os.Bundle objects, the engine's components as
// CVBundle trees. JNIEngine.initClass caches the Bundle method ids once from
// a template bundle; every native then reads Java bundles through the readers
// below and writes native bundles into Java through convertCVBundle2Object.
//
// Concurrency: the cache is written by initClass on one Java thread before
// other natives run and read without a lock afterwards. The conversions keep
// no state and run on any attached thread.
//
// A cache that initClass did not fill, or filled only in part, makes every
// reader answer as for a missing key and every writer as for a failed write;
// nothing calls Java through an unset id.
#ifndef JNI_BUNDLECONVERT_H
#define JNI_BUNDLECONVERT_H

#include <jni.h>

#include "com/util/VBundle.h"
#include "vos/JVMContainer.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

using _tamsu_vi::convertJStringToCVString;

// The android.os.Bundle method ids, in the order initClass looks them up.
extern jmethodID Bundle_BundleFunc;
extern jmethodID Bundle_getIntFunc;
extern jmethodID Bundle_putIntFunc;
extern jmethodID Bundle_getDoubleFunc;
extern jmethodID Bundle_putDoubleFunc;
extern jmethodID Bundle_getFloatFunc;
extern jmethodID Bundle_putFloatFunc;
extern jmethodID Bundle_getStringFunc;
extern jmethodID Bundle_putStringFunc;
extern jmethodID Bundle_getStringArrayFunc;
extern jmethodID Bundle_putStringArrayFunc;
extern jmethodID Bundle_putByteArrayFunc;
extern jmethodID Bundle_getByteArrayFunc;
extern jmethodID Bundle_getIntArrayFunc;
extern jmethodID Bundle_putIntArrayFunc;
extern jmethodID Bundle_putFloatArrayFunc;
extern jmethodID Bundle_putDoubleArrayFunc;
extern jmethodID Bundle_clearFunc;
extern jmethodID Bundle_putLongFunc;
extern jmethodID Bundle_getLongFunc;
extern jmethodID Bundle_putBundleFunc;
extern jmethodID Bundle_getBundleFunc;
extern jmethodID Bundle_getParcelableArrayFunc;
extern jmethodID Bundle_putParcelableArrayFunc;
extern jmethodID Bundle_containsKeyFunc;

// Global reference to the template bundle; only its class is used, to make
// new Java bundles. Null until initClass.
extern jobject g_BundleObject;

// A new, empty Java bundle of the template's class (a local reference); null
// when the cache lacks the class or the constructor, or Java threw.
jobject NewJavaBundle(JNIEnv* env);

// *outGlobal becomes a global reference to *templ and *outClass its class;
// 1 when both exist, else 0.
int initClass(JNIEnv* env, jobject* templ, jobject* outGlobal, jclass* outClass);

// The second half of JNIEngine.initClass: empties the cache, keeps templ in
// g_BundleObject and looks the 25 methods up on its class in table order.
// 1 when every id was found; 0 at the first that is missing, the ids after
// it left unset.
int InitBundleMethodIds(JNIEnv* env, jobject templ);

// Writes every key of source into the Java bundle *target (which the caller
// made and owns): bools as ints 1 or 0, numbers as doubles, strings, nested
// bundles as new Bundles, double and string arrays, bundle arrays as
// Parcelable[] of ParcelItems. 1 when every key was written; 0 for a null
// source or target, no VM or environment, an empty source, a key without a
// value or an unset method id (the keys written until then stay). The local
// references of each key are deleted before the next, so a bundle of any
// size leaves the calling frame as it found it.
int convertCVBundle2Object(JNIEnv* env, _tamsu_vi::CVBundle* source, jobject* target);

// Readers of a Java bundle by key. A null bundle, a missing key, a value of
// another type or an unset method id reads as "" or 0.
void GetBundleString(JNIEnv* env, jobject bundle, const char* key, _tamsu_vi::CVString& out);
int GetBundleInt(JNIEnv* env, jobject bundle, const char* key);
double GetBundleDouble(JNIEnv* env, jobject bundle, const char* key);
float GetBundleFloat(JNIEnv* env, jobject bundle, const char* key);
// The nested bundle as a new local reference (the caller deletes it), or null.
jobject GetBundleBundle(JNIEnv* env, jobject bundle, const char* key);
// Every key of the nested bundle under key ("extparams"), listed through
// BundleKeySet, into out as strings; a value that is not a Java string
// arrives empty. Answers the number of keys stored.
int GetBundleKeySetStrings(JNIEnv* env, jobject bundle, const char* key, _tamsu_vi::CVBundle& out);
// Calls onItem with the bundle of each ParcelItem of the Parcelable[] under
// key, in order (null for an element that is not a ParcelItem or holds no
// bundle); the element bundle is a local reference deleted after the call.
// Answers the number of elements, 0 when there is no array.
int ForEachBundleParcelItem(JNIEnv* env, jobject bundle, const char* key,
                            void (*onItem)(JNIEnv* env, jobject element, int index, void* user), void* user);
// The byte array under key copied into a block of CVMem::Allocate that the
// caller frees with CVMem::Deallocate; 1 with *data and *length set, 0 (null,
// 0) when the key holds no bytes or memory runs out.
int GetBundleByteArray(JNIEnv* env, jobject bundle, const char* key, char** data, int* length);

// Puts value under key into the Java bundle (the key made from its UTF-16
// units); false when the bundle is null or putInt is unset.
bool PutBundleInt(JNIEnv* env, jobject bundle, const _tamsu_vi::CVString& key, int value);

#endif  // JNI_BUNDLECONVERT_H
