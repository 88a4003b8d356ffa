#pragma once

// A seeded random generator that gives the same numbers on every machine (its own arithmetic, no
// std distributions): the demo scene and the test clouds are the same bytes on every run.

#include <cstdint>

namespace vexa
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

} // namespace vexa
