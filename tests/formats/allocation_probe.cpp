/*
 * Replaces the global operator new and delete with malloc-based versions that, while recording is
 * on, keep the largest request and the sum of requests from all threads. AllocationProbe only
 * switches and reads these shared globals, so one probe should live at a time.
 */
#include "tests/formats/allocation_probe.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace
{

// Process-wide by nature: operator new has no context to carry a probe.
std::atomic<bool> recording{false};
std::atomic<size_t> largest{0};
std::atomic<size_t> total{0};
std::atomic<size_t> failAbove{std::numeric_limits<size_t>::max()};

void* allocate(size_t bytes)
{
    if (recording.load(std::memory_order_relaxed))
    {
        size_t seen = largest.load(std::memory_order_relaxed);
        // A failed exchange reloads seen, so the loop ends once the stored value is at least
        // bytes: if 300 races with 500, 500 stays.
        while (bytes > seen && !largest.compare_exchange_weak(seen, bytes, std::memory_order_relaxed))
        {
        }
        // Counted before the limit check, so a refused request still shows in both figures.
        total.fetch_add(bytes, std::memory_order_relaxed);
        if (bytes > failAbove.load(std::memory_order_relaxed))
            throw std::bad_alloc();
    }
    if (void* p = std::malloc(bytes ? bytes : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(size_t bytes)
{
    return allocate(bytes);
}

void* operator new[](size_t bytes)
{
    return allocate(bytes);
}

// The shared helper throws, so the exception is turned into null here, before it can leave a
// noexcept function.
void* operator new(size_t bytes, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(bytes);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

void* operator new[](size_t bytes, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(bytes);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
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

namespace vexa::test
{

AllocationProbe::AllocationProbe()
{
    // Clears the figures of an earlier probe before recording starts.
    reset();
    recording = true;
}

AllocationProbe::~AllocationProbe()
{
    recording = false;
    // Lifts the limit, or it would apply again as soon as the next probe starts recording.
    failAbove = std::numeric_limits<size_t>::max();
}

size_t AllocationProbe::largestBytes() const
{
    return largest.load();
}

size_t AllocationProbe::totalBytes() const
{
    return total.load();
}

// Leaves recording and any failure limit as they are.
void AllocationProbe::reset()
{
    largest = 0;
    total = 0;
}

void AllocationProbe::failRequestsAbove(size_t bytes)
{
    failAbove = bytes;
}

} // namespace vexa::test
