// Counts the heap allocations of the process (malloc, calloc, realloc and
// everything built on them, operator new included): through the
// sanitizer's allocation hooks in a sanitized build, otherwise through
// definitions of the malloc family in the executable that forward to the C
// library's own.
#ifndef QELV_BENCH_WALLPAPER_ALLOCATION_COUNTER_H
#define QELV_BENCH_WALLPAPER_ALLOCATION_COUNTER_H

#include <cstdint>

namespace wpbench {

// Allocations since the process started (once installAllocationCounter
// has run in a sanitized build).
uint64_t allocations();
void installAllocationCounter();

}  // namespace wpbench

#endif
