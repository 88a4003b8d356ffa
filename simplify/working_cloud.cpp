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
        for (size_t i = 3 * begin; i < 3 * end; ++i)
            out.scales.push_back(
                std::max(std::exp(std::clamp(cloud.scales[i], -kLogScaleLimit, kLogScaleLimit)), kMinScale));
        appendRowRange(out.rotations, cloud.rotations, 4, begin, end);
        for (size_t i = begin; i < end; ++i)
        {
            float* q = out.rotations.data() + 4 * i;
            const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            const float inverse = 1.0f / std::max(length, kMinQuaternionLength);
            for (int c = 0; c < 4; ++c)
                q[c] *= inverse;
        }
        for (size_t i = begin; i < end; ++i)
            out.opacities.push_back(sigmoid(cloud.alphas[i]));
        appendRowRange(out.dc, cloud.colors, dcWidth, begin, end);
        appendRowRange(out.rest, cloud.sh, restWidth, begin, end);
        size_t j = 0;
        for (const auto& [name, values] : cloud.extraAttributes)
        {
            WorkingAttribute& attribute = out.extras[j++];
            appendRowRange(attribute.values, values, static_cast<size_t>(attribute.components), begin, end);
        }
    });
}

tes::SplatCloud WorkingCloud::toSplatCloud(const tes::SplatCloud& metadataSource) const
{
    tes::SplatCloud cloud;
    cloud.numPoints = count;
    cloud.positions = positions;

    cloud.scales.resize(scales.size());
    for (size_t i = 0; i < scales.size(); ++i)
        cloud.scales[i] = std::log(std::max(scales[i], kMinScale));

    cloud.rotations = rotations;

    cloud.alphas.resize(opacities.size());
    for (size_t i = 0; i < opacities.size(); ++i)
    {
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
    result.count = static_cast<int32_t>(n);
    result.restPerChannel = source.restPerChannel;
    // Reserved, not sized, as in convertToWorkingCloud: each chunk grows the arrays by its rows.
    result.positions.reserve(3 * n);
    result.scales.reserve(3 * n);
    result.rotations.reserve(4 * n);
    result.opacities.reserve(n);
    result.dc.reserve(source.dc.empty() ? 0 : 3 * n);
    result.rest.reserve(restFloats * n);
    for (const WorkingAttribute& attribute : source.extras)
    {
        result.extras.push_back({attribute.name, attribute.components, {}});
        result.extras.back().values.reserve(static_cast<size_t>(std::max(attribute.components, 0)) * n);
    }

    forEachChunk(n, progress, [&](size_t begin, size_t end) {
        // grow within the reserved capacity: only this chunk's rows are touched
        result.positions.resize(3 * end);
        result.scales.resize(3 * end);
        result.rotations.resize(4 * end);
        result.opacities.resize(end);
        if (!source.dc.empty())
            result.dc.resize(3 * end);
        result.rest.resize(restFloats * end);
        for (WorkingAttribute& attribute : result.extras)
            attribute.values.resize(static_cast<size_t>(std::max(attribute.components, 0)) * end);
        for (size_t j = begin; j < end; ++j)
            source.copySplat(rows[j], result, j);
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
