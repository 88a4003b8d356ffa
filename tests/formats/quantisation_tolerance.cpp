#include "tests/formats/quantisation_tolerance.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "formats/sog_coding.h"

namespace vexa::test
{

namespace
{

constexpr float kSqrt2 = 1.41421356f;
constexpr float kHalfSqrt2 = 0.70710678f;
constexpr float kFloatRounding = 16.0f * FLT_EPSILON;

// compressed.ply: positions 11/10/11 bits and log scales 11/10/11 bits over each chunk's range
// (scale ranges clamped to +-20), colours 8 bits over the chunk's colour range, opacity 8 bits
// rounded (half a step of 1/255), rotation components 10 bits over [-sqrt2/2, sqrt2/2] rounded (half
// a step is sqrt2/2046; the rebuilt largest component adds up to three such errors, plus 1% for the
// second-order term), SH bytes over [-4, 4) decoded at their bin centres (half of 8/256).
constexpr QuantisationRule kCompressedPly = {
    .key = "compressed.ply",
    .chunkSplats = 256,
    .positionSteps = {2047, 1023, 2047},
    .scaleSteps = {2047, 1023, 2047},
    .scaleClamp = 20.0f,
    .colorSteps = 255,
    .opacityError = 0.5f / 255.0f,
    .rotationError = 3.0f * kSqrt2 / 2046.0f * 1.01f,
    .rotationSignKept = false,
    .shBand1Error = 4.0f / 256.0f,
    .shRestError = 4.0f / 256.0f,
    .decoderRounding = kFloatRounding,
};

// splat: positions are floats; scales are stored linear, so only float rounding of exp and log
// remains (about four units of 2^-23 per (1 + |log scale|)); colours and opacity are truncated to whole
// bytes (one full step: 1/255 of opacity, 1/(255 * kShC0) of a coefficient within +-0.5/kShC0);
// rotation bytes round to 1/128 steps, so each component is off by at most 1/256 and the length by at
// most 1/128, and renormalising leaves (1/256 + 1/128) / (1 - 1/128) = 3/254 (components above 0.996,
// which clamp at byte 255, could reach 2/127; the seeded clouds have none). No SH is stored.
constexpr QuantisationRule kSplat = {
    .key = "splat",
    .scaleError = 4.0f * FLT_EPSILON,
    .scaleErrorPerLog = 4.0f * FLT_EPSILON,
    .colorError = 1.0f / (255.0f * tes::kShC0),
    .colorClamp = 0.5f / tes::kShC0,
    .opacityError = 1.0f / 255.0f,
    .rotationError = 3.0f / 254.0f,
    .keepsSh = false,
    .decoderRounding = kFloatRounding,
};

// ksplat (mode 0, what the writer stores): float positions and SH, exact; linear float scales (exp
// then ln: 2e-5 over the seeded log range); rotations normalised before they are stored as floats
// (2e-6), so the sign is kept; colour and opacity bytes truncated (one full step, 1/(255 * kShC0) and
// 1/255) with coefficients beyond +-0.5/kShC0 stored as the limit.
constexpr QuantisationRule kKsplat = {
    .key = "ksplat",
    .scaleError = 2e-5f,
    .colorError = 1.0f / (255.0f * tes::kShC0) + 1e-5f,
    .colorClamp = 0.5f / tes::kShC0,
    .opacityError = 1.0f / 255.0f + 2e-6f,
    .rotationError = 2e-6f,
};

// spz: positions in 1/4096 steps, log scales in 1/16 steps, rotations with three components in
// steps of sqrt(1/2)/511 (the fourth is recomputed from them: at least 0.5, so its error is at most
// 3 x sqrt(1/2) / 0.5 times theirs; its sign is made positive), opacity and colour bytes rounded
// (colour step 1/38.25, range +-0.5/0.15), SH bytes of step 1/128 snapped to buckets of 8 (band 1)
// and 16 (higher bands).
constexpr float kSpzRotationHalfStep = kHalfSqrt2 / 511.0f * 0.5f;
constexpr QuantisationRule kSpz = {
    .key = "spz",
    .positionError = 0.5f / 4096.0f + 1e-6f,
    .scaleError = 0.5f / 16.0f + 1e-5f,
    .colorError = 0.5f / 38.25f + 1e-5f,
    .colorClamp = 0.5f / 0.15f,
    .opacityError = 0.5f / 255.0f + 2e-6f,
    .rotationError = kSpzRotationHalfStep * 3.0f * kHalfSqrt2 / 0.5f + 1e-5f,
    .rotationSignKept = false,
    .shBand1Error = (4.0f + 0.5f) / 128.0f + 1e-6f,
    .shRestError = (8.0f + 0.5f) / 128.0f + 1e-6f,
};

// sog, for clouds of at most 1024 splats: splats come back in the writer's Morton order. Positions are
// 16-bit levels of ln(|x| + 1) (with x's sign) over the cloud's range per axis, truncated, so off by up
// to one level (half a step of 32767.5 levels) in that space. Scales, colours and the SH palette's
// values go through 256-entry codebooks fitted by Lloyd's passes from evenly spaced seeds over all of
// their values: evenly spaced entries would be off by half of range/255; the passes thin the entries out
// where values are sparse, and over the seeded clouds no value ends further than one spacing
// (range/255, half a step of 127.5 levels) from its entry. Up to 1024 splats the SH palette holds every
// splat's own vector, so its codebook is the only loss. Opacity is limited to 1/255..254/255 and rounded
// to a byte (half of 1/255). Rotations keep their three smaller components as bytes over
// [-sqrt(1/2), sqrt(1/2)] rounded (half a step e = sqrt(1/2)/255); the largest, m >= 1/2, is rebuilt
// from them, off by at most e * sqrt(3 (1 - m^2)) / m <= 3e, plus 2% for the second-order terms; its
// sign is made positive.
constexpr float kSogPositionSteps = 65535.0f / 2.0f;
constexpr QuantisationRule kSog = {
    .key = "sog",
    .mortonOrdered = true,
    .maxSplats = 1024,
    .logPositions = true,
    .positionSteps = {kSogPositionSteps, kSogPositionSteps, kSogPositionSteps},
    .codebookSteps = 127.5f,
    .opacityError = 0.5f / 255.0f,
    .opacityClamp = 1.0f / 255.0f,
    .rotationError = 3.0f * kHalfSqrt2 / 255.0f * 1.02f,
    .rotationSignKept = false,
    .decoderRounding = kFloatRounding,
};

const QuantisationRule* const kRules[] = {&kCompressedPly, &kSplat, &kKsplat, &kSpz, &kSog};

constexpr size_t kFailuresPerAttribute = 10;

// The row's error with the decoder's rounding added; an exact field stays exact.
float withRounding(const QuantisationRule& rule, float error, float expected)
{
    return error > 0.0f ? error + rule.decoderRounding * (1.0f + std::abs(expected)) : 0.0f;
}

// Half a step of `steps` levels over [lo, hi]; ranges below 1e-5 store everything as lo.
float rangeError(float lo, float hi, float steps)
{
    const float range = hi - lo;
    return range < 0.00001f ? range : range / (2.0f * steps);
}

struct ChunkRange
{
    float lo[3];
    float hi[3];
};

// Per chunk, the range of the (already limited) 3-vector values.
std::vector<ChunkRange> chunkRanges(const std::vector<float>& values, size_t n, size_t chunkSplats)
{
    std::vector<ChunkRange> ranges((n + chunkSplats - 1) / chunkSplats);
    for (size_t c = 0; c < ranges.size(); ++c)
        for (size_t a = 0; a < 3; ++a)
        {
            ranges[c].lo[a] = values[c * chunkSplats * 3 + a];
            ranges[c].hi[a] = ranges[c].lo[a];
            for (size_t i = c * chunkSplats; i < std::min(n, (c + 1) * chunkSplats); ++i)
            {
                ranges[c].lo[a] = std::min(ranges[c].lo[a], values[i * 3 + a]);
                ranges[c].hi[a] = std::max(ranges[c].hi[a], values[i * 3 + a]);
            }
        }
    return ranges;
}

std::vector<float> limited(std::vector<float> values, float limit)
{
    if (limit > 0.0f)
        for (float& v : values)
            v = std::clamp(v, -limit, limit);
    return values;
}

// How a 3-vector attribute may differ: per-chunk range steps, or a fixed error plus a share of |value|.
struct VectorTolerance
{
    const float* steps; // 3 entries; steps[0] == 0: fixed error
    float error;
    float errorPerUnit;
};

void expectVectors(const char* name, const QuantisationRule& rule, const std::vector<float>& expected,
                   const std::vector<float>& actual, const VectorTolerance& allowed)
{
    const size_t n = expected.size() / 3;
    const bool ranged = n > 0 && allowed.steps[0] > 0;
    const size_t chunkSplats = rule.chunkSplats > 0 ? rule.chunkSplats : n;
    const std::vector<ChunkRange> ranges = ranged ? chunkRanges(expected, n, chunkSplats) : std::vector<ChunkRange>();
    size_t failures = 0;
    for (size_t i = 0; i < n && failures < kFailuresPerAttribute; ++i)
        for (size_t a = 0; a < 3; ++a)
        {
            const float want = expected[i * 3 + a];
            float error = allowed.error + allowed.errorPerUnit * std::abs(want);
            if (ranged)
            {
                const ChunkRange& range = ranges[i / chunkSplats];
                error = rangeError(range.lo[a], range.hi[a], allowed.steps[a]);
            }
            const float tolerance = withRounding(rule, error, want);
            if (!(std::abs(actual[i * 3 + a] - want) <= tolerance))
            {
                ADD_FAILURE() << rule.key << " " << name << "[" << i << "][" << a << "] is " << actual[i * 3 + a]
                              << ", expect " << want << " +- " << tolerance;
                ++failures;
            }
        }
}

double opacityOf(float alpha)
{
    return 1.0 / (1.0 + std::exp(-static_cast<double>(alpha)));
}

void expectOpacities(const QuantisationRule& rule, const std::vector<float>& original, const std::vector<float>& actual)
{
    size_t failures = 0;
    for (size_t i = 0; i < original.size() && failures < kFailuresPerAttribute; ++i)
    {
        double want = opacityOf(original[i]);
        if (rule.opacityClamp > 0.0f)
            want = std::clamp(want, double(rule.opacityClamp), 1.0 - double(rule.opacityClamp));
        const double got = opacityOf(actual[i]);
        const double tolerance = withRounding(rule, rule.opacityError, static_cast<float>(want));
        if (!(std::abs(got - want) <= tolerance))
        {
            ADD_FAILURE() << rule.key << " opacity[" << i << "] is " << got << ", expect " << want << " +- "
                          << tolerance;
            ++failures;
        }
    }
}

// Compares with the original made unit length; without rotationSignKept, -q counts as q.
void expectRotations(const QuantisationRule& rule, const std::vector<float>& original, const std::vector<float>& actual)
{
    size_t failures = 0;
    for (size_t i = 0; i < original.size() / 4 && failures < kFailuresPerAttribute; ++i)
    {
        const float* q = original.data() + i * 4;
        const float* r = actual.data() + i * 4;
        double lengthSquared = 0.0;
        double dot = 0.0;
        for (size_t k = 0; k < 4; ++k)
        {
            lengthSquared += static_cast<double>(q[k]) * q[k];
            dot += static_cast<double>(q[k]) * r[k];
        }
        const double sign = !rule.rotationSignKept && dot < 0.0 ? -1.0 : 1.0;
        const double length = std::sqrt(lengthSquared);
        for (size_t k = 0; k < 4; ++k)
        {
            const double want = sign * q[k] / length;
            const double tolerance = withRounding(rule, rule.rotationError, static_cast<float>(want));
            if (!(std::abs(r[k] - want) <= tolerance))
            {
                ADD_FAILURE() << rule.key << " rotations[" << i << "][" << k << "] is " << r[k] << ", expect " << want
                              << " +- " << tolerance;
                ++failures;
            }
        }
    }
}

// Half a step of `steps` levels over the range of all the values: the error of one shared codebook.
float codebookError(const std::vector<float>& values, float steps)
{
    if (values.empty())
        return 0.0f;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return rangeError(*lo, *hi, steps);
}

// Coefficient-major arrays: band 1 is coefficients 0..2 of each splat, the rest follow.
void expectSh(const QuantisationRule& rule, const std::vector<float>& original, const std::vector<float>& actual,
              size_t restPerChannel)
{
    const float codebook = rule.codebookSteps > 0.0f ? codebookError(original, rule.codebookSteps) : 0.0f;
    size_t failures = 0;
    for (size_t v = 0; v < original.size() && failures < kFailuresPerAttribute; ++v)
    {
        const size_t coefficient = (v / 3) % restPerChannel;
        float error = coefficient < 3 ? rule.shBand1Error : rule.shRestError;
        if (rule.codebookSteps > 0.0f)
            error = codebook;
        const float tolerance = withRounding(rule, error, original[v]);
        if (!(std::abs(actual[v] - original[v]) <= tolerance))
        {
            ADD_FAILURE() << rule.key << " sh[" << v << "] is " << actual[v] << ", expect " << original[v] << " +- "
                          << tolerance;
            ++failures;
        }
    }
}

// The values of `width` per splat, splat i taken from splat order[i].
std::vector<float> reordered(const std::vector<float>& values, const std::vector<uint32_t>& order, size_t width)
{
    std::vector<float> out(values.size());
    for (size_t i = 0; i < order.size(); ++i)
        std::copy_n(values.begin() + std::ptrdiff_t(size_t(order[i]) * width), width,
                    out.begin() + std::ptrdiff_t(i * width));
    return out;
}

// The cloud's splats in the order a Morton-ordering writer stores them.
tes::SplatCloud inMortonOrder(const tes::SplatCloud& cloud)
{
    const std::vector<uint32_t> order = tes::mortonOrder(cloud.positions, cloud.numPoints);
    tes::SplatCloud out = cloud;
    out.positions = reordered(cloud.positions, order, 3);
    out.scales = reordered(cloud.scales, order, 3);
    out.rotations = reordered(cloud.rotations, order, 4);
    out.alphas = reordered(cloud.alphas, order, 1);
    out.colors = reordered(cloud.colors, order, 3);
    out.sh = reordered(cloud.sh, order, size_t(tes::shRestCount(cloud.shDegree)) * 3);
    return out;
}

std::vector<float> logTransformed(std::vector<float> values)
{
    for (float& v : values)
        v = tes::logTransform(v);
    return values;
}

} // namespace

const QuantisationRule* findQuantisationRule(std::string_view formatKey)
{
    for (const QuantisationRule* rule : kRules)
        if (rule->key == formatKey)
            return rule;
    return nullptr;
}

void expectWithinQuantisation(std::string_view formatKey, const tes::SplatCloud& original,
                              const tes::SplatCloud& decoded)
{
    const QuantisationRule* found = findQuantisationRule(formatKey);
    ASSERT_NE(found, nullptr) << "no quantisation rule for " << formatKey;
    const QuantisationRule& rule = *found;
    ASSERT_EQ(decoded.numPoints, original.numPoints) << rule.key;
    ASSERT_EQ(decoded.shDegree, rule.keepsSh ? original.shDegree : 0) << rule.key;
    ASSERT_EQ(tes::validateSplatCloud(decoded, true), "") << rule.key;
    ASSERT_EQ(tes::validateSplatCloud(original, false), "") << rule.key << " original";
    if (rule.maxSplats > 0)
    {
        ASSERT_LE(size_t(original.numPoints), rule.maxSplats) << rule.key << " row holds up to this many splats";
    }
    const tes::SplatCloud mortonCloud = rule.mortonOrdered ? inMortonOrder(original) : tes::SplatCloud();
    const tes::SplatCloud& expected = rule.mortonOrdered ? mortonCloud : original;

    if (rule.logPositions)
        expectVectors("log positions", rule, logTransformed(expected.positions), logTransformed(decoded.positions),
                      {rule.positionSteps, rule.positionError, 0.0f});
    else
        expectVectors("positions", rule, expected.positions, decoded.positions,
                      {rule.positionSteps, rule.positionError, 0.0f});

    // one codebook over all three axes of the cloud is a fixed error from the whole range
    const bool codebook = rule.codebookSteps > 0.0f;
    const float noSteps[3] = {0, 0, 0};
    const std::vector<float> scales = limited(expected.scales, rule.scaleClamp);
    expectVectors("scales", rule, scales, decoded.scales,
                  codebook ? VectorTolerance{noSteps, codebookError(scales, rule.codebookSteps), 0.0f}
                           : VectorTolerance{rule.scaleSteps, rule.scaleError, rule.scaleErrorPerLog});
    const std::vector<float> colors = limited(expected.colors, rule.colorClamp);
    const float colorSteps[3] = {rule.colorSteps, rule.colorSteps, rule.colorSteps};
    expectVectors("colors", rule, colors, decoded.colors,
                  codebook ? VectorTolerance{noSteps, codebookError(colors, rule.codebookSteps), 0.0f}
                           : VectorTolerance{colorSteps, rule.colorError, 0.0f});
    expectOpacities(rule, expected.alphas, decoded.alphas);
    expectRotations(rule, expected.rotations, decoded.rotations);

    if (!rule.keepsSh)
        return;
    ASSERT_EQ(decoded.sh.size(), expected.sh.size()) << rule.key;
    expectSh(rule, expected.sh, decoded.sh, static_cast<size_t>(tes::shRestCount(expected.shDegree)));
}

} // namespace vexa::test
