// Entries of mapapp_testlib that only tests call: what a test cannot reach
// through the library's visible symbols alone.
#ifndef VI_TESTS_MAPAPP_JNI_MAPAPPTESTENTRY_H
#define VI_TESTS_MAPAPP_JNI_MAPAPPTESTENTRY_H

#include <cstdint>

extern "C" {
// The library's own Java int handle table (VJavaHandle's symbols stay local
// to each library): the handle of p, the object of a handle, and its release.
int32_t vitest_MapAppAttachHandle(void* p);
void* vitest_MapAppResolveHandle(int32_t handle);
void* vitest_MapAppDetachHandle(int32_t handle);
}

#endif  // VI_TESTS_MAPAPP_JNI_MAPAPPTESTENTRY_H
