/*
 * Replaces the global operator new and delete with versions on malloc, aligned_alloc and free that
 * refuse a single request above a per-thread limit. The forms of new share one helper that
 * compares the size with the limit; the throwing forms turn its null into std::bad_alloc, the
 * nothrow forms return it. ScopedAllocationLimit swaps the limit in and puts the former one back,
 * so scopes nest when they end in reverse order on the thread that made them.
 */
#include "tests/formats/allocation_limit.h"

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>

namespace
{

// Constant-initialised, so it is usable by allocations made before main.
thread_local size_t allocationLimit = std::numeric_limits<size_t>::max();

} // namespace

namespace vexa::test
{

ScopedAllocationLimit::ScopedAllocationLimit(size_t maxBytes) : previous(allocationLimit)
{
    // Replaces the outer limit rather than taking the smaller one, so an inner scope can also
    // raise it.
    allocationLimit = maxBytes;
}

ScopedAllocationLimit::~ScopedAllocationLimit()
{
    allocationLimit = previous;
}

} // namespace vexa::test

// Every replaceable global allocation and deallocation function of this test binary, so that each
// form pairs with the others (a sanitizer runtime would otherwise supply the ones left out).
namespace
{

// Null means refused or out of memory. The limit applies to each request, not their sum, and a
// request of exactly the limit passes. An alignment of 0 asks for the default.
void* allocate(size_t size, size_t alignment)
{
    if (size > allocationLimit)
        return nullptr;
    // malloc(0) may return null, which allocateOrThrow would report as a failure.
    if (size == 0)
        size = 1;
    // malloc already aligns for max_align_t; beyond that, 100 bytes at alignment 64 become 163 /
    // 64 * 64 = 128.
    if (alignment <= alignof(std::max_align_t))
        return std::malloc(size);
    // aligned_alloc wants a size that is a multiple of the alignment
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void* allocateOrThrow(size_t size, size_t alignment)
{
    if (void* p = allocate(size, alignment))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(size_t size)
{
    return allocateOrThrow(size, 0);
}

void* operator new[](size_t size)
{
    return allocateOrThrow(size, 0);
}

void* operator new(size_t size, std::align_val_t alignment)
{
    return allocateOrThrow(size, size_t(alignment));
}

void* operator new[](size_t size, std::align_val_t alignment)
{
    return allocateOrThrow(size, size_t(alignment));
}

// Skips allocateOrThrow, as an exception leaving a noexcept function would end the program.
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size, 0);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size, 0);
}

void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate(size, size_t(alignment));
}

void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate(size, size_t(alignment));
}

// free takes blocks of both malloc and aligned_alloc, and ignores null, so the delete forms need
// neither size nor alignment.
void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, size_t, std::align_val_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, size_t, std::align_val_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
