#pragma once

#include <cstdint>

namespace cue::test
{
/** Counts heap allocations made on the thread that creates it, for as long as it lives.
    Global operator new, and outside sanitizer builds malloc, calloc and realloc, are
    replaced in every test executable; they count only on a thread that has switched
    counting on, so the rest of the process is not disturbed.
    Use it on a render thread to show that a real-time path does not allocate. */
class AllocationGuard
{
public:
    AllocationGuard() noexcept;
    ~AllocationGuard() noexcept;
    AllocationGuard (const AllocationGuard&) = delete;
    AllocationGuard& operator= (const AllocationGuard&) = delete;

    /** Allocations made on this thread since the guard was created. */
    std::int64_t allocations() const noexcept;

    /** Whether malloc, calloc and realloc are counted in this build (not under a sanitizer). */
    static bool countsCAllocations() noexcept;

private:
    std::int64_t startCount;
    bool wasCounting;
};

/** Switches counting on or off for the calling thread; returns the previous setting. */
bool setAllocationCounting (bool enabled) noexcept;

/** Allocations counted on the calling thread so far. */
std::int64_t countedAllocationsOnThisThread() noexcept;

/** Allocations counted on all threads so far (for checks from another thread). */
std::int64_t countedAllocationsAllThreads() noexcept;
} // namespace cue::test
