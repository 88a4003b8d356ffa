// Frame time of the GPU renderer on seeded scenes at 1280 x 720, with the CPU time of recording a
// frame, the bind groups a steady frame creates, per-stage GPU times, what reading them costs while
// frames are still on the GPU, and the frame counters, beside the CPU reference renderer's time for
// the same frame. With --write-frames it writes one frame per render mode, point display, guide,
// background and effect instead, so two builds can be compared byte for byte.
//
//   build/bench/render_bench [--splats=N] [--frames=N]   (default: 100000 and 1000000 splats, 10 frames)
//   build/bench/render_bench --robustness=both [--rounds=N] [--splats=N] [--frames=N]
//   build/bench/render_bench --write-frames=DIR
//
// --robustness=on or off draws on a device with the GPU layer's bounds checks of shader memory on or
// off; both draws each scene on the two devices in turn, for N rounds (default 2), without the CPU
// reference, so their frame times are measured side by side under the same load, and ends with each
// setting's frame times and their median.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <sys/resource.h>

#include "src/core/gpu_context.h"
#include "src/core/renderer.h"
#include "src/core/splat_data.h"
#include "tests/support/bind_group_counter.h"
#include "tests/support/cpu_reference_renderer.h"
#include "tests/support/test_clouds.h"

namespace
{

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool waitIdle(WGPUInstance instance, WGPUDevice device)
{
    uint32_t status = 0;
    WGPUQueueWorkDoneCallbackInfo callback = WGPU_QUEUE_WORK_DONE_CALLBACK_INFO_INIT;
    callback.mode = WGPUCallbackMode_WaitAnyOnly;
    callback.callback = vexa::storeCallbackStatus;
    callback.userdata1 = &status;
    vexa::GpuQueue queue(wgpuDeviceGetQueue(device));
    WGPUFutureWaitInfo wait = WGPU_FUTURE_WAIT_INFO_INIT;
    wait.future = wgpuQueueOnSubmittedWorkDone(queue.get(), callback);
    wgpuInstanceWaitAny(instance, 1, &wait, UINT64_MAX);
    return status == static_cast<uint32_t>(WGPUQueueWorkDoneStatus_Success);
}

vexa::FrameCamera benchCamera()
{
    vexa::FrameCamera camera;
    camera.view[3] = glm::vec4(0, 0, -30, 1);
    camera.position = {0, 0, 30};
    return camera;
}

// The process's CPU time so far (every thread, user and system), in seconds. On a software GPU the
// frames' work runs on the process's own threads, so this counts it apart from other programs' load.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct SceneTimes
{
    double gpuMs = 0.0; // wall time per frame until the GPU finished
    double cpuMs = 0.0; // the process's CPU time per frame over the same span
};

// The mean frame times, zeros when the upload failed.
SceneTimes benchScene(vexa::GpuContext& gpu, vexa::Renderer& renderer, int splatCount, int frames,
                      const char* label = "", bool reference = true)
{
    // Degree 3; where the SH buffer exceeds a storage binding (1M splats need 192 MB, lavapipe binds
    // 128 MiB) the upload falls to the highest degree that fits, as in the viewer.
    const tes::SplatCloud cloud = vexa::test::makeTestCloud(splatCount, 3, 7);
    std::unique_ptr<vexa::SplatData> data = vexa::SplatData::createFromIR(gpu.device(), cloud);
    if (!data)
    {
        std::printf("%d splats: upload failed\n", splatCount);
        return {};
    }
    renderer.bindSplats(data.get());
    const vexa::FrameCamera camera = benchCamera();
    const uint32_t w = 1280, h = 720;

    // Warm-up frames size the intersection buffers.
    vexa::FrameCounters counters;
    for (int i = 0; i < 3; ++i)
    {
        renderer.render(camera, w, h);
        renderer.readFrameCounters(gpu.instance(), counters);
    }
    waitIdle(gpu.instance(), gpu.device());
    const uint64_t bindGroupsBefore = vexa::test::bindGroupsCreated();
    double recordSeconds = 0.0;
    const double cpuStartSeconds = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
    {
        const auto recordStart = std::chrono::steady_clock::now();
        renderer.render(camera, w, h);
        recordSeconds += secondsSince(recordStart);
    }
    const uint64_t bindGroups = vexa::test::bindGroupsCreated() - bindGroupsBefore;
    // what a read of the stage times costs the frame loop while frames are still on the GPU
    vexa::StageTimings t;
    const auto readStart = std::chrono::steady_clock::now();
    renderer.readStageTimings(gpu.instance(), t);
    const double readMs = secondsSince(readStart) * 1000.0;
    waitIdle(gpu.instance(), gpu.device());
    const double gpuMs = secondsSince(start) * 1000.0 / frames;
    const double processMs = (processCpuSeconds() - cpuStartSeconds) * 1000.0 / frames;
    const bool timed = renderer.readStageTimings(gpu.instance(), t);
    renderer.readFrameCounters(gpu.instance(), counters);

    std::printf("%d splats (SH degree 3, uploaded at %u) at %ux%u%s\n", splatCount, data->shDegree(), w, h, label);
    std::printf("  GPU frame      %9.2f ms (mean of %d), %.2f ms of the process's CPU time\n", gpuMs, frames,
                processMs);
    std::printf("  recording      %9.3f ms of CPU per render call\n", recordSeconds * 1000.0 / frames);
    std::printf("  bind groups    %9.1f created per steady frame\n", double(bindGroups) / frames);
    if (reference)
    {
        const auto cpuStart = std::chrono::steady_clock::now();
        const vexa::test::ReferenceFrame ref = vexa::test::renderReference(cloud, camera, w, h, renderer.params());
        const double cpuMs = secondsSince(cpuStart) * 1000.0;
        std::printf("  CPU reference  %9.2f ms   ratio CPU / GPU = %.2f\n", cpuMs, cpuMs / gpuMs);
        std::printf("  counters       visible %u, intersections %u, processed %u (reference: %u, %llu)\n",
                    counters.visible, counters.intersections, counters.clamped, ref.visible,
                    static_cast<unsigned long long>(ref.intersections));
    }
    else
    {
        std::printf("  counters       visible %u, intersections %u, processed %u\n", counters.visible,
                    counters.intersections, counters.clamped);
    }
    std::printf("  timing read    %9.3f ms while the frames run on the GPU\n", readMs);
    if (timed)
    {
        std::printf("  stages (ms)   ");
        for (const vexa::RenderStageInfo& stage : vexa::kRenderStages)
            std::printf(" %.*s %.2f", static_cast<int>(stage.name.size()), stage.name.data(), t.*stage.ms);
        std::printf(" total %.2f\n", t.total);
    }
    renderer.bindSplats(nullptr);
    waitIdle(gpu.instance(), gpu.device());
    return {gpuMs, processMs};
}

// ---- --write-frames ----

// One look of the frame, applied on top of the renderer's defaults.
struct FrameVariant
{
    const char* name;
    int32_t renderMode = 0;
    bool fxaa = false;
    uint32_t displayMode = 0; // PointDisplayMode
    uint32_t colorMode = 0;   // PointColorMode
    uint32_t backgroundMode = 0;
    bool grid = false;
    bool bounds = false;
    uint32_t effectMode = 0;
};

const FrameVariant kVariants[] = {
    {"beauty"},
    {"beauty_fxaa", 0, true},
    {"depth", 1},
    {"opacity", 2},
    {"radius", 3},
    {"tile_heatmap", 4},
    {"overdraw", 5},
    {"overdraw_fxaa", 5, true},
    {"points_sh0", 0, false, 1, 0},
    {"points_opacity", 0, false, 1, 1},
    {"gaussian_points_depth", 0, false, 2, 2},
    {"gaussian_points_index", 0, false, 2, 3},
    {"gradient", 0, false, 0, 0, 1},
    {"sky", 0, false, 0, 0, 2},
    {"environment", 0, true, 0, 0, 3},
    {"grid", 0, false, 0, 0, 0, true},
    {"bounds", 0, false, 0, 0, 0, false, true},
    {"grid_bounds_depth", 1, false, 0, 0, 0, true, true},
    {"waves", 0, false, 0, 0, 0, false, false, 1},
    {"disintegrate", 0, false, 0, 0, 0, false, false, 2},
    {"magic", 0, false, 0, 0, 0, false, false, 8},
};

void applyVariant(vexa::Renderer& renderer, const FrameVariant& v)
{
    vexa::RendererParams params = renderer.params();
    params.renderMode = static_cast<vexa::RenderMode>(v.renderMode);
    params.fxaaEnabled = v.fxaa;
    params.points = {};
    params.points.displayMode = static_cast<vexa::PointDisplayMode>(v.displayMode);
    params.points.colorMode = static_cast<vexa::PointColorMode>(v.colorMode);
    params.points.pointSize = 3.0f;
    params.background = {};
    params.background.backgroundMode = static_cast<vexa::BackgroundMode>(v.backgroundMode);
    params.background.clearColor = {0.1f, 0.1f, 0.12f, 1.0f};
    params.grid = {};
    params.grid.enabled = v.grid;
    params.grid.range = 20.0f;
    params.grid.spacing = 2.0f;
    params.bounds = {};
    params.bounds.enabled = v.bounds;
    params.bounds.min = {-5, -5, -5};
    params.bounds.max = {5, 5, 5};
    params.effect = {};
    params.effect.mode = v.effectMode;
    params.effect.time = 1.25f;
    params.effect.intensity = 0.5f;
    renderer.setParams(params);
}

// A 64 x 32 environment map of smooth colour ramps.
std::vector<uint8_t> rampImage(uint32_t w, uint32_t h)
{
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            uint8_t* p = rgba.data() + (size_t(y) * w + x) * 4;
            p[0] = static_cast<uint8_t>(x * 255 / (w - 1));
            p[1] = static_cast<uint8_t>(y * 255 / (h - 1));
            p[2] = static_cast<uint8_t>(255 - p[0] / 2);
            p[3] = 255;
        }
    return rgba;
}

// Renders every variant at 320 x 240 and writes DIR/<name>.rgba (tightly packed RGBA8, top row
// first). Returns the number of frames that could not be read back.
int writeFrames(vexa::GpuContext& gpu, vexa::Renderer& renderer, const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    const tes::SplatCloud cloud = vexa::test::makeTestCloud(20000, 3, 11);
    std::unique_ptr<vexa::SplatData> data = vexa::SplatData::createFromIR(gpu.device(), cloud);
    if (!data)
        return 1;
    renderer.bindSplats(data.get());
    const std::vector<uint8_t> ramp = rampImage(64, 32);
    renderer.setEnvironmentMap(ramp, 64, 32);
    // from above the splats' plane, so the grid on it shows
    vexa::FrameCamera camera;
    camera.position = {0, 14, 26};
    camera.view = glm::lookAt(camera.position, glm::vec3(0), glm::vec3(0, 1, 0));
    const uint32_t w = 320, h = 240;
    int failures = 0;
    for (const FrameVariant& v : kVariants)
    {
        applyVariant(renderer, v);
        vexa::FrameCounters counters;
        renderer.render(camera, w, h);
        renderer.readFrameCounters(gpu.instance(), counters); // the frame written has room for every tile
        renderer.render(camera, w, h);
        renderer.captureScreenshot();
        waitIdle(gpu.instance(), gpu.device());
        std::vector<uint8_t> rgba;
        uint32_t gotW = 0, gotH = 0;
        for (int i = 0; i < 1000 && !renderer.readScreenshot(rgba, gotW, gotH); ++i)
            wgpuInstanceProcessEvents(gpu.instance());
        if (gotW != w || gotH != h)
        {
            std::printf("%-24s read-back failed\n", v.name);
            ++failures;
            continue;
        }
        std::ofstream(folder / (std::string(v.name) + ".rgba"), std::ios::binary)
            .write(reinterpret_cast<const char*>(rgba.data()), static_cast<std::streamsize>(rgba.size()));
        std::printf("%-24s %ux%u written\n", v.name, w, h);
    }
    renderer.bindSplats(nullptr);
    waitIdle(gpu.instance(), gpu.device());
    return failures;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> counts = {100000, 1000000};
    int frames = 10;
    const char* framesFolder = nullptr;
    std::string robustness; // empty: the start-up options
    int rounds = 2;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp(argv[i], "--splats=", 9) == 0)
            counts = {std::atoi(argv[i] + 9)};
        else if (std::strncmp(argv[i], "--frames=", 9) == 0)
            frames = std::max(1, std::atoi(argv[i] + 9));
        else if (std::strncmp(argv[i], "--write-frames=", 15) == 0)
            framesFolder = argv[i] + 15;
        else if (std::strncmp(argv[i], "--robustness=", 13) == 0)
            robustness = argv[i] + 13;
        else if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
    }
    if (!robustness.empty() && robustness != "on" && robustness != "off" && robustness != "both")
    {
        std::fprintf(stderr, "--robustness takes on, off or both\n");
        return 2;
    }

    // one device per robustness setting asked for, each with its renderer
    struct Device
    {
        const char* label;
        std::unique_ptr<vexa::GpuContext> gpu;
        std::unique_ptr<vexa::Renderer> renderer;
        std::vector<SceneTimes> rounds; // of the scene being measured
    };
    std::vector<Device> devices;
    for (const char* setting : {"on", "off"})
    {
        if (!robustness.empty() && robustness != setting && robustness != "both")
            continue;
        vexa::GpuContextOptions options = vexa::startupGpuContextOptions(true);
        const char* label = "";
        if (!robustness.empty())
        {
            options.disableRobustness = std::strcmp(setting, "off") == 0;
            label = options.disableRobustness ? ", robustness off" : ", robustness on";
        }
        Device device{label, vexa::GpuContext::create(options), nullptr, {}};
        if (!device.gpu)
            return 1;
        device.renderer = vexa::Renderer::create(device.gpu->device(), VEXA_BENCH_SHADER_DIR);
        if (!device.renderer)
            return 1;
        devices.push_back(std::move(device));
        if (robustness.empty())
            break;
    }
    if (framesFolder)
        return writeFrames(*devices[0].gpu, *devices[0].renderer, framesFolder) == 0 ? 0 : 1;
    for (Device& device : devices)
        device.renderer->enableStageTiming(true);
    if (devices.size() == 1)
        rounds = 1;
    for (int count : counts)
    {
        if (count <= 0)
            continue;
        for (int round = 0; round < rounds; ++round)
            for (Device& device : devices)
                device.rounds.push_back(
                    benchScene(*device.gpu, *device.renderer, count, frames, device.label, devices.size() == 1));
        if (devices.size() == 1)
            continue;
        const auto median = [](std::vector<double> values)
        {
            std::sort(values.begin(), values.end());
            const size_t n = values.size();
            return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
        };
        // the two settings of one round ran back to back, under the same load
        for (double SceneTimes::* field : {&SceneTimes::gpuMs, &SceneTimes::cpuMs})
        {
            std::printf("%d splats, %s per frame (ms) per round:\n", count,
                        field == &SceneTimes::gpuMs ? "wall time" : "process CPU time");
            std::vector<double> values[2];
            for (size_t d = 0; d < 2; ++d)
            {
                std::printf("  %-16s", devices[d].label + 2); // without the leading ", "
                for (const SceneTimes& times : devices[d].rounds)
                {
                    values[d].push_back(times.*field);
                    std::printf(" %8.1f", times.*field);
                }
                std::printf("   median %8.1f\n", median(values[d]));
            }
            std::vector<double> ratios;
            std::printf("  on / off        ");
            for (size_t round = 0; round < values[0].size(); ++round)
            {
                ratios.push_back(values[0][round] / values[1][round]);
                std::printf(" %8.3f", ratios.back());
            }
            std::printf("   median %8.3f\n", median(ratios));
        }
        for (Device& device : devices)
            device.rounds.clear();
    }
    return 0;
}
