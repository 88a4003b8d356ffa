#pragma once

// The per-frame numbers of the main loop that need no window or GPU: the time step, the render size
// taken from the viewport panel, and what to do with the surface texture the frame acquired.

#include <cstdint>
#include <optional>

namespace vexa
{

inline constexpr float kMaxFrameDeltaSeconds = 0.1f;

// now - previous in seconds, at most 0.1 (a stall counts as 0.1 s) and never negative: the step that
// motion, the fly-to and the effects advance by.
float frameDelta(double nowSeconds, double previousSeconds);

// now - previous in seconds as it was, never negative (0 for NaN): what the frame-rate readouts show,
// so a slow frame is reported as slow as it is.
float measuredFrameSeconds(double nowSeconds, double previousSeconds);

struct FrameSizes
{
    uint32_t windowWidth = 1; // screen coordinates, at least 1
    uint32_t windowHeight = 1;
    float scaleX = 1.0f; // framebuffer pixels per screen coordinate
    float scaleY = 1.0f;
    uint32_t renderWidth = 0; // pixels of the render target; 0 when the panel has no area
    uint32_t renderHeight = 0;
};

// The window size clamped to at least 1, the framebuffer scale, and the render size
// ceil(framebuffer / window x panel x renderScale) per axis (panel sizes in screen coordinates). A
// non-finite or non-positive render scale counts as 1; the render size never exceeds `maxDimension`
// (0: no limit).
FrameSizes computeFrameSizes(int32_t windowWidth, int32_t windowHeight, int32_t framebufferWidth,
                             int32_t framebufferHeight, uint32_t panelWidth, uint32_t panelHeight, float renderScale,
                             uint32_t maxDimension);

// The outcome of acquiring a surface texture, without webgpu.h.
enum class SurfaceAcquire
{
    Optimal,
    Suboptimal,
    Timeout,
    Outdated,
    Lost,
    Error,
};

enum class SurfaceAction
{
    Draw,                     // render and present this texture
    DrawThenReconfigure,      // present, then configure again: the surface no longer matches optimally
    SkipAndWait,              // no texture this time; wait for window events before trying again
    ReconfigureAndSkip,       // the surface is outdated: configure it again, skip the frame
    RecreateAndSkip,          // the surface is lost: make a new one, skip the frame
    ReportReconfigureAndSkip, // an error: warn, report it once, configure again, skip the frame
};

SurfaceAction surfaceAction(SurfaceAcquire status, bool textureReturned);

// The test-only switch VEXA_EXIT_AFTER_FRAMES: a positive decimal number of rendered frames after which
// the window is asked to close. Empty for null, empty text, or anything that is not a number in
// [1, 2^31 - 1] followed by nothing else.
std::optional<int32_t> parseExitAfterFrames(const char* text);

// The test-only switch VEXA_TEST_SURFACE_LOSS, "F,K": the surface acquired for frame F (the F-th
// rendered frame, F >= 1) counts as lost, and the next K (>= 0) attempts to make a new surface fail
// as when the window system has none to give.
struct SurfaceLossTest
{
    int32_t frame = 0;
    int32_t failures = 0;
};

// Empty for null, empty text, or anything but two decimal numbers in range separated by one comma.
std::optional<SurfaceLossTest> parseSurfaceLossTest(const char* text);

} // namespace vexa
