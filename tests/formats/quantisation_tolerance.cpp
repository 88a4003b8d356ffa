#include "tests/formats/quantisation_tolerance.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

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

const QuantisationRule* const kRules[] = {&kCompressedPly, &kSplat, &kKsplat, &kSpz};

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
    const bool ranged = rule.chunkSplats > 0 && allowed.steps[0] > 0;
    const std::vector<ChunkRange> ranges =
        ranged ? chunkRanges(expected, n, rule.chunkSplats) : std::vector<ChunkRange>();
    size_t failures = 0;
    for (size_t i = 0; i < n && failures < kFailuresPerAttribute; ++i)
        for (size_t a = 0; a < 3; ++a)
        {
            const float want = expected[i * 3 + a];
            float error = allowed.error + allowed.errorPerUnit * std::abs(want);
            if (ranged)
            {
                const ChunkRange& range = ranges[i / rule.chunkSplats];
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
        const double want = opacityOf(original[i]);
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

// Coefficient-major arrays: band 1 is coefficients 0..2 of each splat, the rest follow.
void expectSh(const QuantisationRule& rule, const std::vector<float>& original, const std::vector<float>& actual,
              size_t restPerChannel)
{
    size_t failures = 0;
    for (size_t v = 0; v < original.size() && failures < kFailuresPerAttribute; ++v)
    {
        const size_t coefficient = (v / 3) % restPerChannel;
        const float error = coefficient < 3 ? rule.shBand1Error : rule.shRestError;
        const float tolerance = withRounding(rule, error, original[v]);
        if (!(std::abs(actual[v] - original[v]) <= tolerance))
        {
            ADD_FAILURE() << rule.key << " sh[" << v << "] is " << actual[v] << ", expect " << original[v] << " +- "
                          << tolerance;
            ++failures;
        }
    }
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

    expectVectors("positions", rule, original.positions, decoded.positions,
                  {rule.positionSteps, rule.positionError, 0.0f});
    expectVectors("scales", rule, limited(original.scales, rule.scaleClamp), decoded.scales,
                  {rule.scaleSteps, rule.scaleError, rule.scaleErrorPerLog});
    const float colorSteps[3] = {rule.colorSteps, rule.colorSteps, rule.colorSteps};
    expectVectors("colors", rule, limited(original.colors, rule.colorClamp), decoded.colors,
                  {colorSteps, rule.colorError, 0.0f});
    expectOpacities(rule, original.alphas, decoded.alphas);
    expectRotations(rule, original.rotations, decoded.rotations);

    if (!rule.keepsSh)
        return;
    ASSERT_EQ(decoded.sh.size(), original.sh.size()) << rule.key;
    expectSh(rule, original.sh, decoded.sh, static_cast<size_t>(tes::shRestCount(original.shDegree)));
}

} // namespace vexa::test
