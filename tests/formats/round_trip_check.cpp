#include "tests/formats/round_trip_check.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace vexa::test
{

namespace
{

double sigmoid(double logit)
{
    return 1.0 / (1.0 + std::exp(-logit));
}

} // namespace

FormatTolerance spzTolerance()
{
    // .spz: positions in 1/4096 steps, log scales in 1/16 steps, rotations with three components in steps
    // of sqrt(1/2)/511 (the fourth is recomputed from them: at least 0.5, so its error is at most
    // 3 x sqrt(1/2) / 0.5 times theirs), opacity and colour bytes rounded (colour step 1/38.25, range
    // +-0.5/0.15), SH bytes of step 1/128 snapped to buckets of 8 (band 1) and 16 (higher bands).
    const float rotationHalfStep = 0.70710678f / 511.0f * 0.5f;
    return FormatTolerance{"spz",
                           0.5f / 4096.0f + 1e-6f,
                           0.5f / 16.0f + 1e-5f,
                           rotationHalfStep * 3.0f * 0.70710678f / 0.5f + 1e-5f,
                           0.5f / 255.0f + 2e-6f,
                           0.5f / 38.25f + 1e-5f,
                           0.5f / 0.15f,
                           (4.0f + 0.5f) / 128.0f + 1e-6f,
                           (8.0f + 0.5f) / 128.0f + 1e-6f};
}

FormatTolerance ksplatTolerance()
{
    // .ksplat mode 0: float positions and SH, linear scales (exp then ln), normalised float rotations,
    // colour and opacity bytes truncated (one full step: 1/(255 x 0.2820948) and 1/255).
    return FormatTolerance{
        "ksplat",          0.0f, 2e-5f, 2e-6f, 1.0f / 255.0f + 2e-6f, 1.0f / (255.0f * tes::kShC0) + 1e-5f,
        0.5f / tes::kShC0, 0.0f, 0.0f};
}

void expectWithinTolerance(const tes::SplatCloud& original, const tes::SplatCloud& back,
                           const FormatTolerance& tolerance)
{
    ASSERT_EQ(back.numPoints, original.numPoints) << tolerance.format;
    ASSERT_EQ(back.shDegree, original.shDegree) << tolerance.format;
    ASSERT_EQ(tes::validateSplatCloud(back, true), "") << tolerance.format;
    const size_t n = size_t(original.numPoints);
    const size_t rest = size_t(tes::shRestCount(original.shDegree));

    for (size_t v = 0; v < n * 3; ++v)
    {
        EXPECT_NEAR(back.positions[v], original.positions[v], tolerance.position) << tolerance.format << " " << v;
        EXPECT_NEAR(back.scales[v], original.scales[v], tolerance.logScale) << tolerance.format << " " << v;
        const float limited = std::clamp(original.colors[v], -tolerance.colorLimit, tolerance.colorLimit);
        EXPECT_NEAR(back.colors[v], limited, tolerance.color) << tolerance.format << " " << v;
    }
    for (size_t i = 0; i < n; ++i)
    {
        EXPECT_NEAR(sigmoid(back.alphas[i]), sigmoid(original.alphas[i]), tolerance.opacity)
            << tolerance.format << " " << i;

        const float* a = &original.rotations[i * 4];
        const float* b = &back.rotations[i * 4];
        const double length =
            std::sqrt(double(a[0]) * a[0] + double(a[1]) * a[1] + double(a[2]) * a[2] + double(a[3]) * a[3]);
        double dot = 0.0;
        for (size_t c = 0; c < 4; ++c)
            dot += a[c] * double(b[c]);
        const double sign = dot < 0.0 ? -1.0 : 1.0;
        for (size_t c = 0; c < 4; ++c)
            EXPECT_NEAR(b[c], sign * a[c] / length, tolerance.rotation) << tolerance.format << " " << i << "." << c;
    }
    for (size_t v = 0; v < n * rest * 3; ++v)
    {
        const size_t k = (v / 3) % rest;
        EXPECT_NEAR(back.sh[v], original.sh[v], k < 3 ? tolerance.shBand1 : tolerance.shRest)
            << tolerance.format << " " << v;
    }
}

} // namespace vexa::test
