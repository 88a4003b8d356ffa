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
constexpr float kMinQuaternionLength = 1e-12f;
constexpr float kMinOpacity = 1e-6f;
constexpr float kMaxOpacity = 0.999999f;

// Sigmoid that cannot overflow: exp is only taken of a non-positive value.
float sigmoid(float alpha)
{
    if (alpha >= 0.0f)
        return 1.0f / (std::exp(-alpha) + 1.0f);
    const float e = std::exp(alpha);
    return e / (e + 1.0f);
}

size_t perSplat(size_t valueCount, size_t n)
{
    return n > 0 && valueCount > 0 ? valueCount / n : 0;
}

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

// Makes the empty `cloud` ready for `n` splats of the given layout without touching the arrays'
// pages: the builds that run chunk by chunk grow it by each chunk's rows (growRows), so a stop
// request is seen before the whole copy has been zero-filled.
void reserveRows(WorkingCloud& cloud, size_t n, size_t restFloats, bool hasDc,
                 const std::vector<WorkingAttribute>& layout)
{
    cloud.count = static_cast<int32_t>(n);
    cloud.positions.reserve(3 * n);
    cloud.scales.reserve(3 * n);
    cloud.rotations.reserve(4 * n);
    cloud.opacities.reserve(n);
    cloud.dc.reserve(hasDc ? 3 * n : 0);
    cloud.rest.reserve(restFloats * n);
    for (const WorkingAttribute& attribute : layout)
    {
        cloud.extras.push_back({attribute.name, attribute.components, {}});
        cloud.extras.back().values.reserve(static_cast<size_t>(std::max(attribute.components, 0)) * n);
    }
}

// Grows every array of a cloud made ready by reserveRows to `end` splats, within the reserved
// capacity: only the new rows are zeroed.
void growRows(WorkingCloud& cloud, size_t end, size_t restFloats, bool hasDc)
{
    cloud.positions.resize(3 * end);
    cloud.scales.resize(3 * end);
    cloud.rotations.resize(4 * end);
    cloud.opacities.resize(end);
    if (hasDc)
        cloud.dc.resize(3 * end);
    cloud.rest.resize(restFloats * end);
    for (WorkingAttribute& attribute : cloud.extras)
        attribute.values.resize(static_cast<size_t>(std::max(attribute.components, 0)) * end);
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

bool convertToWorkingCloud(const tes::SplatCloud& cloud, WorkingCloud& out, ProgressReporter* progress)
{
    const size_t n = static_cast<size_t>(std::max(cloud.numPoints, 0));
    assert(cloud.positions.size() == 3 * n && cloud.scales.size() == 3 * n && cloud.rotations.size() == 4 * n &&
           cloud.alphas.size() == n && "cloud sizes are validated before conversion");
    out = WorkingCloud();
    out.count = static_cast<int32_t>(n);
    out.restPerChannel = static_cast<int32_t>(perSplat(cloud.sh.size(), n) / 3);
    const size_t dcWidth = perSplat(cloud.colors.size(), n);
    const size_t restWidth = perSplat(cloud.sh.size(), n);
    // Reserved, not sized: the pages are first touched chunk by chunk, so a stop request is seen
    // before the whole copy has been zero-filled.
    out.positions.reserve(3 * n);
    out.scales.reserve(3 * n);
    out.rotations.reserve(4 * n);
    out.opacities.reserve(n);
    out.dc.reserve(dcWidth * n);
    out.rest.reserve(restWidth * n);
    for (const auto& [name, values] : cloud.extraAttributes)
    {
        out.extras.push_back({name, static_cast<int32_t>(perSplat(values.size(), n)), {}});
        out.extras.back().values.reserve(values.size());
    }

    return forEachChunk(n, progress, [&](size_t begin, size_t end) {
        appendRowRange(out.positions, cloud.positions, 3, begin, end);
        appendRowRange(out.rotations, cloud.rotations, 4, begin, end);
        appendRowRange(out.dc, cloud.colors, dcWidth, begin, end);
        appendRowRange(out.rest, cloud.sh, restWidth, begin, end);
        size_t j = 0;
        for (const auto& [name, values] : cloud.extraAttributes)
        {
            WorkingAttribute& attribute = out.extras[j++];
            appendRowRange(attribute.values, values, static_cast<size_t>(attribute.components), begin, end);
        }
        out.scales.resize(3 * end);
        out.opacities.resize(end);
        // the conversions per splat, on all cores: for a million splats a share of the run worth having
#pragma omp parallel for schedule(static) if (end - begin >= kMinParallelCopies)
        for (int64_t s = static_cast<int64_t>(begin); s < static_cast<int64_t>(end); ++s)
        {
            const size_t i = static_cast<size_t>(s);
            for (size_t k = 3 * i; k < 3 * i + 3; ++k)
                out.scales[k] =
                    std::max(std::exp(std::clamp(cloud.scales[k], -kLogScaleLimit, kLogScaleLimit)), kMinScale);
            float* q = out.rotations.data() + 4 * i;
            const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            const float inverse = 1.0f / std::max(length, kMinQuaternionLength);
            for (int c = 0; c < 4; ++c)
                q[c] *= inverse;
            out.opacities[i] = sigmoid(cloud.alphas[i]);
        }
    });
}

tes::SplatCloud WorkingCloud::toSplatCloud(const tes::SplatCloud& metadataSource) const
{
    tes::SplatCloud cloud;
    cloud.numPoints = count;
    cloud.positions = positions;

    cloud.rotations = rotations;
    cloud.scales.resize(scales.size());
    cloud.alphas.resize(opacities.size());
    const size_t n = opacities.size();
#pragma omp parallel for schedule(static) if (n >= kMinParallelCopies)
    for (int64_t s = 0; s < static_cast<int64_t>(n); ++s)
    {
        const size_t i = static_cast<size_t>(s);
        for (size_t k = 3 * i; k < 3 * i + 3; ++k)
            cloud.scales[k] = std::log(std::max(scales[k], kMinScale));
        const float b = std::clamp(opacities[i], kMinOpacity, kMaxOpacity);
        cloud.alphas[i] = std::log(b / (1.0f - b));
    }

    cloud.colors = dc;
    cloud.sh = rest;
    for (const WorkingAttribute& attribute : extras)
        cloud.extraAttributes[attribute.name] = attribute.values;
    cloud.antialiased = metadataSource.antialiased;
    cloud.sourceFormat = metadataSource.sourceFormat;

    const int32_t degree = shDegreeFromCoefficientCount(restPerChannel);
    cloud.shDegree = restPerChannel > 0 && degree > 0 ? degree : 0;
    return cloud;
}

void WorkingCloud::copySplat(size_t a, WorkingCloud& destination, size_t b) const
{
    copyRow(positions, a, destination.positions, b, 3);
    copyRow(scales, a, destination.scales, b, 3);
    copyRow(rotations, a, destination.rotations, b, 4);
    destination.opacities[b] = opacities[a];
    if (!dc.empty())
        copyRow(dc, a, destination.dc, b, 3);
    const size_t restFloats = 3 * static_cast<size_t>(std::max(restPerChannel, 0));
    if (restFloats > 0 && !rest.empty())
        copyRow(rest, a, destination.rest, b, restFloats);
    for (size_t j = 0; j < extras.size(); ++j)
    {
        const size_t width = static_cast<size_t>(std::max(extras[j].components, 0));
        if (width > 0)
            copyRow(extras[j].values, a, destination.extras[j].values, b, width);
    }
}

void WorkingCloud::resizeLike(WorkingCloud& destination, int32_t n, size_t restFloats, bool hasDc, bool hasRest,
                              const std::vector<WorkingAttribute>& templateAttributes)
{
    const size_t count = static_cast<size_t>(std::max(n, 0));
    destination.count = static_cast<int32_t>(count);
    destination.positions.resize(3 * count);
    destination.scales.resize(3 * count);
    destination.rotations.resize(4 * count);
    destination.opacities.resize(count);
    if (hasDc)
        destination.dc.resize(3 * count);
    else
        destination.dc.clear();
    if (hasRest && restFloats > 0)
        destination.rest.resize(count * restFloats);
    else
        destination.rest.clear();

    destination.extras.resize(templateAttributes.size());
    for (size_t j = 0; j < templateAttributes.size(); ++j)
    {
        WorkingAttribute& attribute = destination.extras[j];
        attribute.name = templateAttributes[j].name;
        attribute.components = templateAttributes[j].components;
        attribute.values.assign(count * static_cast<size_t>(std::max(attribute.components, 0)), 0.0f);
    }
}

WorkingCloud gatherSplats(const WorkingCloud& source, std::span<const uint32_t> rows, ProgressReporter* progress)
{
    WorkingCloud result;
    const size_t n = rows.size();
    const size_t restFloats = source.rest.empty() ? 0 : 3 * static_cast<size_t>(std::max(source.restPerChannel, 0));
    reserveRows(result, n, restFloats, !source.dc.empty(), source.extras);
    result.restPerChannel = source.restPerChannel;
    forEachChunk(n, progress, [&](size_t begin, size_t end) {
        growRows(result, end, restFloats, !source.dc.empty());
#pragma omp parallel for schedule(static) if (end - begin >= kMinParallelCopies)
        for (int64_t j = static_cast<int64_t>(begin); j < static_cast<int64_t>(end); ++j)
            source.copySplat(rows[static_cast<size_t>(j)], result, static_cast<size_t>(j));
    });
    return result;
}

int32_t truncatedRestPerChannel(int32_t restPerChannel, int32_t targetDegree)
{
    const int32_t degree = shDegreeFromCoefficientCount(restPerChannel);
    if (targetDegree < 0 || restPerChannel < 1 || degree < 0 || targetDegree >= degree)
        return restPerChannel;
    return (targetDegree + 1) * (targetDegree + 1) - 1;
}

float opacityFromLogit(float alpha)
{
    return sigmoid(alpha);
}

WorkingCloud WorkingCloud::fromRows(const tes::SplatCloud& cloud, std::span<const uint32_t> rows,
                                    int32_t targetShDegree, ProgressReporter* progress)
{
    const size_t n = static_cast<size_t>(std::max(cloud.numPoints, 0));
    assert(cloud.positions.size() == 3 * n && cloud.scales.size() == 3 * n && cloud.rotations.size() == 4 * n &&
           cloud.alphas.size() == n && "cloud sizes are validated before conversion");
    const int32_t restPerChannel = static_cast<int32_t>(perSplat(cloud.sh.size(), n) / 3);
    const int32_t keptPerChannel = cloud.sh.empty() ? 0 : truncatedRestPerChannel(restPerChannel, targetShDegree);
    const size_t restFloats = 3 * static_cast<size_t>(restPerChannel);
    const size_t keptFloats = 3 * static_cast<size_t>(keptPerChannel);
    const bool hasDc = !cloud.colors.empty();

    std::vector<WorkingAttribute> layout;
    layout.reserve(cloud.extraAttributes.size());
    std::vector<const std::vector<float>*> extraSources;
    for (const auto& [name, values] : cloud.extraAttributes)
    {
        layout.push_back({name, static_cast<int32_t>(perSplat(values.size(), n)), {}});
        extraSources.push_back(&values);
    }
    WorkingCloud result;
    reserveRows(result, rows.size(), keptFloats, hasDc, layout);
    result.restPerChannel = keptFloats > 0 ? keptPerChannel : 0;

    forEachChunk(rows.size(), progress, [&](size_t begin, size_t end) {
        growRows(result, end, keptFloats, hasDc);
#pragma omp parallel for schedule(static) if (end - begin >= kMinParallelCopies)
        for (int64_t s = static_cast<int64_t>(begin); s < static_cast<int64_t>(end); ++s)
        {
            const size_t j = static_cast<size_t>(s);
            const size_t i = rows[j];
            std::copy_n(cloud.positions.begin() + static_cast<std::ptrdiff_t>(3 * i), 3,
                        result.positions.begin() + static_cast<std::ptrdiff_t>(3 * j));
            for (size_t k = 0; k < 3; ++k)
                result.scales[3 * j + k] = std::max(
                    std::exp(std::clamp(cloud.scales[3 * i + k], -kLogScaleLimit, kLogScaleLimit)), kMinScale);
            const float* q = cloud.rotations.data() + 4 * i;
            const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            const float inverse = 1.0f / std::max(length, kMinQuaternionLength);
            for (size_t c = 0; c < 4; ++c)
                result.rotations[4 * j + c] = q[c] * inverse;
            result.opacities[j] = sigmoid(cloud.alphas[i]);
            if (hasDc)
                std::copy_n(cloud.colors.begin() + static_cast<std::ptrdiff_t>(3 * i), 3,
                            result.dc.begin() + static_cast<std::ptrdiff_t>(3 * j));
            if (keptFloats > 0)
                std::copy_n(cloud.sh.begin() + static_cast<std::ptrdiff_t>(restFloats * i), keptFloats,
                            result.rest.begin() + static_cast<std::ptrdiff_t>(keptFloats * j));
            for (size_t e = 0; e < layout.size(); ++e)
            {
                const size_t width = static_cast<size_t>(std::max(layout[e].components, 0));
                std::copy_n(extraSources[e]->begin() + static_cast<std::ptrdiff_t>(width * i), width,
                            result.extras[e].values.begin() + static_cast<std::ptrdiff_t>(width * j));
            }
        }
    });
    return result;
}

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
    std::vector<float> kept(n * newFloats);
    const bool complete = forEachChunk(n, progress, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            std::copy_n(cloud.rest.begin() + static_cast<std::ptrdiff_t>(i * oldFloats), newFloats,
                        kept.begin() + static_cast<std::ptrdiff_t>(i * newFloats));
    });
    if (!complete)
        return false;
    cloud.rest = std::move(kept);
    cloud.restPerChannel = static_cast<int32_t>(newPerChannel);
    return true;
}

int32_t shDegreeFromCoefficientCount(int32_t coefficientsPerChannel)
{
    if (coefficientsPerChannel <= 0)
        return 0;
    const int64_t m1 = static_cast<int64_t>(coefficientsPerChannel) + 1;
    const int64_t d = static_cast<int64_t>(std::sqrt(static_cast<double>(m1)) + 0.5);
    return d * d == m1 ? static_cast<int32_t>(d - 1) : -1;
}

std::vector<uint8_t> findMergeableSplats(const WorkingCloud& cloud)
{
    const size_t n = static_cast<size_t>(std::max(cloud.count, 0));
    const size_t restFloats = cloud.rest.empty() ? 0 : 3 * static_cast<size_t>(std::max(cloud.restPerChannel, 0));
    std::vector<uint8_t> mergeable(n, 1);
    size_t rejected = 0;

#pragma omp parallel for schedule(static) reduction(+ : rejected) if (n >= kMinParallelCopies)
    for (int64_t s = 0; s < static_cast<int64_t>(n); ++s)
    {
        const size_t i = static_cast<size_t>(s);
        bool ok = allFinite(cloud.positions.data() + 3 * i, 3) && allFinite(cloud.scales.data() + 3 * i, 3) &&
                  allFinite(cloud.rotations.data() + 4 * i, 4) && std::isfinite(cloud.opacities[i]);
        if (ok && !cloud.dc.empty())
            ok = allFinite(cloud.dc.data() + 3 * i, 3);
        if (ok && restFloats > 0)
            ok = allFinite(cloud.rest.data() + restFloats * i, restFloats);
        for (const WorkingAttribute& attribute : cloud.extras)
        {
            const size_t width = static_cast<size_t>(std::max(attribute.components, 0));
            if (ok && width > 0)
                ok = allFinite(attribute.values.data() + width * i, width);
        }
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
