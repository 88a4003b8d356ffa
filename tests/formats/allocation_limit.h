#pragma once

// A per-thread cap on single allocations for the formats tests: while a ScopedAllocationLimit lives,
// any operator new request above its size throws std::bad_alloc. It shows that hostile header counts
// never reach an allocation, and lets tests drive the bad_alloc paths of readers and writers.

#include <cstddef>

namespace vexa::test
{

class ScopedAllocationLimit
{
public:
    explicit ScopedAllocationLimit(size_t maxBytes);
    ~ScopedAllocationLimit();

    ScopedAllocationLimit(const ScopedAllocationLimit&) = delete;
    ScopedAllocationLimit& operator=(const ScopedAllocationLimit&) = delete;

private:
    size_t previous;
};

} // namespace vexa::test
