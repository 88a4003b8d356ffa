/*
 * Computes where a slider's grab sits: sliderFraction() turns a value into a position from 0 to 1,
 * and sliderGrabRect() turns that into a rectangle within the frame.
 */
#include "ui/slider_grab.h"

#include <algorithm>
#include <cmath>

namespace vexa
{

namespace
{

constexpr float kGrabPadding = 2.0f; // fixed inside ImGui's slider

} // namespace

std::optional<float> sliderFraction(double value, double minValue, double maxValue, bool logarithmic)
{
    // Negated so that a NaN bound also ends here; clamp needs ordered bounds.
    if (!(maxValue > minValue))
        return 0.0f;
    const double clamped = std::clamp(value, minValue, maxValue);
    if (!logarithmic)
        return static_cast<float>((clamped - minValue) / (maxValue - minValue));
    if (minValue <= 0.0)
        return std::nullopt;
    return static_cast<float>(std::log(clamped / minValue) / std::log(maxValue / minValue));
}

ScreenRect sliderGrabRect(const ScreenRect& frame, float fraction, float grabMinSize, double integerValueCount)
{
    const float track = (frame.maxX - frame.minX) - kGrabPadding * 2.0f;
    float grab = grabMinSize;
    if (integerValueCount > 0.0)
        grab = std::max(static_cast<float>(track / integerValueCount), grabMinSize);
    // Limited to the track first, then to zero, so a frame narrower than its padding gives no
    // negative width.
    grab = std::max(std::min(grab, track), 0.0f);
    const float from = frame.minX + kGrabPadding + grab * 0.5f;
    const float to = frame.maxX - kGrabPadding - grab * 0.5f;
    const float centre = from + (to - from) * std::clamp(fraction, 0.0f, 1.0f);
    return {centre - grab * 0.5f, frame.minY + kGrabPadding, centre + grab * 0.5f, frame.maxY - kGrabPadding};
}

} // namespace vexa
