#include "tests/formats/allocation_limit.h"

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
    allocationLimit = maxBytes;
}

ScopedAllocationLimit::~ScopedAllocationLimit()
{
    allocationLimit = previous;
}

} // namespace vexa::test

// The replaceable global allocation functions of this test binary; the aligned and nothrow forms keep
// their library definitions, which pair with these.
void* operator new(size_t size)
{
    if (size > allocationLimit)
        throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[](size_t size)
{
    return ::operator new(size);
}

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
