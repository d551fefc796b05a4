// Drives an operation through every failing allocation.
//
// A sweep runs the operation with its 1st allocation failing, then its 2nd,
// and so on, until a run completes without reaching the armed allocation.
// After every run it checks what the operation promises when memory runs
// out: a failure result, the outputs it keeps unchanged, nothing half
// stored, and (in sanitizer builds with leak detection) nothing leaked. The
// last run, with nothing failed, must succeed.
//
// Engines that work inside a buffer the caller hands them are swept over the
// buffer's size instead.
#ifndef VI_TESTSUPPORT_ALLOCFAULTSWEEP_H
#define VI_TESTSUPPORT_ALLOCFAULTSWEEP_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "vos/VAllocFault.h"

namespace vitest {

// One allocator's hook as a sweep drives it.
struct AllocFaultHook {
    void (*arm)(uint32_t nth);
    void (*disarm)();
    bool (*fired)();
    uint32_t (*count)();
};

// The hook that the calling binary's allocators consult: libvivos's when the
// binary uses it, otherwise the copy of the deliverable linked into it.
inline AllocFaultHook VAllocFaultHook() {
    using _tamsu_vi::VAllocFault;
    return AllocFaultHook{[](uint32_t nth) { VAllocFault::Arm(nth); }, [] { VAllocFault::Disarm(); },
                          [] { return VAllocFault::Fired(); }, [] { return VAllocFault::Count(); }};
}

// What a sweep runs. Only run is required.
struct AllocFaultSweep {
    // Names the sweep in the line the run prints: "[ SWEEP ] name: ...".
    const char* name = nullptr;
    // Before each run, with the hook disarmed: fresh inputs and outputs.
    std::function<void()> setup;
    // The operation, with the hook armed; answers whether it reported success.
    std::function<bool()> run;
    // After each run, with the hook disarmed: checks the outputs. injected
    // tells whether an allocation failed during the run.
    std::function<void(bool injected)> verify;
    // After verify: frees what the run made, before the leak check.
    std::function<void()> teardown;
    // A run may still succeed after a failed allocation (the operation has a
    // fallback); verify then checks that the result is whole.
    bool mayRecover = false;
    // Guard against an operation that never finishes allocating.
    uint32_t maxRuns = 100000;
};

struct AllocFaultSweepResult {
    // Runs with an injected failure.
    uint32_t injected = 0;
    // Allocations of the run that completed with nothing failed.
    uint32_t allocations = 0;
};

// Runs the sweep, reporting faults as test failures that name the failed
// allocation; stops at the first run that shows a fault.
AllocFaultSweepResult SweepAllocationFailures(const AllocFaultSweep& sweep,
                                              const AllocFaultHook& hook = VAllocFaultHook());

// Whether the sanitizer found leaked blocks (reported on standard error);
// false in builds without leak detection.
bool LeaksFound();

// Buffer sizes for a sweep from 0 up to asked: every size up to a small
// bound, then evenly spread sizes, asked - 1 and asked; at most about
// maxSizes of them, ascending and distinct.
std::vector<size_t> BufferSweepSizes(size_t asked, size_t maxSizes = 64);

}  // namespace vitest

#endif  // VI_TESTSUPPORT_ALLOCFAULTSWEEP_H
