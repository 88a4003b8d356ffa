#include "formats/sog_coding.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numeric>

#include "formats/byte_io.h"

namespace tes
{

namespace
{

constexpr uint32_t kMortonAxisMax = 2097151; // 2^21 - 1
constexpr int kScalarPasses = 10;
constexpr float kNoDistance = 1e30f; // nearest-centroid searches start from this distance
// Searches over fewer values than this run on the calling thread.
constexpr size_t kParallelMinValues = size_t(1) << 16;

// Spreads the low 21 bits of v three bits apart (bit b goes to bit 3b).
uint64_t spreadBits3(uint64_t v)
{
    v &= 0x1FFFFF;
    v = (v | (v << 32)) & 0x1F00000000FFFFull;
    v = (v | (v << 16)) & 0x1F0000FF0000FFull;
    v = (v | (v << 8)) & 0x100F00F00F00F00Full;
    v = (v | (v << 4)) & 0x10C30C30C30C30C3ull;
    v = (v | (v << 2)) & 0x1249249249249249ull;
    return v;
}

uint32_t quantiseAxis(float value, float lo, float scale)
{
    // Truncation toward zero as a 64-bit integer; out-of-range low 32 bits clamp to the axis maximum.
    const int64_t q = saturatingCast<int64_t>((value - lo) * scale);
    const uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(q));
    return low > kMortonAxisMax ? kMortonAxisMax : low;
}

// The nearest centroid of v by |v - c|, first index on ties, label 0 when no distance is below
// kNoDistance (a NaN value included): the reference search, used when the centroids hold a NaN.
uint8_t nearestLinear(float v, std::span<const float> centroids)
{
    float best = kNoDistance;
    uint8_t label = 0;
    for (size_t j = 0; j < centroids.size(); ++j)
    {
        const float d = std::fabs(v - centroids[j]);
        if (d < best)
        {
            best = d;
            label = static_cast<uint8_t>(j);
        }
    }
    return label;
}

// The same answer from the distinct centroid values, ascending, each with the lowest index that holds
// it (`sorted`, see distinctCentroids). Rounded distances are monotone on each side of v, so the values
// at the minimal distance form one run around v's insertion point; the lowest index of that run is the
// linear search's answer. Equal centroids are one entry, so the run holds only distinct values whose
// rounded distances tie, and a codebook of 256 equal centroids costs one step, not 256.
uint8_t nearestSorted(float v, std::span<const std::pair<float, uint8_t>> sorted)
{
    if (std::isnan(v))
        return 0;
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), v,
                                     [](const std::pair<float, uint8_t>& entry, float x) { return entry.first < x; });
    const size_t right = static_cast<size_t>(it - sorted.begin()); // first value >= v
    float best = std::numeric_limits<float>::infinity();
    if (right < sorted.size())
        best = std::fabs(v - sorted[right].first);
    if (right > 0)
        best = std::min(best, std::fabs(v - sorted[right - 1].first));
    if (!(best < kNoDistance))
        return 0;

    uint8_t label = 0xFF;
    bool found = false;
    for (size_t j = right; j < sorted.size() && std::fabs(v - sorted[j].first) == best; ++j)
    {
        label = found ? std::min(label, sorted[j].second) : sorted[j].second;
        found = true;
    }
    for (size_t j = right; j > 0 && std::fabs(v - sorted[j - 1].first) == best; --j)
    {
        label = found ? std::min(label, sorted[j - 1].second) : sorted[j - 1].second;
        found = true;
    }
    return label;
}

// Sorts (value, index) pairs and keeps the first of each run of equal values: the lowest index holding
// each distinct value (-0 and +0 are one value, as they are for the distance). Returns the count kept.
size_t distinctCentroids(std::span<std::pair<float, uint8_t>> pairs)
{
    std::sort(pairs.begin(), pairs.end());
    size_t kept = 0;
    for (size_t j = 0; j < pairs.size(); ++j)
        if (kept == 0 || pairs[j].first != pairs[kept - 1].first)
            pairs[kept++] = pairs[j];
    return kept;
}

} // namespace

std::vector<uint32_t> mortonOrder(std::span<const float> positions, int32_t numPoints)
{
    if (numPoints <= 0)
        return {};
    const size_t n = static_cast<size_t>(numPoints);
    assert(positions.size() >= n * 3);

    // bounding box; NaN coordinates fail both comparisons and change nothing
    float lo[3] = {1e30f, 1e30f, 1e30f};
    float hi[3] = {-1e30f, -1e30f, -1e30f};
    for (size_t i = 0; i < n; ++i)
        for (size_t a = 0; a < 3; ++a)
        {
            const float v = positions[i * 3 + a];
            if (v < lo[a])
                lo[a] = v;
            if (v > hi[a])
                hi[a] = v;
        }
    float scale[3];
    for (size_t a = 0; a < 3; ++a)
    {
        const float extent = hi[a] - lo[a];
        scale[a] = extent > 1e-8f ? static_cast<float>(kMortonAxisMax) / extent : 0.0f;
    }

    // codes, then one sort of (code, index) pairs: equal codes stay in index order
    std::vector<std::pair<uint64_t, uint32_t>> keyed(n);
    for (size_t i = 0; i < n; ++i)
    {
        uint64_t code = 0;
        for (size_t a = 0; a < 3; ++a)
            code |= spreadBits3(quantiseAxis(positions[i * 3 + a], lo[a], scale[a])) << a;
        keyed[i] = {code, static_cast<uint32_t>(i)};
    }
    std::sort(keyed.begin(), keyed.end());

    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = keyed[i].second;
    return order;
}

float logTransform(float x)
{
    return x >= 0.0f ? std::log(x + 1.0f) : -std::log(std::fabs(x) + 1.0f);
}

float inverseLogTransform(float x)
{
    const float magnitude = std::exp(std::fabs(x)) - 1.0f;
    return x < 0.0f ? -magnitude : magnitude;
}

std::vector<float> kmeansScalar(std::span<const float> values, int32_t k, std::vector<uint8_t>& labels)
{
    assert(k >= 1 && k <= 256 && "labels are bytes");
    std::vector<float> centroids(static_cast<size_t>(k), 0.0f);
    if (values.empty())
    {
        labels.clear();
        return centroids;
    }

    // evenly spaced seeds over the value range
    float lo = values[0];
    float hi = values[0];
    for (float v : values)
    {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    for (int32_t j = 0; j < k; ++j)
        centroids[size_t(j)] = k >= 2 ? static_cast<float>(j) / static_cast<float>(k - 1) * (hi - lo) + lo : lo;

    labels.resize(values.size());
    std::vector<float> sums(centroids.size());
    std::vector<uint32_t> counts(centroids.size());
    std::vector<std::pair<float, uint8_t>> sorted(centroids.size());
    for (int pass = 0; pass < kScalarPasses; ++pass)
    {
        std::fill(sums.begin(), sums.end(), 0.0f);
        std::fill(counts.begin(), counts.end(), 0u);

        // assignment: a binary search over the sorted centroids unless one of them is NaN
        bool anyNan = false;
        for (size_t j = 0; j < centroids.size(); ++j)
        {
            sorted[j] = {centroids[j], static_cast<uint8_t>(j)};
            anyNan = anyNan || std::isnan(centroids[j]);
        }
        const std::span<const std::pair<float, uint8_t>> distinct(sorted.data(),
                                                                  anyNan ? 0 : distinctCentroids(sorted));
        // the searches on all cores; the sums serially in value order, so they do not depend on them
#pragma omp parallel for schedule(static) if (values.size() >= kParallelMinValues)
        for (int64_t s = 0; s < static_cast<int64_t>(values.size()); ++s)
        {
            const size_t i = static_cast<size_t>(s);
            labels[i] = anyNan ? nearestLinear(values[i], centroids) : nearestSorted(values[i], distinct);
        }
        for (size_t i = 0; i < values.size(); ++i)
        {
            sums[labels[i]] += values[i];
            ++counts[labels[i]];
        }

        // update; an empty centroid keeps its value
        for (size_t j = 0; j < centroids.size(); ++j)
            if (counts[j] > 0)
                centroids[j] = sums[j] / static_cast<float>(counts[j]);
    }
    return centroids;
}

void sortCodebook(std::vector<float>& codebook, std::vector<uint8_t>& labels)
{
    assert(codebook.size() <= 256);
    std::vector<uint8_t> order(codebook.size());
    std::iota(order.begin(), order.end(), uint8_t(0));
    // NaN entries sort last, so the comparison stays a strict weak order
    auto before = [&codebook](uint8_t a, uint8_t b)
    { return codebook[a] < codebook[b] || (!std::isnan(codebook[a]) && std::isnan(codebook[b])); };
    std::stable_sort(order.begin(), order.end(), before);

    std::vector<float> sorted(codebook.size());
    uint8_t newIndex[256] = {};
    for (size_t i = 0; i < order.size(); ++i)
    {
        sorted[i] = codebook[order[i]];
        newIndex[order[i]] = static_cast<uint8_t>(i);
    }
    codebook = std::move(sorted);
    for (uint8_t& label : labels)
        label = newIndex[label];
}

std::vector<float> buildScalarCodebook(std::span<const float> values, int32_t k, std::vector<uint8_t>& labels)
{
    std::vector<float> codebook = kmeansScalar(values, k, labels);
    sortCodebook(codebook, labels);
    return codebook;
}

std::array<uint8_t, 4> packQuaternionSmallestThree(float w, float x, float y, float z)
{
    // Trained rotations are rarely unit length, and the smallest three only lie within 1/sqrt(2) of
    // zero for a unit quaternion; the norm is taken in double so tiny or huge components survive.
    const double norm = std::sqrt(double(w) * w + double(x) * x + double(y) * y + double(z) * z);
    float q[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    if (norm > 0.0 && std::isfinite(norm))
    {
        q[0] = static_cast<float>(w / norm);
        q[1] = static_cast<float>(x / norm);
        q[2] = static_cast<float>(y / norm);
        q[3] = static_cast<float>(z / norm);
    }

    // the largest magnitude; a later component wins only when strictly larger
    int largest = 0;
    for (int i = 1; i < 4; ++i)
        if (std::fabs(q[i]) > std::fabs(q[largest]))
            largest = i;
    if (q[largest] < 0.0f) // q and -q are the same rotation
        for (float& v : q)
            v = -v;

    std::array<uint8_t, 4> texel{};
    int channel = 0;
    for (int i = 0; i < 4; ++i)
    {
        if (i == largest)
            continue;
        const float t = std::clamp((q[i] / 0.70710677f + 1.0f) * 0.5f, 0.0f, 1.0f);
        texel[size_t(channel++)] = static_cast<uint8_t>(std::round(t * 255.0f));
    }
    texel[3] = static_cast<uint8_t>(252 + largest);
    return texel;
}

std::array<float, 4> unpackQuaternionSmallestThree(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    if (a < 252)
        return {1.0f, 0.0f, 0.0f, 0.0f};
    const float sqrt2 = std::sqrt(2.0f);
    const float c[3] = {(static_cast<float>(r) / 255.0f - 0.5f) * sqrt2,
                        (static_cast<float>(g) / 255.0f - 0.5f) * sqrt2,
                        (static_cast<float>(b) / 255.0f - 0.5f) * sqrt2};
    const float m = std::sqrt(std::max(0.0f, 1.0f - (c[0] * c[0] + c[1] * c[1] + c[2] * c[2])));
    const int largest = a - 252;
    std::array<float, 4> q{};
    int source = 0;
    for (int i = 0; i < 4; ++i)
        q[size_t(i)] = i == largest ? m : c[source++];
    return q;
}

} // namespace tes
