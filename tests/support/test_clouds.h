#pragma once

// Seeded splat clouds for tests and benchmarks. The same seed gives the same cloud on every machine
// (SeededRandom, no std distributions).

#include <array>
#include <cstdint>

#include "formats/splat_cloud.h"
#include "src/core/seeded_random.h"

namespace vexa::test
{

// The generator of the test clouds, shared with the demo scene.
using vexa::SeededRandom;

// Four components drawn in [-1, 1) and scaled to unit length.
std::array<float, 4> randomUnitQuaternion(SeededRandom& random);

// A cloud of `numPoints` splats at `shDegree` (0..3): positions in [-10, 10), log-scales in
// [-6, 0.5), quaternions with components in [-1, 1) (not unit length), logit opacities in [-6, 6),
// degree-0 colours in [-2, 2) and higher coefficients in [-0.5, 0.5).
tes::SplatCloud makeTestCloud(int numPoints, int shDegree, uint64_t seed = 1);

} // namespace vexa::test
