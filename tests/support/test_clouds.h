#pragma once

// Seeded splat clouds for tests and benchmarks. The same seed gives the same cloud on every machine
// (own generator, no std distributions).

#include <array>
#include <cstdint>

#include "formats/splat_cloud.h"

namespace vexa::test
{

// SplitMix64: small, fast and identical everywhere.
class SeededRandom
{
public:
    explicit SeededRandom(uint64_t seed) : state(seed) {}

    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform in [0, 1).
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }

    float uniform(float lo, float hi) { return lo + float(unit()) * (hi - lo); }

    uint32_t below(uint32_t bound) { return uint32_t(next() % bound); }

private:
    uint64_t state;
};

// Four components drawn in [-1, 1) and scaled to unit length.
std::array<float, 4> randomUnitQuaternion(SeededRandom& random);

// A cloud of `numPoints` splats at `shDegree` (0..3): positions in [-10, 10), log-scales in
// [-6, 0.5), quaternions with components in [-1, 1) (not unit length), logit opacities in [-6, 6),
// degree-0 colours in [-2, 2) and higher coefficients in [-0.5, 0.5).
tes::SplatCloud makeTestCloud(int numPoints, int shDegree, uint64_t seed = 1);

} // namespace vexa::test
