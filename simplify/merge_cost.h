#pragma once

// The price of one merge under MergeCriterion::Coverage: how much replacing two splats by their
// moment-matched merge changes what they paint.

#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

#include "simplify/moment_merge.h"
#include "simplify/working_cloud.h"

namespace vexa::simplify
{

// What a merge's cost reads of one splat, gathered once per pass: an edge then reads one cache line
// of each of its splats besides their higher SH coefficients.
struct alignas(64) SplatCostTerms
{
    SplatMoments moments;      // with MergeCriterion::Coverage's merge weight
    std::array<float, 3> dc{}; // zero when the cloud has no colours
    float visualWeight = 0;    // visualWeight(opacity, covariance)
};

static_assert(sizeof(SplatCostTerms) == 64, "one cache line a splat");

static_assert(std::is_trivially_destructible_v<SplatCostTerms>);

struct CostTermsDeleter
{
    void operator()(SplatCostTerms* terms) const
    {
        ::operator delete(terms, std::align_val_t(alignof(SplatCostTerms)));
    }
};
using CostTermsArray = std::unique_ptr<SplatCostTerms[], CostTermsDeleter>;

// The terms of every splat of `cloud`, made on all cores: each thread is the first to touch the pages
// it writes, so their faults are taken in parallel too.
CostTermsArray gatherCostTerms(const WorkingCloud& cloud);

// A splat's visual weight: `opacity` times sqrt(l1 l2 + l2 l3 + l3 l1) for the eigenvalues l of its
// `covariance` (the sum of its 2 x 2 principal minors, so no eigen-decomposition is needed). Up to
// the factor pi / sqrt(3) that root is the root mean square, over all view directions, of the area
// its 1-sigma ellipsoid projects to: opacity times projected area.
double visualWeight(float opacity, const SymmetricMatrix3& covariance);

// The cost of merging splats a and b of `cloud` as mergeSplatPair merges them with
// MergeCriterion::Coverage (moment matching, union opacity). With V the visual weights of a, b and
// the merge m, w the merge weights and c all SH coefficients of a splat (dc and rest):
//     |Vm - (Va + Vb)| + 30 C0^2 (Va wb^2 + Vb wa^2) |ca - cb|^2,
// the change of painted weight plus the colour change each splat sees (the SH basis is orthonormal,
// so C0^2 |dc|^2 is the colour difference averaged over view directions). A merge that paints where
// neither splat did is a phantom: when Vm exceeds 1.1 (Va + Vb), or when at the merged mean, where
// the merge is most opaque, the two splats covered less than 0.4 of the merged opacity. A pass takes
// phantoms only after every other pair, cheapest first by the same cost: for a phantom the change of
// painted weight is about the new area it paints. A NaN weight or an overflow gives +infinity, which
// never merges.
// The cost is priced in two steps, so that the colours of a pair that cannot merge are never read:

// What the cost needs of a merge besides the two splats' colours.
struct MergeShape
{
    double paintChange = 0; // |Vm - (Va + Vb)|
    double colourScale = 0; // 30 C0^2 (Va wb^2 + Vb wa^2)
    bool phantom = false;   // paints where neither splat did
};

// The shape of merging the splats whose terms are ta and tb into `shape`; false when the merge cannot
// be priced (a NaN or infinite visual weight).
bool coverageMergeShape(const SplatCostTerms& ta, const SplatCostTerms& tb, MergeShape& shape);

// The whole cost of that merge of splats a and b of `cloud`, reading their higher SH coefficients.
float coverageMergeCost(const WorkingCloud& cloud, const MergeShape& shape, const SplatCostTerms& ta,
                        const SplatCostTerms& tb, uint32_t a, uint32_t b);

// Asks the caches for splat i's higher SH coefficients.
void prefetchColours(const WorkingCloud& cloud, uint32_t i);

// The price of one merge: its cost, and whether it is a phantom.
struct MergePrice
{
    float cost = std::numeric_limits<float>::infinity();
    bool phantom = false;
};

// Both steps for one pair, gathering the two splats' terms itself.
MergePrice coverageMergePrice(const WorkingCloud& cloud, uint32_t a, uint32_t b);

} // namespace vexa::simplify
