/* Asset access as the deliverables call it: open a named asset of an asset
 * manager, read it, seek in it and close it. On this host an asset manager is
 * a folder and an asset is a file in it. */
#ifndef VI_PLATFORM_ANDROID_ASSET_MANAGER_H
#define VI_PLATFORM_ANDROID_ASSET_MANAGER_H

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AAssetManager AAssetManager;
typedef struct AAsset AAsset;

/* Access modes of AAssetManager_open; the stand-in treats them alike. */
enum { AASSET_MODE_UNKNOWN = 0, AASSET_MODE_RANDOM = 1, AASSET_MODE_STREAMING = 2, AASSET_MODE_BUFFER = 3 };

/* Opens the asset of that name, or answers null when the manager is null, the
 * name is not a relative path inside the asset folder, or no such asset
 * exists. The caller closes it with AAsset_close. */
AAsset* AAssetManager_open(AAssetManager* mgr, const char* filename, int mode);

/* Reads up to count bytes at the current position. Answers the number read,
 * 0 at the end of the asset, or a negative value on error. */
int AAsset_read(AAsset* asset, void* buf, size_t count);

/* Moves the position (whence is SEEK_SET, SEEK_CUR or SEEK_END). Answers the
 * new position, or -1 when it would lie before the start or past the end. */
off_t AAsset_seek(AAsset* asset, off_t offset, int whence);

/* Closes the asset and frees it; a null asset is ignored. */
void AAsset_close(AAsset* asset);

#ifdef __cplusplus
}
#endif

#endif
