#include "formats/half_float.h"

#include <bit>
#include <cmath>
#include <limits>

namespace tes
{

float halfToFloat(uint16_t bits)
{
    const uint32_t sign = uint32_t(bits & 0x8000u) << 16;
    const uint32_t exponent = (bits >> 10) & 0x1Fu;
    const uint32_t mantissa = bits & 0x3FFu;

    if (exponent == 0x1F)
    {
        if (mantissa != 0)
            return std::numeric_limits<float>::quiet_NaN();
        return std::bit_cast<float>(sign | 0x7F800000u);
    }
    if (exponent == 0)
    {
        // zero or subnormal: mantissa x 2^-24, exact in single precision
        const float magnitude = std::ldexp(static_cast<float>(mantissa), -24);
        return sign ? -magnitude : magnitude;
    }
    // normal: rebias the exponent from 15 to 127 and widen the mantissa from 10 to 23 bits
    return std::bit_cast<float>(sign | ((exponent + 112u) << 23) | (mantissa << 13));
}

} // namespace tes
