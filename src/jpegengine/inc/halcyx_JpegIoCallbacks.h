// The file-callback table through which every file access of the jpeg engine
// goes. The caller fills it; the engine copies it into its environment and
// hands word 0 (user data) to every callback as the first argument.
#ifndef HALCYX_JPEG_IO_CALLBACKS_H
#define HALCYX_JPEG_IO_CALLBACKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A file cell is a pointer-sized cell in which the callbacks keep their
// own file handle.
typedef struct halcyx_JpegIoCallbacks {
    void* userData;                                // word 0
    void* (*allocFileCell)(void* user);            // word 1: new cell, content null
    void (*freeFileCell)(void* user, void* cell);  // word 2
    int32_t (*open)(void* user, const char* path, const char* mode, void* cell,
                    int32_t ext);                                                // word 3: 0 on success
    int32_t (*close)(void* user, void* cell);                                    // word 4
    int32_t (*read)(void* user, void* buffer, int32_t length, void* cell);       // word 5
    int32_t (*write)(void* user, const void* data, int32_t length, void* cell);  // word 6
    int32_t (*seek)(void* user, void* cell, int32_t offset);                     // word 7: absolute position
    int32_t (*tell)(void* user, void* cell);                                     // word 8: never called
    void* reserved[49];                                                          // words 9 to 57: copied only
} halcyx_JpegIoCallbacks;

#ifdef __cplusplus
}
static_assert(sizeof(halcyx_JpegIoCallbacks) == 58 * sizeof(void*), "58 pointer-sized words");
#endif

#endif
