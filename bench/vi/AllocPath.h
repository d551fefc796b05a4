// The base layer's allocation path (a counted block: the C heap behind the
// failure hook's check, the count word written in front), built twice: as
// every build has it, and with the check left out (VI_ALLOCFAULT_NONE).
#ifndef BENCH_VI_ALLOCPATH_H
#define BENCH_VI_ALLOCPATH_H

#include <cstddef>

// Allocate a counted block of dataBytes bytes; null when memory runs out.
void* BenchAllocPathHooked(size_t dataBytes);
void* BenchAllocPathPlain(size_t dataBytes);
// Free a block of either.
void BenchFreePath(void* data);

#endif  // BENCH_VI_ALLOCPATH_H
