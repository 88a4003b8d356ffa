/*
 * Turns clock readings, window and panel sizes, surface status and switch text into values the
 * frame loop can act on. The functions share no state, so the result depends on the arguments
 * alone. Unusable input becomes a fixed fallback: a time step of 0, a render scale of 1, or an
 * empty optional for text.
 */
#include "viewer/frame_math.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace vexa
{
namespace
{

uint32_t renderExtent(int32_t framebuffer, uint32_t window, uint32_t panel, float scale, uint32_t maxDimension)
{
    if (panel == 0 || framebuffer <= 0)
        return 0;
    // Rounding up keeps at least one pixel for a panel with an area, however small the scale.
    // Framebuffer 2560, window 1280, panel 801 and scale 0.75 give 2 x 801 x 0.75 = 1201.5, so
    // 1202.
    const double pixels =
        std::ceil(static_cast<double>(framebuffer) / static_cast<double>(window) * panel * static_cast<double>(scale));
    // Without a limit the bound is the largest uint32_t, because converting a larger double to
    // that type is undefined.
    const double limit = maxDimension == 0 ? 4294967295.0 : static_cast<double>(maxDimension);
    return static_cast<uint32_t>(std::clamp(pixels, 0.0, limit));
}

} // namespace

float frameDelta(double nowSeconds, double previousSeconds)
{
    const double delta = nowSeconds - previousSeconds;
    if (!(delta > 0.0)) // also NaN
        return 0.0f;
    // A gap of 0.25 s returns 0.1 here, while measuredFrameSeconds returns 0.25 for it.
    return static_cast<float>(std::min(delta, static_cast<double>(kMaxFrameDeltaSeconds)));
}

float measuredFrameSeconds(double nowSeconds, double previousSeconds)
{
    const double delta = nowSeconds - previousSeconds;
    if (!(delta > 0.0)) // also NaN
        return 0.0f;
    return static_cast<float>(delta);
}

FrameSizes computeFrameSizes(int32_t windowWidth, int32_t windowHeight, int32_t framebufferWidth,
                             int32_t framebufferHeight, uint32_t panelWidth, uint32_t panelHeight, float renderScale,
                             uint32_t maxDimension)
{
    FrameSizes sizes;
    // Must come before the scales and renderExtent, which divide by the window size.
    sizes.windowWidth = static_cast<uint32_t>(std::max(windowWidth, 1));
    sizes.windowHeight = static_cast<uint32_t>(std::max(windowHeight, 1));
    sizes.scaleX = static_cast<float>(std::max(framebufferWidth, 0)) / static_cast<float>(sizes.windowWidth);
    sizes.scaleY = static_cast<float>(std::max(framebufferHeight, 0)) / static_cast<float>(sizes.windowHeight);
    const float scale = (std::isfinite(renderScale) && renderScale > 0.0f) ? renderScale : 1.0f;
    sizes.renderWidth = renderExtent(framebufferWidth, sizes.windowWidth, panelWidth, scale, maxDimension);
    sizes.renderHeight = renderExtent(framebufferHeight, sizes.windowHeight, panelHeight, scale, maxDimension);
    return sizes;
}

SurfaceAction surfaceAction(SurfaceAcquire status, bool textureReturned)
{
    switch (status)
    {
    case SurfaceAcquire::Optimal:
        return textureReturned ? SurfaceAction::Draw : SurfaceAction::SkipAndWait;
    case SurfaceAcquire::Suboptimal:
        // Without a texture there is nothing to present first, so the surface is configured again
        // at once.
        return textureReturned ? SurfaceAction::DrawThenReconfigure : SurfaceAction::ReconfigureAndSkip;
    case SurfaceAcquire::Timeout:
        return SurfaceAction::SkipAndWait;
    case SurfaceAcquire::Outdated:
        return SurfaceAction::ReconfigureAndSkip;
    case SurfaceAcquire::Lost:
        return SurfaceAction::RecreateAndSkip;
    case SurfaceAcquire::Error:
        return SurfaceAction::ReportReconfigureAndSkip;
    }
    return SurfaceAction::SkipAndWait;
}

std::optional<int32_t> parseExitAfterFrames(const char* text)
{
    if (text == nullptr || *text == '\0')
        return std::nullopt;
    const char* end = text + std::strlen(text);
    int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(text, end, value);
    // Overflow sets ec, trailing text as in "60x" leaves ptr before the end, and "-5" parses but
    // is below 1.
    if (ec != std::errc() || ptr != end || value < 1)
        return std::nullopt;
    return value;
}

std::optional<SurfaceLossTest> parseSurfaceLossTest(const char* text)
{
    if (text == nullptr)
        return std::nullopt;
    const char* end = text + std::strlen(text);
    const char* comma = std::find(text, end, ',');
    SurfaceLossTest test;
    const auto frame = std::from_chars(text, comma, test.frame);
    if (comma == end || frame.ec != std::errc() || frame.ptr != comma || test.frame < 1)
        return std::nullopt;
    // A missing comma has already returned, so comma + 1 stays within the text. "3,2" gives frame
    // 3 and 2 failures; "3,2,1" stops at the second comma and is refused.
    const auto failures = std::from_chars(comma + 1, end, test.failures);
    if (failures.ec != std::errc() || failures.ptr != end || failures.ptr == comma + 1 || test.failures < 0)
        return std::nullopt;
    return test;
}

} // namespace vexa
