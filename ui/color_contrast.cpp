/*
 * Rates text legibility by blending the foreground onto the background in sRGB space, undoing the
 * sRGB encoding of both colours and comparing their weighted luminances, which also lets
 * moreLegibleOn choose between two colours.
 */
#include "ui/color_contrast.h"

#include <algorithm>
#include <cmath>

namespace vexa
{

namespace
{

// sRGB transfer function undone (IEC 61966-2-1, with WCAG 2's 0.03928 threshold)
float linearChannel(float encoded)
{
    // Keeps the luminance within 0 to 1 when a channel is out of range.
    const float c = std::clamp(encoded, 0.0f, 1.0f);
    return c <= 0.03928f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

Rgba opaque(Rgba color)
{
    color.a = 1.0f;
    return color;
}

} // namespace

float relativeLuminance(const Rgba& color)
{
    return 0.2126f * linearChannel(color.r) + 0.7152f * linearChannel(color.g) + 0.0722f * linearChannel(color.b);
}

Rgba composite(const Rgba& over, const Rgba& under)
{
    // ImGui blends in sRGB space: source x alpha + destination x (1 - alpha)
    const float a = std::clamp(over.a, 0.0f, 1.0f);
    return {over.r * a + under.r * (1.0f - a), over.g * a + under.g * (1.0f - a), over.b * a + under.b * (1.0f - a),
            1.0f};
}

float contrastRatio(const Rgba& foreground, const Rgba& background)
{
    const Rgba under = opaque(background);
    const float lf = relativeLuminance(composite(foreground, under));
    const float lb = relativeLuminance(under);
    // White on black gives (1 + 0.05) / (0 + 0.05) = 21; the added 0.05 also keeps the divisor
    // above zero.
    return (std::max(lf, lb) + 0.05f) / (std::min(lf, lb) + 0.05f);
}

Rgba moreLegibleOn(const Rgba& background, const Rgba& first, const Rgba& second)
{
    return contrastRatio(second, background) > contrastRatio(first, background) ? second : first;
}

} // namespace vexa
