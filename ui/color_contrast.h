#pragma once

// Legibility of one colour over another, as the WCAG 2 contrast ratio: relative luminance of sRGB
// colours and the ratio (lighter + 0.05) / (darker + 0.05), from 1 (same) to 21 (black on white).
// Pure maths on RGBA in [0, 1], so the themes can be checked and text colours chosen without ImGui.

namespace vexa
{

struct Rgba
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
};

// The smallest ratio body text must keep against its background (WCAG 2, level AA).
inline constexpr float kMinTextContrast = 4.5f;

// WCAG 2 relative luminance of the colour's RGB (sRGB, alpha ignored), 0 black to 1 white.
float relativeLuminance(const Rgba& color);

// `over` painted with its alpha onto the opaque `under`; the result is opaque.
Rgba composite(const Rgba& over, const Rgba& under);

// The contrast ratio of `foreground` (composited onto `background`) against `background`, whose
// alpha is taken as 1; from 1 to 21.
float contrastRatio(const Rgba& foreground, const Rgba& background);

// Whichever of `first` and `second` contrasts more with `background` (`first` on a tie).
Rgba moreLegibleOn(const Rgba& background, const Rgba& first, const Rgba& second);

} // namespace vexa
