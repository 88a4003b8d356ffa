#pragma once

// Sorting of 64-bit keys, used for the merge candidates' cost keys.

#include <cstdint>
#include <vector>

namespace vexa::simplify
{

class ProgressReporter;

// Sorts `keys` ascending: a least-significant-digit radix sort with 11-bit digits that skips every
// digit all keys share, each pass counted and scattered by all OpenMP threads over their own slice.
// Allocates one scratch array of the same size. Returns false, with the keys in no useful order,
// when `progress` (may be null) asked to stop between two passes.
bool radixSortKeys(std::vector<uint64_t>& keys, ProgressReporter* progress = nullptr);

} // namespace vexa::simplify
