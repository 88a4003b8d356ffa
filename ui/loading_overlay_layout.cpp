/*
 * Computes the overlay card's position and the filled part of its progress bar by plain
 * arithmetic, with no state kept between calls.
 */
#include "ui/loading_overlay_layout.h"

#include <algorithm>
#include <cmath>

namespace vexa
{

OverlayCard overlayCard(float workX, float workY, float workWidth, float workHeight)
{
    OverlayCard card;
    card.width = std::min(std::max(workWidth - 32.0f, 260.0f), 480.0f);
    card.height = kOverlayCardHeight;
    card.x = workX + (workWidth - card.width) * 0.5f;
    card.y = workY + (workHeight - card.height) * 0.5f;
    return card;
}

float progressFillWidth(float progress, float trackWidth)
{
    // std::clamp would hand a NaN straight back, so it is caught first.
    const float p = std::isnan(progress) ? 0.0f : std::clamp(progress, 0.0f, 1.0f);
    return trackWidth * p;
}

std::optional<BarSegment> slidingSegment(double timeSeconds, float trackWidth)
{
    if (!(trackWidth > 0.0f) || !std::isfinite(timeSeconds))
        return std::nullopt;
    const double width = trackWidth * 0.34;
    // One cycle is the track plus the segment: a track of 100 gives 134, so at 0.5 s the segment
    // runs from 75 - 34 = 41 to 75, and at 0 s it ends at 0 and nothing is returned.
    const double start = std::fmod(timeSeconds * 150.0, trackWidth + width) - width;
    const double clippedStart = std::max(start, 0.0);
    const double clippedEnd = std::min(start + width, static_cast<double>(trackWidth));
    if (!(clippedEnd > clippedStart))
        return std::nullopt;
    return BarSegment{static_cast<float>(clippedStart), static_cast<float>(clippedEnd)};
}

} // namespace vexa
