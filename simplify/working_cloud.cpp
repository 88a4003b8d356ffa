/*
 * Converts clouds between the stored form (log-scales, logits) and the working form (linear scales
 * and opacities, unit quaternions), and gathers, truncates and checks working clouds. A
 * SplatLayout gives the floats per splat of each array, and forEachSplatArray applies one
 * operation to the arrays with their widths, which keeps them in step row by row. The builds run
 * in chunks: the arrays grow on one thread, then the new rows are worked on in parallel. A stopped
 * build leaves a cloud whose count is already final but whose arrays are shorter, so its result
 * must be discarded.
 */
#include "simplify/working_cloud.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "simplify/parallel_loops.h"
#include "simplify/progress_reporter.h"

namespace vexa::simplify
{

namespace
{

// Log-scales beyond +-30 are clamped so exp stays finite; scales below 1e-12 would give zero
// covariances.
constexpr float kLogScaleLimit = 30.0f;
constexpr float kMinScale = 1e-12f;
// Floor for the divisor when a quaternion is normalised, so a zero quaternion stays zero instead
// of turning into NaN.
constexpr float kMinQuaternionLength = 1e-12f;
// Opacities are held between these two bounds before the logit is taken, since 0 and 1 would give
// infinities; the logits then stay within about 13.8 of zero.
constexpr float kMinOpacity = 1e-6f;
constexpr float kMaxOpacity = 0.999999f;

// Floats per splat from an array's total length: 45,000 values for 1,000 splats give 45. An empty
// array or a cloud without splats gives 0 rather than a division by zero.
size_t perSplat(size_t valueCount, size_t n)
{
    return n > 0 && valueCount > 0 ? valueCount / n : 0;
}

// Overwrites row b in place and never grows dst, so both rows must already exist.
void copyRow(std::span<const float> src, size_t a, std::span<float> dst, size_t b, size_t width)
{
    std::copy_n(src.begin() + static_cast<std::ptrdiff_t>(a * width), width,
                dst.begin() + static_cast<std::ptrdiff_t>(b * width));
}

// Appends rows [begin, end) of `src` (width floats each) to `dst`; nothing for a width of 0.
void appendRowRange(std::vector<float>& dst, const std::vector<float>& src, size_t width, size_t begin, size_t end)
{
    dst.insert(dst.end(), src.begin() + static_cast<std::ptrdiff_t>(begin * width),
               src.begin() + static_cast<std::ptrdiff_t>(end * width));
}

// Makes the empty `cloud` ready for `n` splats of `layout` without touching the arrays' pages: the
// builds that run chunk by chunk grow it by each chunk's rows (growRows), so a stop request is seen
// before the whole copy has been zero-filled.
void reserveRows(WorkingCloud& cloud, size_t n, const SplatLayout& layout)
{
    // The count is final from here on, although the arrays are still empty and reach that length
    // only with the last chunk.
    cloud.count = static_cast<int32_t>(n);
    // The extra attributes need their entries before the visit below, which reserves memory in
    // them as in the fixed arrays.
    for (const WorkingAttribute& attribute : layout.extras)
        cloud.extras.push_back({attribute.name, attribute.components, {}});
    forEachSplatArray(
        layout, [n](SplatArray, size_t width, std::vector<float>& values) { values.reserve(width * n); }, cloud);
}

// Grows every array of a cloud made ready by reserveRows to `end` splats, within the reserved
// capacity: only the new rows are zeroed.
void growRows(WorkingCloud& cloud, size_t end, const SplatLayout& layout)
{
    forEachSplatArray(
        layout, [end](SplatArray, size_t width, std::vector<float>& values) { values.resize(width * end); }, cloud);
}

// The layout of the working copy of `cloud` (array sizes as convertToWorkingCloud requires), with
// the extra attributes' names and widths in `extras`.
SplatLayout layoutOfConversion(const tes::SplatCloud& cloud, size_t restFloats, std::vector<WorkingAttribute>& extras)
{
    const size_t n = static_cast<size_t>(std::max(cloud.numPoints, 0));
    extras.reserve(cloud.extraAttributes.size());
    // An attribute's component count follows from its length: 2,000 values for 1,000 splats make 2
    // components.
    for (const auto& [name, values] : cloud.extraAttributes)
        extras.push_back({name, static_cast<int32_t>(perSplat(values.size(), n)), {}});
    return SplatLayout{perSplat(cloud.colors.size(), n), restFloats, extras};
}

// Turns splat i's copied file values into working ones: exp of the clamped log-scales, the
// quaternion made unit, the logit made a linear opacity.
void convertSplat(WorkingCloud& cloud, size_t i)
{
    // The clamp acts before exp and the floor after it: a log-scale of 50 becomes exp(30), about
    // 1.07e13, and one of -50 becomes exp(-30), about 9.4e-14, which is raised to 1e-12. A NaN
    // passes through all three and is found later by findMergeableSplats.
    for (size_t k = 3 * i; k < 3 * i + 3; ++k)
        cloud.scales[k] = std::max(std::exp(std::clamp(cloud.scales[k], -kLogScaleLimit, kLogScaleLimit)), kMinScale);
    float* q = cloud.rotations.data() + 4 * i;
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    const float inverse = 1.0f / std::max(length, kMinQuaternionLength);
    for (int c = 0; c < 4; ++c)
        q[c] *= inverse;
    // Until this line the opacity slot holds the copied logit. The conversion works in place, so
    // it must run exactly once per splat.
    cloud.opacities[i] = opacityFromLogit(cloud.opacities[i]);
}

bool allFinite(const float* values, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

} // namespace

WorkingCloud::WorkingCloud(const tes::SplatCloud& cloud)
{
    static_cast<void>(convertToWorkingCloud(cloud, *this, nullptr)); // cannot stop without a reporter
}

// Returns false when the reporter stopped the work; out is then only partly filled.
bool convertToWorkingCloud(const tes::SplatCloud& cloud, WorkingCloud& out, ProgressReporter* progress)
{
    const size_t n = static_cast<size_t>(std::max(cloud.numPoints, 0));
    assert(cloud.positions.size() == 3 * n && cloud.scales.size() == 3 * n && cloud.rotations.size() == 4 * n &&
           cloud.alphas.size() == n && "cloud sizes are validated before conversion");
    // Starts from an empty cloud because reserveRows appends the extra attributes and the chunks
    // append their rows; old contents would shift every row.
    out = WorkingCloud();
    const size_t restFloats = perSplat(cloud.sh.size(), n);
    // The array holds three colour channels, so 45 floats per splat are 15 coefficients per
    // channel.
    out.restPerChannel = static_cast<int32_t>(restFloats / 3);
    std::vector<WorkingAttribute> extras;
    const SplatLayout layout = layoutOfConversion(cloud, restFloats, extras);
    // Reserved, not sized: the pages are first touched chunk by chunk, so a stop request is seen
    // before the whole copy has been zero-filled.
    reserveRows(out, n, layout);
    const auto source = splatCloudArrays(cloud);

    // Rows are appended at the end of the arrays, so the chunks have to come in ascending order.
    // Each chunk's rows are complete before the parallel loop converts them, and each thread
    // changes only its own splats.
    return forEachChunk(n, progress,
                        [&](size_t begin, size_t end)
                        {
                            forEachSplatArray(
                                layout,
                                [&](SplatArray, size_t width, std::vector<float>& to, const std::vector<float>& from)
                                { appendRowRange(to, from, width, begin, end); }, out, source);
        // the conversions per splat, on all cores: for a million splats a share of the run worth having
#pragma omp parallel for schedule(static) if (end - begin >= kMinParallelCopies)
                            for (int64_t s = static_cast<int64_t>(begin); s < static_cast<int64_t>(end); ++s)
                                convertSplat(out, static_cast<size_t>(s));
                        });
}

// The inverse of the conversion on load, except that clamped values and quaternion lengths are not
// restored. The splats come from this object; metadataSource supplies only the antialiasing flag
// and the source format.
tes::SplatCloud WorkingCloud::toSplatCloud(const tes::SplatCloud& metadataSource) const
{
    tes::SplatCloud cloud;
    cloud.numPoints = count;
    // every array copied as it is, the extra attributes by name, then scales and opacities converted
    SplatCloudArrays<std::vector<float>> target{
        cloud.positions, cloud.scales, cloud.rotations, cloud.alphas, cloud.colors, cloud.sh, {}};
    target.extras.reserve(extras.size());
    // Looking up a name creates its empty entry in the new cloud, which the copy below then fills.
    for (const WorkingAttribute& attribute : extras)
        target.extras.push_back({cloud.extraAttributes[attribute.name]});
    forEachSplatArray(
        layoutOf(*this), [](SplatArray, size_t, std::vector<float>& to, const std::vector<float>& from) { to = from; },
        target, *this);

    const size_t n = opacities.size();
#pragma omp parallel for schedule(static) if (n >= kMinParallelCopies)
    for (int64_t s = 0; s < static_cast<int64_t>(n); ++s)
    {
        const size_t i = static_cast<size_t>(s);
        // The floor keeps the logarithm finite: a scale of 0 is written as ln(1e-12), about -27.6.
        for (size_t k = 3 * i; k < 3 * i + 3; ++k)
            cloud.scales[k] = std::log(std::max(cloud.scales[k], kMinScale));
        const float b = std::clamp(cloud.alphas[i], kMinOpacity, kMaxOpacity);
        cloud.alphas[i] = std::log(b / (1.0f - b));
    }

    cloud.antialiased = metadataSource.antialiased;
    cloud.sourceFormat = metadataSource.sourceFormat;

    const int32_t degree = shDegreeFromCoefficientCount(restPerChannel);
    // A coefficient count that matches no degree comes back as -1 and is written as degree 0.
    cloud.shDegree = restPerChannel > 0 && degree > 0 ? degree : 0;
    return cloud;
}

SplatLayout layoutOf(const WorkingCloud& cloud)
{
    // An empty array gets width 0, which the visitors take as nothing to copy or check, whatever
    // restPerChannel says.
    const size_t restFloats = cloud.rest.empty() ? 0 : 3 * static_cast<size_t>(std::max(cloud.restPerChannel, 0));
    return SplatLayout{cloud.dc.empty() ? size_t{0} : size_t{3}, restFloats, cloud.extras};
}

// The destination must have the same layout and already hold row b. Nothing is resized here, so
// threads may copy into different rows at the same time.
void WorkingCloud::copySplat(size_t a, WorkingCloud& destination, size_t b) const
{
    forEachSplatArray(
        layoutOf(*this),
        [a, b](SplatArray, size_t width, const std::vector<float>& from, std::vector<float>& to)
        {
            if (width > 0)
                copyRow(from, a, to, b, width);
        },
        *this, destination);
}

// Gives the destination n rows in each array. Apart from the extras, rows that were there before
// keep their old values and only added rows are zeroed, so a caller reusing a cloud must overwrite
// them. restPerChannel is not set here.
void WorkingCloud::resizeLike(WorkingCloud& destination, int32_t n, size_t restFloats, bool hasDc, bool hasRest,
                              const std::vector<WorkingAttribute>& templateAttributes)
{
    const size_t count = static_cast<size_t>(std::max(n, 0));
    destination.count = static_cast<int32_t>(count);
    destination.extras.resize(templateAttributes.size());
    for (size_t j = 0; j < templateAttributes.size(); ++j)
    {
        WorkingAttribute& attribute = destination.extras[j];
        attribute.name = templateAttributes[j].name;
        attribute.components = templateAttributes[j].components;
        attribute.values.clear(); // the extras start zero-filled
    }
    const SplatLayout layout{hasDc ? size_t{3} : size_t{0}, hasRest ? restFloats : 0, templateAttributes};
    forEachSplatArray(
        layout, [count](SplatArray, size_t width, std::vector<float>& values) { values.resize(width * count); },
        destination);
}

// Row j of the result is row rows[j] of the source, so the list sets the order, and an index
// listed twice is copied twice. The return value does not tell whether the copy was stopped; a
// caller that passes a reporter has to ask it.
WorkingCloud gatherSplats(const WorkingCloud& source, std::span<const uint32_t> rows, ProgressReporter* progress)
{
    WorkingCloud result;
    const size_t n = rows.size();
    const SplatLayout layout = layoutOf(source);
    reserveRows(result, n, layout);
    result.restPerChannel = source.restPerChannel;
    forEachChunk(n, progress,
                 [&](size_t begin, size_t end)
                 {
                     // The arrays grow before the threads start, because resizing a vector while
                     // others write to it would be a data race.
                     growRows(result, end, layout);
#pragma omp parallel for schedule(static) if (end - begin >= kMinParallelCopies)
                     for (int64_t j = static_cast<int64_t>(begin); j < static_cast<int64_t>(end); ++j)
                         source.copySplat(rows[static_cast<size_t>(j)], result, static_cast<size_t>(j));
                 });
    return result;
}

// With 15 coefficients (degree 3), a target of 1 gives 2 x 2 - 1 = 3. A negative target, one at or
// above the present degree, or a count that matches no degree leaves the number as it is.
int32_t truncatedRestPerChannel(int32_t restPerChannel, int32_t targetDegree)
{
    const int32_t degree = shDegreeFromCoefficientCount(restPerChannel);
    if (targetDegree < 0 || restPerChannel < 1 || degree < 0 || targetDegree >= degree)
        return restPerChannel;
    return (targetDegree + 1) * (targetDegree + 1) - 1;
}

// Gathers, truncates and converts in one pass, so rows that are not listed are never copied. Every
// index must be below the cloud's splat count. As with gatherSplats, a stop shows only in the
// reporter.
WorkingCloud WorkingCloud::fromRows(const tes::SplatCloud& cloud, std::span<const uint32_t> rows,
                                    int32_t targetShDegree, ProgressReporter* progress)
{
    const size_t n = static_cast<size_t>(std::max(cloud.numPoints, 0));
    assert(cloud.positions.size() == 3 * n && cloud.scales.size() == 3 * n && cloud.rotations.size() == 4 * n &&
           cloud.alphas.size() == n && "cloud sizes are validated before conversion");
    const int32_t restPerChannel = static_cast<int32_t>(perSplat(cloud.sh.size(), n) / 3);
    const int32_t keptPerChannel = cloud.sh.empty() ? 0 : truncatedRestPerChannel(restPerChannel, targetShDegree);
    // The source keeps its full SH row length as the reading stride, while keptFloats is the
    // shorter row that is written.
    const size_t restFloats = 3 * static_cast<size_t>(restPerChannel);
    const size_t keptFloats = 3 * static_cast<size_t>(keptPerChannel);

    std::vector<WorkingAttribute> extras;
    SplatLayout layout = layoutOfConversion(cloud, keptFloats, extras);
    // Three floats is the colour width that layoutOf reports for a working cloud, so later copies
    // agree with this one.
    layout.dcFloats = cloud.colors.empty() ? 0 : 3;
    WorkingCloud result;
    reserveRows(result, rows.size(), layout);
    result.restPerChannel = keptFloats > 0 ? keptPerChannel : 0;
    const auto source = splatCloudArrays(cloud);

    forEachChunk(rows.size(), progress,
                 [&](size_t begin, size_t end)
                 {
                     growRows(result, end, layout);
#pragma omp parallel for schedule(static) if (end - begin >= kMinParallelCopies)
                     for (int64_t s = static_cast<int64_t>(begin); s < static_cast<int64_t>(end); ++s)
                     {
                         const size_t j = static_cast<size_t>(s);
                         const size_t i = rows[j];
                         forEachSplatArray(
                             layout,
                             [i, j, restFloats](SplatArray array, size_t width, std::vector<float>& to,
                                                const std::vector<float>& from)
                             {
                                 // the SH rows keep their lowest `width` coefficients
                                 const size_t stride = array == SplatArray::Rest ? restFloats : width;
                                 // Going from degree 3 to degree 1, the stride is 45 and the width
                                 // 9: splat 2 is read from floats 90 to 98, and the rest of its
                                 // row is skipped.
                                 std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(stride * i), width,
                                             to.begin() + static_cast<std::ptrdiff_t>(width * j));
                             },
                             result, source);
                         // Runs once the row's arrays are all copied, since it rewrites the
                         // scales, rotation and opacity where they now lie.
                         convertSplat(result, j);
                     }
                 });
    return result;
}

// Returns false only when stopped, and the cloud is then unchanged; having nothing to cut counts
// as success.
bool truncateShDegree(WorkingCloud& cloud, int32_t targetDegree, ProgressReporter* progress)
{
    if (targetDegree < 0 || cloud.rest.empty() || cloud.restPerChannel < 1)
        return true;
    const int32_t degree = shDegreeFromCoefficientCount(cloud.restPerChannel);
    if (degree < 0 || targetDegree >= degree)
        return true;
    if (targetDegree == 0)
    {
        std::vector<float>().swap(cloud.rest); // release the memory, not just the size
        cloud.restPerChannel = 0;
        return true;
    }

    const size_t n = static_cast<size_t>(cloud.count);
    const size_t oldFloats = 3 * static_cast<size_t>(cloud.restPerChannel);
    const size_t newPerChannel = static_cast<size_t>((targetDegree + 1) * (targetDegree + 1) - 1);
    const size_t newFloats = 3 * newPerChannel;
    // The shorter rows go to a separate buffer, which replaces the old one only after the last
    // chunk, so a stop cannot leave rows of mixed length. From degree 3 to degree 2 a row shrinks
    // from 45 to 24 floats.
    std::vector<float> kept(n * newFloats);
    const bool complete =
        forEachChunk(n, progress,
                     [&](size_t begin, size_t end)
                     {
                         for (size_t i = begin; i < end; ++i)
                             std::copy_n(cloud.rest.begin() + static_cast<std::ptrdiff_t>(i * oldFloats), newFloats,
                                         kept.begin() + static_cast<std::ptrdiff_t>(i * newFloats));
                     });
    if (!complete)
        return false;
    cloud.rest = std::move(kept);
    // Must change together with the array, because layoutOf derives the row length from it.
    cloud.restPerChannel = static_cast<int32_t>(newPerChannel);
    return true;
}

int32_t shDegreeFromCoefficientCount(int32_t coefficientsPerChannel)
{
    if (coefficientsPerChannel <= 0)
        return 0;
    // Widened before adding 1, so the largest 32-bit count cannot overflow.
    const int64_t m1 = static_cast<int64_t>(coefficientsPerChannel) + 1;
    const int64_t d = static_cast<int64_t>(std::sqrt(static_cast<double>(m1)) + 0.5);
    // The rounded root is squared again to reject counts that fit no degree: 15 gives 16 = 4 x 4
    // and degree 3, while 10 gives 11, root 3, and 9 is not 11, so -1.
    return d * d == m1 ? static_cast<int32_t>(d - 1) : -1;
}

// One byte per splat, 1 for mergeable and 0 for a splat with a non-finite value. An empty result
// means that no splat was rejected, so callers must test for that before indexing.
std::vector<uint8_t> findMergeableSplats(const WorkingCloud& cloud)
{
    const size_t n = static_cast<size_t>(std::max(cloud.count, 0));
    const SplatLayout layout = layoutOf(cloud);
    // Bytes rather than packed bits let the threads write neighbouring entries without touching
    // shared memory.
    std::vector<uint8_t> mergeable(n, 1);
    size_t rejected = 0;

#pragma omp parallel for schedule(static) reduction(+ : rejected) if (n >= kMinParallelCopies)
    for (int64_t s = 0; s < static_cast<int64_t>(n); ++s)
    {
        const size_t i = static_cast<size_t>(s);
        bool ok = true;
        forEachSplatArray(
            layout,
            [i, &ok](SplatArray, size_t width, const std::vector<float>& values)
            {
                // After the first array with a non-finite value the remaining ones are still
                // visited but no longer read.
                if (ok && width > 0)
                    ok = allFinite(values.data() + width * i, width);
            },
            cloud);
        if (!ok)
        {
            mergeable[i] = 0;
            ++rejected;
        }
    }

    if (rejected == 0)
        mergeable.clear();
    return mergeable;
}

} // namespace vexa::simplify
