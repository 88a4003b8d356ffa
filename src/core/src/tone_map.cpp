#include "src/core/tone_map.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

namespace vexa
{

uint8_t toneMapChannel(float linear)
{
    // exposure 0.85 keeps the sky's mid tones off the shoulder; !(x > 0) also catches NaN
    const float c = linear > 0.0f ? linear : 0.0f;
    float v = 1.0f - std::exp(-0.85f * c);
    v = std::fmin(std::fmax(v, 0.0f), 1.0f);
    const float encoded = std::pow(v, 0.45454544f) * 255.0f;
    return static_cast<uint8_t>(std::lround(encoded));
}

namespace
{

// For each byte k in 1..255, the smallest float whose channel maps to at least k. toneMapChannel is
// non-decreasing, and positive floats order like their bit patterns, so a bisection over the bits
// finds each threshold exactly; a value's byte is then the count of thresholds at or below it.
std::array<float, 255> byteThresholds()
{
    std::array<float, 255> thresholds{};
    const uint32_t infinityBits = std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity());
    for (int k = 1; k <= 255; ++k)
    {
        uint32_t lo = 0, hi = infinityBits; // toneMapChannel(+inf) is 255
        while (lo < hi)
        {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (toneMapChannel(std::bit_cast<float>(mid)) >= k)
                hi = mid;
            else
                lo = mid + 1;
        }
        thresholds[k - 1] = std::bit_cast<float>(lo);
    }
    return thresholds;
}

uint8_t lookUpChannel(const std::array<float, 255>& thresholds, float linear)
{
    if (!(linear > 0.0f)) // NaN and negatives
        return 0;
    return static_cast<uint8_t>(std::upper_bound(thresholds.begin(), thresholds.end(), linear) - thresholds.begin());
}

} // namespace

size_t toneMapToRgba8(std::span<uint8_t> rgba, std::span<const float> rgb)
{
    assert(rgb.size() % 3 == 0 && "three floats per pixel");
    const size_t pixelCount = rgb.size() / 3;
    assert(rgba.size() == pixelCount * 4 && "rgba sized by the caller");
    // 255 thresholds cost about 8,000 evaluations; a 2048 x 1024 map would cost 6 million exp and pow
    const std::array<float, 255> thresholds = byteThresholds();
    for (size_t i = 0; i < pixelCount; ++i)
    {
        rgba[i * 4 + 0] = lookUpChannel(thresholds, rgb[i * 3 + 0]);
        rgba[i * 4 + 1] = lookUpChannel(thresholds, rgb[i * 3 + 1]);
        rgba[i * 4 + 2] = lookUpChannel(thresholds, rgb[i * 3 + 2]);
        rgba[i * 4 + 3] = 255;
    }
    return pixelCount;
}

} // namespace vexa
