#include "src/core/tone_map.h"

#include <cassert>
#include <cmath>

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

void toneMapToRgba8(std::span<uint8_t> rgba, std::span<const float> rgb)
{
    assert(rgb.size() % 3 == 0 && "three floats per pixel");
    const size_t pixelCount = rgb.size() / 3;
    assert(rgba.size() == pixelCount * 4 && "rgba sized by the caller");
    for (size_t i = 0; i < pixelCount; ++i)
    {
        rgba[i * 4 + 0] = toneMapChannel(rgb[i * 3 + 0]);
        rgba[i * 4 + 1] = toneMapChannel(rgb[i * 3 + 1]);
        rgba[i * 4 + 2] = toneMapChannel(rgb[i * 3 + 2]);
        rgba[i * 4 + 3] = 255;
    }
}

} // namespace vexa
