#pragma once

// The compute rasteriser of one model slot: projects the bound splats, sorts them by depth, lists
// and sorts their 16 x 16-pixel tiles (keeping depth order within a tile), rasterises every tile and
// optionally applies FXAA. All calls on the main thread with the device it was created for.
//
// The output texture is in view orientation: column 0 is the left edge (view -x), row 0 the top
// (view +y); screenshots store it as it is, and a display must show it unmirrored.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>
#include <webgpu/webgpu.h>

#include "src/core/render_params.h"
#include "src/core/render_readback.h"
#include "src/core/render_uniforms.h"

namespace vexa
{

class SplatData;

// How a renderer is made; the defaults are the program's.
struct RendererOptions
{
    // Intersection buffers above this many bytes each fail to be created, as when the device has no
    // memory left, so tests can make the intersection room's growth fail; 0: only the device limits.
    uint64_t maxIntersectionBufferBytes = 0;
    // The portable rasterizers even where the subgroup ones fit, so tests can compare the two.
    bool portableRasterizers = false;
};

class Renderer
{
public:
    // Loads the 13 kernels and the sort from `shaderFolder` (UTF-8) and creates the fixed buffers.
    // Null after an error log line when the sort, a shader module, a layout, a pipeline or a fixed
    // buffer cannot be created.
    static std::unique_ptr<Renderer> create(WGPUDevice device, std::string_view shaderFolder,
                                            const RendererOptions& options = {});
    ~Renderer(); // settles a pending screenshot map first

    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Attaches a cloud's GPU copy (not owned; keep it alive while bound), or detaches with null.
    void bindSplats(const SplatData* splats);

    // Records and submits one frame. Nothing happens without bound splats or with a zero size; a size
    // beyond the texture or storage-binding limits is refused with a log line.
    void render(const FrameCamera& camera, uint32_t width, uint32_t height);

    // The view holding the last frame: FXAA output when FXAA is on (once a frame ran it), else the
    // rasterizer output. Null until a frame was drawn into the outputs of the current size: before the
    // first frame, and after a resize whose frame could not be drawn (its splats' buffers or
    // intersection room could not be made); a texture no frame wrote holds whatever the device gave it.
    // Screenshots take the same texture.
    WGPUTextureView outputView() const;
    uint32_t intersectionCapacity() const;
    // True from the binding of splats until readFrameCounters is called after one of their frames: their
    // first frames are drawn in intersection room sized for an earlier model or a first guess, and may
    // lose splats until a read-back grows it.
    bool countersDue() const;
    // True once a frame of the bound splats was drawn (submitted) since they were bound; false while
    // nothing is bound.
    bool boundSplatsDrawn() const;

    // ---- Parameters (reach the GPU at the next render) ----
    // Replaces the whole parameter record. It must be sanitised already (rendererParamsSanitized; the
    // render settings' makeRendererParams makes such records): the renderer checks, it does not
    // sanitise again. Its SH degree is the most a frame evaluates: a frame takes the smaller of it and
    // the bound splats' own.
    void setParams(const RendererParams& params);
    const RendererParams& params() const;
    // RGBA8 rows, tightly packed, top row first: width x height x 4 bytes. A failed upload (bad size,
    // texture creation failing) keeps a 1 x 1 black placeholder bound and logs a warning.
    void setEnvironmentMap(std::span<const uint8_t> pixels, uint32_t width, uint32_t height);
    void clearEnvironmentMap();
    bool environmentMapInUse() const;

    // ---- Read-backs ----
    // True when timing is now active (needs the TimestampQuery feature). While it is, every frame
    // records its ten stages' timestamps and reads them back in the background.
    bool enableStageTiming(bool enable);
    // Blocks until the submitted work is done; grows the intersection capacity when the last frame
    // overflowed it. When the larger buffers cannot be made the capacity stays as it was (later frames
    // draw only the intersections that fit) and that size is not tried again for the bound splats.
    // Before a frame of the bound splats (or with none bound) the counters are 0 at once and nothing
    // grows.
    bool readFrameCounters(WGPUInstance instance, FrameCounters& counters);
    // The stage times of the latest frame whose timestamps have arrived, without waiting for the GPU:
    // true with them (also when no newer frame finished since the previous call). False with zeros
    // while timing is off, before the first timed frame has arrived, and when a read-back failed since
    // the previous call; `failed` (may be null) is set in the last case only.
    bool readStageTimings(WGPUInstance instance, StageTimings& timings, bool* failed = nullptr);
    // Starts copying the last frame (the texture outputView shows) to the CPU; ignored while a capture
    // is pending or while there is no such frame.
    void captureScreenshot();
    // True once per capture when the copy is available: tightly packed RGBA8, top row first.
    bool readScreenshot(std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height);
    bool screenshotPending() const;

private:
    Renderer();
    bool ensureSplatBuffers(uint32_t splatCount);
    bool ensureIntersectionCapacity(uint32_t capacity);
    bool createIntersectionBuffers(uint32_t capacity);
    bool ensureOutputSize(uint32_t width, uint32_t height);
    void releaseScreenshotBuffer();
    // Map callback of the screenshot buffer: stores the status for readScreenshot, nothing else.
    static void onScreenshotMapped(WGPUMapAsyncStatus status, WGPUStringView message, void* userdata1, void* userdata2);

    struct State;
    std::unique_ptr<State> state;
};

} // namespace vexa
