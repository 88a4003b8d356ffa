#include "simplify/simplify_splats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "simplify/knn_graph.h"
#include "simplify/moment_merge.h"
#include "simplify/opacity_prune.h"
#include "simplify/outlier_removal.h"
#include "simplify/pair_selection.h"
#include "simplify/parallel_loops.h"
#include "simplify/pass_schedule.h"
#include "simplify/progress_reporter.h"
#include "simplify/working_cloud.h"

namespace vexa::simplify
{

namespace
{

const char* const kCancelled = kSimplifyCancelled;

// Stand-ins for NaN options: the defaults of the Simplify panel's settings.
constexpr double kDefaultRatio = 0.5;
constexpr double kDefaultMergeCap = 0.5;
constexpr float kDefaultPruneThreshold = 0.1f;
constexpr float kDefaultSorStdRatio = 2.0f;
constexpr float kDefaultBoxWeight = 3.0f;

// Progress bands: set-up up to 0.1, merge passes from 0.1 to 0.95, then "Complete" at 1.
constexpr float kPassesStart = 0.1f;
constexpr float kPassesSpan = 0.85f;

struct Run
{
    const tes::SplatCloud& input;
    SimplifyStats* stats;
    const SimplifyOptions& options;
    ProgressReporter& progress;
    WorkingCloud cloud;
};

std::string findInputProblem(const tes::SplatCloud& input)
{
    std::string problem = tes::validateSplatCloud(input, false);
    if (!problem.empty())
        return problem;
    const size_t n = static_cast<size_t>(input.numPoints);
    for (const auto& [name, values] : input.extraAttributes)
        if (values.size() % n != 0)
            return fmt::format("extra attribute \"{}\" size mismatch, got {}, expect a multiple of {}", name,
                               values.size(), n);
    return {};
}

// A ratio as the decimal it stands for: digits x 10^exponent.
struct RatioDecimal
{
    uint64_t digits = 0; // at most 17 of them
    int exponent = 0;
};

// n x digits stays below 2^31 x 10^17 < 10^27: past that many decimal places the product is below 1.
constexpr int kMaxDecimalPlaces = 27;

// The shortest decimal that reads back as `ratio` (in [0, 1]): as a 32-bit float when it is one, as
// the Simplify panel's slider stores it (0.1f means 10%, not 10.0000001%), else as a double.
RatioDecimal ratioDecimal(double ratio)
{
    char text[64];
    const float narrow = static_cast<float>(ratio);
    const std::to_chars_result written =
        static_cast<double>(narrow) == ratio
            ? std::to_chars(text, text + sizeof(text), narrow, std::chars_format::scientific)
            : std::to_chars(text, text + sizeof(text), ratio, std::chars_format::scientific);
    // "d.ddde-xx": the digits, then the exponent less the places after the point
    RatioDecimal decimal;
    const char* c = text;
    int places = 0;
    bool afterPoint = false;
    for (; c < written.ptr && *c != 'e'; ++c)
    {
        if (*c == '.')
        {
            afterPoint = true;
            continue;
        }
        decimal.digits = decimal.digits * 10 + static_cast<uint64_t>(*c - '0');
        places += afterPoint ? 1 : 0;
    }
    int exponent = 0;
    if (c < written.ptr)
        std::from_chars(c + 1 + (c[1] == '+' ? 1 : 0), written.ptr, exponent);
    decimal.exponent = exponent - places;
    return decimal;
}

// Where the passes stand when `n` splats are left: the share of the way from n0 to the target.
float passProgress(int64_t n0, int64_t n, int64_t target)
{
    if (n0 <= target)
        return 0.95f;
    const int64_t done = std::clamp<int64_t>(n0 - n, 0, n0 - target);
    return static_cast<float>(done) / static_cast<float>(std::max<int64_t>(n0 - target, 1)) * kPassesSpan +
           kPassesStart;
}

// SH truncation, opacity pruning and outlier removal. Returns "" or the failure message.
std::string prepareCloud(Run& run)
{
    const SimplifyOptions& options = run.options;
    if (!run.progress.beginStage(0.0f, 0.05f, "Activating"))
        return kCancelled;
    if (run.stats)
        run.stats->inputCount = static_cast<uint32_t>(run.input.numPoints);
    // Only the opacities are needed to prune; the working copy is then built of the kept splats
    // alone, with the SH already lowered: the same cloud as converting everything, lowering the SH
    // and gathering the kept splats, without copying the splats that are pruned.
    const size_t n0 = static_cast<size_t>(run.input.numPoints);
    std::vector<float> opacities(n0);
    const bool converted =
        forEachChunk(n0, &run.progress,
                     [&](size_t begin, size_t end)
                     {
#pragma omp parallel for schedule(static) if (end - begin >= kMinParallelCopies)
                         for (int64_t s = static_cast<int64_t>(begin); s < static_cast<int64_t>(end); ++s)
                             opacities[static_cast<size_t>(s)] =
                                 opacityFromLogit(run.input.alphas[static_cast<size_t>(s)]);
                     });
    if (!converted)
        return kCancelled;

    // opacity pruning
    if (!run.progress.beginStage(0.05f, 0.08f, "Pruning opacity"))
        return kCancelled;
    const float threshold =
        std::isnan(options.opacityPruneThreshold) ? kDefaultPruneThreshold : options.opacityPruneThreshold;
    std::vector<uint32_t> kept = opacityKeptRows(opacities, threshold);
    std::vector<float>().swap(opacities);
    WorkingCloud pruned = WorkingCloud::fromRows(run.input, kept, options.targetShDegree, &run.progress);
    if (run.progress.stopRequested())
        return kCancelled;
    run.cloud = std::move(pruned);
    if (run.stats)
    {
        run.stats->afterPruneCount = static_cast<uint32_t>(run.cloud.count);
        run.stats->keptIndices = std::move(kept);
    }
    if (run.cloud.count == 0)
        return "Splat simplify: no visible gaussians after pruning";

    // statistical outlier removal
    if (options.sorNeighbors > 0 && run.cloud.count > 1)
    {
        if (!run.progress.beginStage(0.08f, kPassesStart, "Statistical outlier removal"))
            return kCancelled;
        const float ratio = std::isnan(options.sorStdRatio) ? kDefaultSorStdRatio : options.sorStdRatio;
        const uint32_t before = static_cast<uint32_t>(run.cloud.count);
        WorkingCloud filtered = removeStatisticalOutliers(run.cloud, options.sorNeighbors, ratio, &run.progress);
        if (run.progress.stopRequested())
            return kCancelled;
        run.cloud = std::move(filtered);
        if (run.stats)
        {
            run.stats->afterOutlierCount = static_cast<uint32_t>(run.cloud.count);
            run.stats->removedByOutliers = before - run.stats->afterOutlierCount;
        }
        if (run.cloud.count == 0)
            return "Splat simplify: no gaussians left after statistical outlier removal";
    }
    return {};
}

// Scratch arrays and the output cloud, kept across passes so their memory is reused.
struct PassScratch
{
    std::vector<float> costs;
    std::vector<uint8_t> phantoms;
    std::vector<uint64_t> order;
    std::vector<uint8_t> used;
    std::vector<uint32_t> unmatched;
    std::vector<Edge> pairs;
    WorkingCloud next;
};

// Merge passes until the count reaches `target`. Returns "" or the failure message.
std::string runMergePasses(Run& run, int32_t target)
{
    const SimplifyOptions& options = run.options;
    ProgressReporter& progress = run.progress;
    const int64_t n0 = run.input.numPoints;
    const double mergeCap = std::isnan(options.mergeCap) ? kDefaultMergeCap : std::clamp(options.mergeCap, 0.01, 0.5);
    const int64_t cap = std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(n0) * mergeCap));
    const float boxWeight = std::isnan(options.boxWeight) ? kDefaultBoxWeight : options.boxWeight;
    std::vector<float> weights = computeBoxWeights(run.cloud, options.boxes, boxWeight);
    PassScratch scratch;
    const int64_t start = run.cloud.count;

    for (uint32_t pass = 1; run.cloud.count > target; ++pass)
    {
        const int32_t n = run.cloud.count;
        const int32_t budget = static_cast<int32_t>(std::min<int64_t>(cap, n - target));
        // A pass's steps share the progress it makes when it merges its whole budget.
        const float from = passProgress(n0, n, target);
        const float to = passProgress(n0, n - budget, target);
        const auto at = [from, to](float share) { return from + (to - from) * share; };
        const std::string prefix = fmt::format("Pass {}: ", pass);
        const std::string stalled = fmt::format("Splat simplify stalled at {} gaussians (target {})", n, target);

        if (!progress.beginStage(at(0.0f), at(0.5f), prefix + "building kNN graph"))
            return kCancelled;
        const std::vector<uint8_t> mergeable = findMergeableSplats(run.cloud);
        if (!progress.checkpoint())
            return kCancelled;
        const std::vector<Edge> edges =
            buildKnnGraph(run.cloud.positions, n, options.knnNeighbors, mergeable, &progress);
        if (progress.stopRequested())
            return kCancelled;
        if (edges.empty())
            return stalled;

        if (!progress.beginStage(at(0.5f), at(0.6f), prefix + "computing edge costs"))
            return kCancelled;
        computeEdgeCosts(run.cloud, edges, weights, scratch.costs, scratch.phantoms, options.mergeCriterion);

        if (!progress.beginStage(at(0.6f), at(0.7f), prefix + "selecting pairs"))
            return kCancelled;
        // phantoms make up the schedule, and at least one pair: a pass that merges nothing stalls
        const int32_t scheduled = static_cast<int32_t>(
            std::clamp<int64_t>(scheduledPassPairs(start, n, target, pass), 1, std::max(budget, 1)));
        selectMergePairs(edges, scratch.costs, scratch.phantoms, n, budget, scheduled, scratch.order, scratch.used,
                         scratch.pairs, &progress);
        if (progress.stopRequested())
            return kCancelled;
        if (scratch.pairs.empty())
            return stalled;

        if (!progress.beginStage(at(0.7f), at(1.0f), prefix + fmt::format("merging {} pairs", scratch.pairs.size())))
            return kCancelled;
        if (!mergePairs(run.cloud, scratch.pairs, scratch.used, scratch.unmatched, scratch.next, &progress,
                        options.mergeCriterion))
            return kCancelled;
        // Every pair removes one splat; a pass that removes none would repeat for ever.
        if (scratch.next.count >= n)
            return stalled;
        std::swap(run.cloud, scratch.next);

        if (!options.boxes.empty())
            weights = computeBoxWeights(run.cloud, options.boxes, boxWeight);
        if (run.stats)
            for (const Edge& pair : scratch.pairs)
                run.stats->mergeRecords.push_back({pair.first, pair.second, pass - 1});
    }
    return {};
}

tes::ReadResult runPipeline(Run& run)
{
    std::string failure = prepareCloud(run);
    if (failure.empty())
        failure = runMergePasses(run, targetSplatCount(run.input.numPoints, run.options.ratio));
    if (!failure.empty())
        return tes::ReadResult::fromError(std::move(failure));

    run.progress.finish("Complete");
    tes::SplatCloud result = run.cloud.toSplatCloud(run.input);
    if (run.stats)
        run.stats->outputCount = static_cast<uint32_t>(result.numPoints);
    return tes::ReadResult::fromCloud(std::move(result));
}

} // namespace

int32_t targetSplatCount(int32_t n, double ratio)
{
    const double r = std::isnan(ratio) ? kDefaultRatio : std::clamp(ratio, 0.0, 1.0);
    if (n <= 1)
        return 1;
    // The ceiling of n times the decimal the ratio stands for, exactly: a product that rounds just
    // above a whole number gives that number, and one just above half a splat is never cut.
    const RatioDecimal decimal = ratioDecimal(r);
    const unsigned __int128 scaled = static_cast<unsigned __int128>(n) * decimal.digits;
    int64_t t = 0;
    if (decimal.exponent >= 0)
        t = decimal.digits == 0 ? 0 : n; // a whole ratio in [0, 1] is 0 or 1
    else if (decimal.exponent < -kMaxDecimalPlaces)
        t = scaled > 0 ? 1 : 0; // below one splat: n x digits < 10^27
    else
    {
        unsigned __int128 divisor = 1;
        for (int i = 0; i < -decimal.exponent; ++i)
            divisor *= 10;
        t = static_cast<int64_t>((scaled + divisor - 1) / divisor);
    }
    return static_cast<int32_t>(std::clamp<int64_t>(t, 1, n));
}

tes::ReadResult simplifySplats(const tes::SplatCloud& input, SimplifyStats* stats, const SimplifyOptions& options,
                               SimplifyProgressFn progress)
{
    if (input.numPoints <= 0 || input.positions.empty())
        return tes::ReadResult::fromError("Splat simplify: input is empty");
    std::string problem = findInputProblem(input);
    if (!problem.empty())
        return tes::ReadResult::fromError("Splat simplify: " + problem);

    // Nothing may escape the module: allocation failures, KD-tree errors and exceptions carried out
    // of parallel loops all end here as a failed result.
    try
    {
        ProgressReporter reporter(std::move(progress));
        Run run{input, stats, options, reporter, {}};
        return runPipeline(run);
    }
    catch (const std::exception& e)
    {
        return tes::ReadResult::fromError(std::string("Splat simplify failed: ") + e.what());
    }
    catch (...)
    {
        return tes::ReadResult::fromError("Splat simplify failed: unknown exception");
    }
}

} // namespace vexa::simplify
