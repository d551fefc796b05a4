/* Host side of the asset manager stand-in: the manager over a folder, for
 * code that runs without a Java VM (tests of internals, fuzz targets). */
#ifndef VI_PLATFORM_ANDROID_ASSET_MANAGER_FOLDER_H
#define VI_PLATFORM_ANDROID_ASSET_MANAGER_FOLDER_H

#include <android/asset_manager.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The asset manager whose assets are the files of folder (the same manager
 * for the same folder text), or null for a null folder. It lives as long as
 * the process. */
AAssetManager* vi_asset_manager_for_folder(const char* folder);

#ifdef __cplusplus
}
#endif

#endif
