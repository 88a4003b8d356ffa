#pragma once

// The simplifier's linear-space working copy of a splat cloud (linear scales, unit quaternions,
// linear opacities), its conversions from and back to SplatCloud, the per-splat copy and gather
// every stage builds its output with, and the visitor over the per-splat arrays they all go through.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "formats/splat_cloud.h"

namespace vexa::simplify
{

class ProgressReporter;

struct WorkingAttribute
{
    std::string name;
    int32_t components = 0;    // floats per splat
    std::vector<float> values; // count * components, splat-major
};

struct WorkingCloud
{
    int32_t count = 0;
    std::vector<float> positions; // 3 per splat
    std::vector<float> scales;    // 3 per splat, linear standard deviations
    std::vector<float> rotations; // 4 per splat, unit quaternion w, x, y, z
    std::vector<float> opacities; // 1 per splat, linear
    std::vector<float> dc;        // 3 per splat, or empty
    std::vector<float> rest;      // count * 3 * restPerChannel, coefficient-major, R, G, B interleaved; or empty
    int32_t restPerChannel = 0;
    std::vector<WorkingAttribute> extras;

    WorkingCloud() = default;

    // Converts a cloud whose array sizes agree with its numPoints (validateSplatCloud passes and
    // every extra attribute holds a multiple of numPoints values).
    explicit WorkingCloud(const tes::SplatCloud& cloud);

    // The conversion of only the splats `rows` (input indices) of such a cloud, slot i holding splat
    // rows[i], with the SH lowered to `targetShDegree` as truncateShDegree lowers it: the same cloud
    // as the constructor, truncateShDegree and gatherSplats give one after the other, in one pass
    // over the rows kept (each chunk on all cores). When `progress` (may be null) asks to stop between
    // two chunks, the rest is left zeroed and progress->stopRequested() is set.
    static WorkingCloud fromRows(const tes::SplatCloud& cloud, std::span<const uint32_t> rows, int32_t targetShDegree,
                                 ProgressReporter* progress = nullptr);

    // Converts back; antialiased and sourceFormat come from `metadataSource`.
    tes::SplatCloud toSplatCloud(const tes::SplatCloud& metadataSource) const;

    // Copies every attribute of splat `a` into slot `b` of `destination`, already sized by resizeLike.
    void copySplat(size_t a, WorkingCloud& destination, size_t b) const;

    // Sizes `destination` for `n` splats with `restFloats` rest floats per splat, dc and rest only when
    // asked, and one zero-filled attribute per template attribute. The caller sets restPerChannel.
    static void resizeLike(WorkingCloud& destination, int32_t n, size_t restFloats, bool hasDc, bool hasRest,
                           const std::vector<WorkingAttribute>& templateAttributes);
};

// The per-splat arrays, in the order forEachSplatArray visits them.
enum class SplatArray
{
    Positions,
    Scales,
    Rotations,
    Opacities,
    Dc,
    Rest,
    Extra,
};

// The floats per splat of the arrays whose width varies from cloud to cloud.
struct SplatLayout
{
    size_t dcFloats = 0;                      // 3, or 0 without dc
    size_t restFloats = 0;                    // 3 x restPerChannel, or 0 without rest
    std::span<const WorkingAttribute> extras; // the extra attributes' names and component counts
};

// The layout of `cloud`: dc and rest count only when they hold values.
SplatLayout layoutOf(const WorkingCloud& cloud);

// Calls visit(array, floatsPerSplat, values...) once for every per-splat array, `values` being that
// array of each of `clouds` (working clouds, or SplatCloudArrays, const or not, all of `layout`):
// positions, scales, rotations, opacities, dc, rest, then extras[0], extras[1], ... The only place
// that lists the arrays, so a function that builds, copies or checks whole splats cannot leave one
// out. An extra attribute's width is its component count (at least 0).
template <typename Visit, typename... Clouds>
void forEachSplatArray(const SplatLayout& layout, Visit&& visit, Clouds&... clouds)
{
    visit(SplatArray::Positions, size_t{3}, clouds.positions...);
    visit(SplatArray::Scales, size_t{3}, clouds.scales...);
    visit(SplatArray::Rotations, size_t{4}, clouds.rotations...);
    visit(SplatArray::Opacities, size_t{1}, clouds.opacities...);
    visit(SplatArray::Dc, layout.dcFloats, clouds.dc...);
    visit(SplatArray::Rest, layout.restFloats, clouds.rest...);
    for (size_t j = 0; j < layout.extras.size(); ++j)
        visit(SplatArray::Extra, static_cast<size_t>(std::max(layout.extras[j].components, 0)),
              clouds.extras[j].values...);
}

// A SplatCloud's arrays under the working cloud's names, for forEachSplatArray: alphas as opacities,
// colors as dc, sh as rest and the extra attributes in name order. `Values` is std::vector<float> or
// const std::vector<float>; the cloud must outlive the view.
template <typename Values> struct SplatCloudArrays
{
    struct Extra
    {
        Values& values;
    };
    Values& positions;
    Values& scales;
    Values& rotations;
    Values& opacities;
    Values& dc;
    Values& rest;
    std::vector<Extra> extras;
};

template <typename Cloud> auto splatCloudArrays(Cloud& cloud) // tes::SplatCloud, const or not
{
    using Values = std::remove_reference_t<decltype((cloud.positions))>;
    SplatCloudArrays<Values> arrays{
        cloud.positions, cloud.scales, cloud.rotations, cloud.alphas, cloud.colors, cloud.sh, {}};
    arrays.extras.reserve(cloud.extraAttributes.size());
    for (auto& entry : cloud.extraAttributes)
        arrays.extras.push_back({entry.second});
    return arrays;
}

// Converts `cloud` (array sizes as the constructor requires) into `out`, chunk by chunk. Returns false,
// with `out` incomplete, when `progress` (may be null) asked to stop between two chunks.
bool convertToWorkingCloud(const tes::SplatCloud& cloud, WorkingCloud& out, ProgressReporter* progress);

// Returns a cloud with the layout of `source` whose slot i holds source splat rows[i]. When `progress`
// asks to stop between two chunks, the rest is left zeroed and progress->stopRequested() is set.
WorkingCloud gatherSplats(const WorkingCloud& source, std::span<const uint32_t> rows,
                          ProgressReporter* progress = nullptr);

// Lowers the SH degree to `targetDegree`, keeping the lowest-order coefficients; no change when the
// target is negative or not below the current degree. Returns false, with the cloud unchanged, when
// `progress` asked to stop between two chunks.
bool truncateShDegree(WorkingCloud& cloud, int32_t targetDegree, ProgressReporter* progress = nullptr);

// The higher coefficients per channel truncateShDegree keeps of `restPerChannel` for `targetDegree`.
int32_t truncatedRestPerChannel(int32_t restPerChannel, int32_t targetDegree);

// The linear opacity of a logit, computed without overflow (the working cloud's opacities).
using tes::opacityFromLogit;

// The SH degree whose higher coefficients per channel number `coefficientsPerChannel`: 0 for <= 0,
// -1 when no degree has that count.
int32_t shDegreeFromCoefficientCount(int32_t coefficientsPerChannel);

// One byte per splat: 1 when its position, scales, rotation, opacity, colour coefficients and extra
// values are all finite, so it can take part in a merge. Empty when every splat qualifies.
std::vector<uint8_t> findMergeableSplats(const WorkingCloud& cloud);

} // namespace vexa::simplify
