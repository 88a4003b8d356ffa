/*
 * Brings panel settings into range and copies them into simplifier options. The two steps are
 * separate: the conversion does no checking, so callers sanitise first.
 */
#include "simplify/simplify_settings.h"

#include <algorithm>
#include <cmath>

namespace vexa::simplify
{

namespace
{

// The finite test must precede the clamp, which would let NaN through. Infinity also takes the
// fallback rather than the nearer limit: a ratio of +inf becomes 0.5, not 1.
template <typename T> T finiteClamped(T value, T fallback, T lo, T hi)
{
    return std::clamp(std::isfinite(value) ? value : fallback, lo, hi);
}

} // namespace

SimplifySettings sanitizeSimplifySettings(SimplifySettings settings)
{
    const SimplifySettings defaults;
    settings.ratio = finiteClamped(settings.ratio, defaults.ratio, 0.01, 1.0);
    settings.knnNeighbors = std::clamp(settings.knnNeighbors, 1, 64);
    settings.mergeCap = finiteClamped(settings.mergeCap, defaults.mergeCap, 0.01, 0.5);
    settings.opacityPruneThreshold =
        finiteClamped(settings.opacityPruneThreshold, defaults.opacityPruneThreshold, 0.0f, 1.0f);
    // Every negative degree ends as -1, so -5 also keeps the input's degree.
    settings.targetShDegree = std::clamp(settings.targetShDegree, -1, 3);
    settings.sorNeighbors = std::clamp(settings.sorNeighbors, 0, 256);
    settings.sorStdRatio = finiteClamped(settings.sorStdRatio, defaults.sorStdRatio, 0.1f, 10.0f);
    return settings;
}

// mergeCriterion has no counterpart in the settings and stays at its default, Coverage.
SimplifyOptions toSimplifyOptions(const SimplifySettings& settings)
{
    SimplifyOptions options;
    options.ratio = settings.ratio;
    options.knnNeighbors = settings.knnNeighbors;
    options.mergeCap = settings.mergeCap;
    options.opacityPruneThreshold = settings.opacityPruneThreshold;
    options.targetShDegree = settings.targetShDegree;
    options.sorNeighbors = settings.sorNeighbors;
    options.sorStdRatio = settings.sorStdRatio;
    options.boxWeight = 3.0f;
    options.boxes.clear();
    return options;
}

} // namespace vexa::simplify
