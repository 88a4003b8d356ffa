#pragma once

// The largest error each lossy format's storage allows per attribute, one row per format, and a check
// of a decoded cloud against the cloud that was written.

#include <string_view>

#include "formats/splat_cloud.h"

namespace vexa::test
{

// Errors are absolute unless the field says otherwise; "steps" are quantisation levels over a range.
struct QuantisationRule
{
    std::string_view key;
    size_t chunkSplats;     // > 0: positions, log scales and colours use ranges per run of this many splats
    float positionSteps[3]; // levels over the chunk's range per axis; 0: stored as floats, exact
    float scaleSteps[3];    // levels over the chunk's log-scale range; 0: stored as linear floats
    float scaleClamp;       // log scales are limited to +-scaleClamp; 0: no limit
    float scaleFloatError;  // exp then log in single precision: error per (1 + |log scale|)
    float colorSteps;       // levels over the chunk's colour range; 0: fixed steps, colorFixedError
    float colorFixedError;  // coefficient error of fixed steps (truncation to whole bytes)
    float colorClamp;       // coefficients beyond +-colorClamp are not displayable; 0: no limit
    float opacityError;     // error of 1 / (1 + e^-alpha)
    float rotationError;    // per component of the unit quaternion
    bool rotationSignKept;  // false: q may come back as -q (the same rotation)
    bool keepsSh;           // false: the cloud is read back at degree 0
    float shError;          // for coefficients in (-3.96, 3.96)
};

// The rule of a lossy format key ("compressed.ply" or "splat"); fails the test for any other key.
const QuantisationRule& quantisationRule(std::string_view key);

// Adds a test failure for every value of `decoded` further from `original` than the rule allows, and
// for counts or degrees that differ.
void expectWithinQuantisation(const QuantisationRule& rule, const tes::SplatCloud& original,
                              const tes::SplatCloud& decoded);

} // namespace vexa::test
