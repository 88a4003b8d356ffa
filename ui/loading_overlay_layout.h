#pragma once

// The loading overlay's card and progress bar geometry, apart from ImGui.

#include <optional>

namespace vexa
{

struct OverlayCard
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

inline constexpr float kOverlayCardHeight = 164.0f;

// The card centred in the work area: min(max(work width - 32, 260), 480) wide, 164 tall.
OverlayCard overlayCard(float workX, float workY, float workWidth, float workHeight);

// The filled width of a determinate bar of `trackWidth`: trackWidth x clamp(progress, 0, 1) (NaN: 0).
float progressFillWidth(float progress, float trackWidth);

struct BarSegment
{
    float start = 0.0f; // offsets from the track's left end
    float end = 0.0f;
};

// The sliding segment of an indeterminate bar at `timeSeconds`: 0.34 of the track wide, moving right
// at 150 units per second and re-entering from the left, clipped to the track. Empty while it is
// wholly outside.
std::optional<BarSegment> slidingSegment(double timeSeconds, float trackWidth);

} // namespace vexa
