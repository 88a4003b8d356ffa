/*
 * Turns a geometric shrink plan into one pass's minimum number of merges, counting one splat fewer
 * for each pair.
 */
#include "simplify/pass_schedule.h"

#include <algorithm>
#include <cmath>

namespace vexa::simplify
{

int64_t scheduledPassPairs(int64_t startCount, int64_t count, int64_t target, uint32_t pass)
{
    target = std::max<int64_t>(target, 1);
    if (count <= target)
        return 0;
    // Going from 1000 splats to 250 gives shrink 4 and 2 + 3 planned passes; pass 1 allows 250 x
    // 4^0.8, rounded up to 758, so 242 pairs.
    const double shrink = static_cast<double>(std::max(startCount, count)) / static_cast<double>(target);
    const uint32_t planned = static_cast<uint32_t>(std::ceil(std::log2(shrink))) + kSparePasses;
    if (pass >= planned)
        return count - target;
    // target x shrink^(1 - pass / planned): the count the plan allows after this pass
    const double allowed =
        static_cast<double>(target) * std::pow(shrink, 1.0 - static_cast<double>(pass) / static_cast<double>(planned));
    const int64_t left = std::max(static_cast<int64_t>(std::ceil(allowed)), target);
    return std::max<int64_t>(count - left, 0);
}

} // namespace vexa::simplify
