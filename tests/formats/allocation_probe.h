#pragma once

// Records the largest single operator-new request and the sum of all of them made while a probe is alive,
// so a test can show that hostile input does not make a reader allocate what its header claims (in one
// block or in millions of small ones), and can make large requests fail. Linking
// allocation_probe.cpp replaces the global operator new and delete (plain, array and nothrow forms) of the test program
// with malloc-based versions.

#include <cstddef>

namespace vexa::test
{

class AllocationProbe
{
public:
    AllocationProbe();  // starts recording from 0
    ~AllocationProbe(); // stops recording
    AllocationProbe(const AllocationProbe&) = delete;
    AllocationProbe& operator=(const AllocationProbe&) = delete;

    // Largest request in bytes since construction (or the last reset).
    size_t largestBytes() const;
    // All requests together in bytes since construction (or the last reset): a bound on the memory
    // in use at any time that a loop of small allocations cannot hide from.
    size_t totalBytes() const;
    void reset();

    // While the probe lives, requests larger than `bytes` throw std::bad_alloc (nothrow forms return
    // null), so a test can show that a reader or writer reports an allocation failure as its error.
    void failRequestsAbove(size_t bytes);
};

} // namespace vexa::test
