#pragma once

// IEEE 754 half-precision (binary16) to single precision.

#include <cstdint>

namespace tes
{

// Converts a half-precision bit pattern to a float. Exact for normal and subnormal values; signed zeros
// and infinities are kept; every NaN pattern becomes the positive quiet NaN.
float halfToFloat(uint16_t bits);

} // namespace tes
