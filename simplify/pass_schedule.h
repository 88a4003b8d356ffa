#pragma once

// How many pairs each merge pass must take at least, so that a cloud whose merges nearly all paint
// new space (phantoms) still reaches its target in a few passes.

#include <cstdint>

namespace vexa::simplify
{

// Passes planned beyond log2(startCount / target): room for passes that merge fewer pairs than half
// their splats, as a kNN graph's matching does.
constexpr uint32_t kSparePasses = 3;

// The fewest pairs pass `pass` (counted from 1) must merge when it starts with `count` splats: the
// count planned after it falls geometrically from `startCount` (when the passes began) to `target`
// over ceil(log2(startCount / target)) + kSparePasses passes, and reaches `target` at the last of
// them; every later pass must take all of count - target. 0 when the count is already at or below
// the plan. A pass that finds more pairs than this that paint no new space takes them all; phantoms
// only make up the difference.
int64_t scheduledPassPairs(int64_t startCount, int64_t count, int64_t target, uint32_t pass);

} // namespace vexa::simplify
