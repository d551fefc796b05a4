/*
 * Makes the library's own VJavaHandle table reachable from tests through three C entries: attach a
 * pointer, resolve a handle, detach it.
 */
#include "MapAppTestEntry.h"

#include "vos/VJavaHandle.h"

extern "C" int32_t vitest_MapAppAttachHandle(void* p) { return _tamsu_vi::VJavaHandle::Attach(p); }

extern "C" void* vitest_MapAppResolveHandle(int32_t handle) { return _tamsu_vi::VJavaHandle::Resolve(handle); }

extern "C" void* vitest_MapAppDetachHandle(int32_t handle) { return _tamsu_vi::VJavaHandle::Detach(handle); }
