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

// compressed.ply: positions 11/10/11 bits and log scales 11/10/11 bits over each chunk's range
// (scale ranges clamped to +-20), colours 8 bits over the chunk's colour range, opacity 8 bits
// rounded (half a step of 1/255), rotation components 10 bits over [-sqrt2/2, sqrt2/2] rounded (half
// a step is sqrt2/2046; the rebuilt largest component adds up to three such errors, plus 1% for the
// second-order term), SH bytes over [-4, 4) decoded at their bin centres (half of 8/256).
// splat: positions are floats; scales are stored linear, so only float rounding of exp and log
// remains (about four units of 2^-23); colours and opacity are truncated to whole bytes (one full
// step: 1/255 of opacity, 1/(255 * kShC0) of a coefficient within +-0.5/kShC0); rotation bytes round
// to 1/128 steps, so each component is off by at most 1/256 and the length by at most 1/128, and
// renormalising leaves (1/256 + 1/128) / (1 - 1/128) = 3/254 (components above 0.996, which clamp
// at byte 255, could reach 2/127; the seeded clouds have none).
const QuantisationRule kRules[] = {
    {"compressed.ply", 256, {2047, 1023, 2047}, {2047, 1023, 2047}, 20.0f, 0.0f, 255, 0.0f, 0.0f, 0.5f / 255.0f,
     3.0f * kSqrt2 / 2046.0f * 1.01f, false, true, 4.0f / 256.0f},
    {"splat", 0, {0, 0, 0}, {0, 0, 0}, 0.0f, 4.0f * FLT_EPSILON, 0, 1.0f / (255.0f * tes::kShC0),
     0.5f / tes::kShC0, 1.0f / 255.0f, 3.0f / 254.0f, true, false, 0.0f},
};

// Rounding of the decoder's own single-precision arithmetic.
float floatSlack(float expected)
{
    return 16.0f * FLT_EPSILON * (1.0f + std::abs(expected));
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

// Checks a 3-vector attribute against either per-chunk range steps or a fixed error.
void expectVectors(const char* name, const QuantisationRule& rule, const std::vector<float>& expected,
                   const std::vector<float>& actual, const float (&steps)[3], float fixedError, bool relative)
{
    const size_t n = expected.size() / 3;
    const bool ranged = rule.chunkSplats > 0 && steps[0] > 0;
    const std::vector<ChunkRange> ranges =
        ranged ? chunkRanges(expected, n, rule.chunkSplats) : std::vector<ChunkRange>();
    size_t failures = 0;
    for (size_t i = 0; i < n && failures < 10; ++i)
        for (size_t a = 0; a < 3; ++a)
        {
            const float want = expected[i * 3 + a];
            float tolerance = relative ? fixedError * (1.0f + std::abs(want)) : fixedError;
            if (ranged)
            {
                const ChunkRange& range = ranges[i / rule.chunkSplats];
                tolerance = rangeError(range.lo[a], range.hi[a], steps[a]);
            }
            if (tolerance > 0.0f)
                tolerance += floatSlack(want); // attributes stored as floats must come back exact
            if (!(std::abs(actual[i * 3 + a] - want) <= tolerance))
            {
                ADD_FAILURE() << rule.key << " " << name << "[" << i << "][" << a << "] is " << actual[i * 3 + a]
                              << ", expect " << want << " +- " << tolerance;
                ++failures;
            }
        }
}

float opacityOf(float alpha)
{
    return 1.0f / (1.0f + std::exp(-alpha));
}

void expectRotations(const QuantisationRule& rule, const std::vector<float>& original, const std::vector<float>& actual)
{
    size_t failures = 0;
    for (size_t i = 0; i < original.size() / 4 && failures < 10; ++i)
    {
        const float* q = original.data() + i * 4;
        const float* r = actual.data() + i * 4;
        const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        const float dot = q[0] * r[0] + q[1] * r[1] + q[2] * r[2] + q[3] * r[3];
        const float sign = !rule.rotationSignKept && dot < 0.0f ? -1.0f : 1.0f;
        for (size_t k = 0; k < 4; ++k)
        {
            const float want = sign * q[k] / length;
            if (!(std::abs(r[k] - want) <= rule.rotationError + floatSlack(want)))
            {
                ADD_FAILURE() << rule.key << " rotations[" << i << "][" << k << "] is " << r[k] << ", expect " << want
                              << " +- " << rule.rotationError;
                ++failures;
            }
        }
    }
}

} // namespace

const QuantisationRule& quantisationRule(std::string_view key)
{
    for (const QuantisationRule& rule : kRules)
        if (rule.key == key)
            return rule;
    ADD_FAILURE() << "no quantisation rule for " << key;
    return kRules[0];
}

void expectWithinQuantisation(const QuantisationRule& rule, const tes::SplatCloud& original,
                              const tes::SplatCloud& decoded)
{
    ASSERT_EQ(decoded.numPoints, original.numPoints) << rule.key;
    ASSERT_EQ(decoded.shDegree, rule.keepsSh ? original.shDegree : 0) << rule.key;
    ASSERT_EQ(tes::validateSplatCloud(decoded, true), "") << rule.key;
    const size_t n = size_t(original.numPoints);

    expectVectors("positions", rule, original.positions, decoded.positions, rule.positionSteps, 0.0f, false);
    expectVectors("scales", rule, limited(original.scales, rule.scaleClamp), decoded.scales, rule.scaleSteps,
                  rule.scaleFloatError, true);
    const float colorSteps[3] = {rule.colorSteps, rule.colorSteps, rule.colorSteps};
    expectVectors("colors", rule, limited(original.colors, rule.colorClamp), decoded.colors, colorSteps,
                  rule.colorFixedError, false);

    size_t failures = 0;
    for (size_t i = 0; i < n && failures < 10; ++i)
    {
        const float want = opacityOf(original.alphas[i]);
        const float got = opacityOf(decoded.alphas[i]);
        if (!(std::abs(got - want) <= rule.opacityError + floatSlack(want)))
        {
            ADD_FAILURE() << rule.key << " opacity[" << i << "] is " << got << ", expect " << want;
            ++failures;
        }
    }
    expectRotations(rule, original.rotations, decoded.rotations);

    if (!rule.keepsSh)
        return;
    ASSERT_EQ(decoded.sh.size(), original.sh.size()) << rule.key;
    for (size_t k = 0; k < original.sh.size() && failures < 10; ++k)
        if (!(std::abs(decoded.sh[k] - original.sh[k]) <= rule.shError + floatSlack(original.sh[k])))
        {
            ADD_FAILURE() << rule.key << " sh[" << k << "] is " << decoded.sh[k] << ", expect " << original.sh[k];
            ++failures;
        }
}

} // namespace vexa::test
