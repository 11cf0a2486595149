/*
 * Counts heap allocations for each thread and across all threads by replacing every global
 * operator new and delete, and, on glibc builds without a sanitizer, malloc, calloc and realloc as
 * well. Only allocations made while the calling thread has counting switched on are counted.
 * Counting is switched through setAllocationCounting or an AllocationGuard, which enables it on
 * construction and restores the earlier setting on destruction. Both the plain and the aligned new
 * forms take memory from the C allocator, so every delete form hands it back to free.
 */
#include "support/AllocationGuard.h"

#include <atomic>
#include <cstdlib>
#include <new>

// The C allocator is counted as well (the framework's buffers come from malloc), but
// only where the C library lets us reach its own functions and no sanitizer replaces
// the allocator: in a sanitizer build the guard sees operator new alone.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define FERROLIN_COUNT_MALLOC 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define FERROLIN_COUNT_MALLOC 0
 #endif
#endif
#if ! defined(FERROLIN_COUNT_MALLOC) && defined(__GLIBC__)
 #define FERROLIN_COUNT_MALLOC 1
#endif
#if ! defined(FERROLIN_COUNT_MALLOC)
 #define FERROLIN_COUNT_MALLOC 0
#endif

#if FERROLIN_COUNT_MALLOC
extern "C"
{
    // These glibc entry points let the replaced malloc family and allocate reach the real
    // allocator without passing through the counting wrappers again.
    void* __libc_malloc (std::size_t size);
    void* __libc_calloc (std::size_t count, std::size_t size);
    void* __libc_realloc (void* p, std::size_t size);
}
#endif

namespace
{
// Per-thread flag, so a guard on one thread ignores allocations made by other threads; totalCount
// only grows from threads whose flag is on.
thread_local bool countingOn = false;
thread_local std::int64_t threadCount = 0;
std::atomic<std::int64_t> totalCount { 0 };

inline void noteAllocation() noexcept
{
    if (countingOn)
    {
        ++threadCount;
        totalCount.fetch_add (1, std::memory_order_relaxed);
    }
}

void* allocate (std::size_t size)
{
    noteAllocation();
#if FERROLIN_COUNT_MALLOC
    // Calls __libc_malloc rather than malloc, because the replaced malloc would call
    // noteAllocation a second time. A size of 0 is raised to 1, so new still returns a usable
    // non-null pointer.
    if (void* p = __libc_malloc (size == 0 ? 1 : size)) // counted once, here
        return p;
#else
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
#endif
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    auto align = static_cast<std::size_t> (alignment);
    // posix_memalign needs an alignment that is a multiple of sizeof (void*), so a request for 4
    // on a 64-bit build is raised to 8.
    if (align < sizeof (void*))
        align = sizeof (void*);
    void* p = nullptr;
    if (posix_memalign (&p, align, size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();
    return p;
}
} // namespace

namespace cue::test
{
bool setAllocationCounting (bool enabled) noexcept
{
    const bool old = countingOn;
    countingOn = enabled;
    return old;
}

std::int64_t countedAllocationsOnThisThread() noexcept { return threadCount; }
std::int64_t countedAllocationsAllThreads() noexcept { return totalCount.load (std::memory_order_relaxed); }

// allocations() reports the growth of threadCount from this point, so earlier allocations and
// those on other threads are excluded; nested guards each see their own difference.
AllocationGuard::AllocationGuard() noexcept
    : startCount (threadCount), wasCounting (setAllocationCounting (true))
{
}

AllocationGuard::~AllocationGuard() noexcept { setAllocationCounting (wasCounting); }

std::int64_t AllocationGuard::allocations() const noexcept { return threadCount - startCount; }

bool AllocationGuard::countsCAllocations() noexcept { return FERROLIN_COUNT_MALLOC != 0; }
} // namespace cue::test

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow forms turn the bad_alloc from allocate into a null return.
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (...) { return nullptr; }
}

// A single free suits every form, since allocate and allocateAligned both return memory that free
// accepts.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }

#if FERROLIN_COUNT_MALLOC
extern "C" void* malloc (std::size_t size) noexcept
{
    noteAllocation();
    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t count, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_calloc (count, size);
}

// Each call counts once, whether it grows, shrinks or is given a null pointer.
extern "C" void* realloc (void* p, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_realloc (p, size);
}
#endif
