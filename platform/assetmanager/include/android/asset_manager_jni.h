/* The bridge from the Java asset manager object to the native one. */
#ifndef VI_PLATFORM_ANDROID_ASSET_MANAGER_JNI_H
#define VI_PLATFORM_ANDROID_ASSET_MANAGER_JNI_H

#include <android/asset_manager.h>
#include <jni.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The native asset manager behind a Java android.content.res.AssetManager,
 * or null for a null object or one that carries no folder. The result lives
 * as long as the process; the caller never frees it. */
AAssetManager* AAssetManager_fromJava(JNIEnv* env, jobject assetManager);

#ifdef __cplusplus
}
#endif

#endif
