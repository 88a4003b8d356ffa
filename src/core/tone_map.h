#pragma once

// Tone mapping of linear HDR environment images into the 8-bit RGBA texels the renderers sample.

#include <cstdint>
#include <span>

namespace vexa
{

// One channel: v = 1 - exp(-0.85 * max(c, 0)) clamped to [0, 1] (NaN counts as 0), then gamma 1/2.2
// and rounding to a byte. 0 gives 0, 1.0 gives 198, very large values give 255.
uint8_t toneMapChannel(float linear);

// Writes rgba[i * 4 + 0..2] = toneMapChannel(rgb[i * 3 + 0..2]) and alpha 255 for every pixel, row-major.
// `rgb` holds 3 floats per pixel; `rgba` must hold rgb.size() / 3 * 4 bytes.
void toneMapToRgba8(std::span<uint8_t> rgba, std::span<const float> rgb);

} // namespace vexa
