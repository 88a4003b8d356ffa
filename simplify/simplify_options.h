#pragma once

// Parameters, statistics and the progress callback of one simplifier run.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vexa::simplify
{

// An axis-aligned box in which merging costs more. A point is inside when min <= p <= max on every
// axis; a NaN coordinate is never inside.
struct SimplifyBox
{
    std::array<float, 3> min{};
    std::array<float, 3> max{};
};

// How the merge passes price a pair and merge it.
enum class MergeCriterion
{
    // A pair costs how much its moment-matched merge changes what the two splats paint: the change
    // of their visual weight (opacity times projected area) and of their colours (coverageMergeCost).
    // A merge that paints where neither splat did is a last resort, made only when a pass finds too
    // few others (selectMergePairs). The merge weighs the splats by
    // opacity times volume and takes the union of their opacities, oa + ob - oa ob. The Simplify
    // panel's choice.
    Coverage,
    // A pair costs the distance the lighter splat's image contribution moves: the smaller of their
    // contributions (opacity times the mean area of the splat's three sections, sx sy + sy sz + sz sx)
    // times their distance. The merge weighs them by contribution and takes the weighted mean
    // opacity. Faint or small splats fold into their neighbours first and a merged splat does not
    // brighten, which keeps the image closer to the original at low ratios.
    Contribution,
};

struct SimplifyOptions
{
    double ratio = 0.5;                 // fraction of the input count to keep; NaN counts as 0.5
    int32_t knnNeighbors = 16;          // k of each merge pass's kNN graph
    double mergeCap = 0.5;              // largest fraction of the input merged per pass, clamped to [0.01, 0.5]
    float opacityPruneThreshold = 0.1f; // linear opacity; capped by the median opacity
    int32_t targetShDegree = -1;        // negative keeps the input's degree
    int32_t sorNeighbors = 0;           // k of the statistical outlier removal; <= 0 switches it off
    float sorStdRatio = 2.0f;           // standard deviations above the mean neighbour distance
    float boxWeight = 3.0f;             // merge-cost factor of splats inside any box
    std::vector<SimplifyBox> boxes;     // may be empty
    MergeCriterion mergeCriterion = MergeCriterion::Coverage;
};

// One merged pair: working-cloud indices at the start of the pass (first < second), pass from 0.
struct SimplifyMergeRecord
{
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t pass = 0;
};

// Filled by a run when the caller passes one; the caller zeroes it first. Counts reached before a
// failure stay filled.
struct SimplifyStats
{
    uint32_t inputCount = 0;
    uint32_t afterPruneCount = 0;
    uint32_t afterOutlierCount = 0;                // written only when outlier removal runs
    uint32_t removedByOutliers = 0;                // written only when outlier removal runs
    uint32_t outputCount = 0;                      // written on success only
    std::vector<uint32_t> keptIndices;             // input indices that survived opacity pruning, ascending
    std::vector<SimplifyMergeRecord> mergeRecords; // in merge order
};

// The message of a run stopped by its progress function.
inline constexpr const char* kSimplifyCancelled = "Cancelled";

// Receives a progress value in [0, 1] that never decreases within a run and a stage text; returning
// false asks the run to stop with kSimplifyCancelled. Always called on the thread that runs the simplifier,
// never from inside a parallel section. An empty function means "continue".
using SimplifyProgressFn = std::function<bool(float progress, const std::string& stage)>;

} // namespace vexa::simplify
