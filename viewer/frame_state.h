#pragma once

// What one iteration of the frame loop hands from stage to stage (viewer/app_frame.cpp): made when the
// frame starts, gone when it ends. Nothing in it outlives the frame.

#include <cstdint>

#include "src/core/gpu_handle.h"
#include "src/core/gpu_render_handles.h"
#include "viewer/frame_math.h"
#include "viewer/perf_log.h"

namespace vexa
{

struct FrameState
{
    explicit FrameState(bool timed) : timer(timed) {}

    FramePhaseTimer timer; // the frame's phases for the performance log; reads no clock when off
    float dt = 0.0f;       // the motion time step, at most 0.1 s

    // acquire: the framebuffer size the surface follows and the texture drawn into
    uint32_t framebufferWidth = 0;
    uint32_t framebufferHeight = 0;
    GpuTexture surfaceTexture;
    bool reconfigureAfterPresent = false; // a suboptimal surface is drawn, then configured again

    // size: the render target follows the viewport panel measured in the previous frame
    FrameSizes sizes;
    PerfViewport viewport;      // the sizes this frame renders at, as the performance log shows them
    bool hasRenderSize = false; // a render area, and no new model held back from its first draw

    // render: what was drawn into the renderers' outputs
    bool rendered = false;        // model A
    bool compareRendered = false; // compare slot B
    bool compareShown = false;    // slot B's image is in the viewport

    GpuCommandEncoder encoder; // the viewport's clear (when needed) and the interface pass
};

} // namespace vexa
