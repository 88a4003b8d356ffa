#pragma once

// The largest error each lossy format's storage allows per attribute, one row per format key, and a
// check of a decoded cloud against the cloud that was written.

#include <string_view>

#include "formats/splat_cloud.h"

namespace vexa::test
{

// Errors are absolute unless the field says otherwise; "steps" are quantisation levels over a range.
// A field whose error is 0 must come back exactly; a row names only the fields its format loosens.
struct QuantisationRule
{
    std::string_view key;
    size_t chunkSplats = 0;             // ranged attributes use the range of each run of this many; 0: all splats
    bool mortonOrdered = false;         // decoded splat i is original splat tes::mortonOrder(positions)[i]
    size_t maxSplats = 0;               // > 0: the row holds for clouds of at most this many splats
    bool logPositions = false;          // positions are stored as tes::logTransform(x); steps apply to that
    float positionSteps[3] = {0, 0, 0}; // levels over the chunk's range per axis; 0: positionError applies
    float positionError = 0.0f;         // fixed error in file units
    float scaleSteps[3] = {0, 0, 0};    // levels over the chunk's log-scale range; 0: scaleError applies
    float scaleClamp = 0.0f;            // log scales are limited to +-scaleClamp; 0: no limit
    float scaleError = 0.0f;            // fixed error of a log scale ...
    float scaleErrorPerLog = 0.0f;      // ... plus this much per unit of |log scale| (exp then log in floats)
    float colorSteps = 0.0f;            // levels over the chunk's colour range; 0: colorError applies
    float colorError = 0.0f;            // fixed error of a degree-0 coefficient
    float colorClamp = 0.0f;            // coefficients beyond +-colorClamp are stored as the limit; 0: no limit
    float codebookSteps = 0.0f;         // > 0: scales, colours and SH each go through one codebook over all
                                        // their values; half a step of these levels over that whole range
    float opacityError = 0.0f;          // error of the opacity 1 / (1 + e^-alpha), not of the logit
    float opacityClamp = 0.0f;          // opacities are limited to [clamp, 1 - clamp] first; 0: no limit
    float rotationError = 0.0f;         // per component of the unit quaternion
    bool rotationSignKept = true;       // false: q may come back as -q (the same rotation)
    bool keepsSh = true;                // false: the cloud is read back at degree 0
    float shBand1Error = 0.0f;          // SH coefficients 0..2 of each channel
    float shRestError = 0.0f;           // SH coefficients 3 and up
    float decoderRounding = 0.0f;       // slack per (1 + |value|) for the decoder's own float arithmetic
};

// The row of a lossy format key ("compressed.ply", "splat", "ksplat", "spz", "sog"); null for any other
// key.
const QuantisationRule* findQuantisationRule(std::string_view formatKey);

// Adds a test failure for every value of `decoded` further from `original` than the row of
// `formatKey` allows, for counts or degrees that differ, and for a key without a row.
void expectWithinQuantisation(std::string_view formatKey, const tes::SplatCloud& original,
                              const tes::SplatCloud& decoded);

} // namespace vexa::test
