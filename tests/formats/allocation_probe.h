#pragma once

// Records the largest single operator-new request made while a probe is alive, so a test can show that
// hostile input does not make a reader allocate what its header claims. Linking allocation_probe.cpp
// replaces the global operator new and delete (plain, array and nothrow forms) of the test program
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
    void reset();
};

} // namespace vexa::test
