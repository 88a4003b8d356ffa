#pragma once

// Comparison of a cloud read back from a lossy format with the cloud that was written, within the
// format's quantisation steps.

#include "formats/splat_cloud.h"

namespace vexa::test
{

// Largest error a format may introduce per quantity, and the range it can represent.
struct FormatTolerance
{
    const char* format;
    float position;   // file units
    float logScale;   // natural log
    float rotation;   // per component of the unit quaternion, after sign alignment
    float opacity;    // in opacity (sigmoid of the logit), not in logit
    float color;      // SH degree-0 coefficient
    float colorLimit; // coefficients beyond +-colorLimit are stored as the limit
    float shBand1;    // coefficients 0..2 of each channel
    float shRest;     // coefficients 3 and up
};

// Tolerances derived from the quantisation of each format.
FormatTolerance spzTolerance();
FormatTolerance ksplatTolerance();

// Adds a gtest failure for every value of `back` outside the tolerance of the matching `original`
// value. Rotations are compared as unit quaternions (q and -q are the same rotation); colours are
// compared with the original clamped to the representable range.
void expectWithinTolerance(const tes::SplatCloud& original, const tes::SplatCloud& back,
                           const FormatTolerance& tolerance);

} // namespace vexa::test
