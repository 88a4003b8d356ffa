// Frame time of the GPU renderer on seeded scenes at 1280 x 720, with per-stage GPU times, what reading
// them costs while frames are still on the GPU, and the frame counters, beside the CPU reference
// renderer's time for the same frame.
//
//   build/bench/render_bench [--splats=N]   (default: 100000 and 1000000)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "src/core/gpu_context.h"
#include "src/core/renderer.h"
#include "src/core/splat_data.h"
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

void benchScene(vexa::GpuContext& gpu, vexa::Renderer& renderer, int splatCount)
{
    // Degree 3; where the SH buffer exceeds a storage binding (1M splats need 192 MB, lavapipe binds
    // 128 MiB) the upload falls to the highest degree that fits, as in the viewer.
    const tes::SplatCloud cloud = vexa::test::makeTestCloud(splatCount, 3, 7);
    std::unique_ptr<vexa::SplatData> data = vexa::SplatData::createFromIR(gpu.device(), cloud);
    if (!data)
    {
        std::printf("%d splats: upload failed\n", splatCount);
        return;
    }
    renderer.bindSplats(data.get());
    vexa::FrameCamera camera;
    camera.view[3] = glm::vec4(0, 0, -30, 1);
    camera.position = {0, 0, 30};
    const uint32_t w = 1280, h = 720;

    // Warm-up frames size the intersection buffers.
    vexa::FrameCounters counters;
    for (int i = 0; i < 3; ++i)
    {
        renderer.render(camera, w, h);
        renderer.readFrameCounters(gpu.instance(), counters);
    }
    const int frames = 10;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
        renderer.render(camera, w, h);
    // what a read of the stage times costs the frame loop while frames are still on the GPU
    vexa::StageTimings t;
    const auto readStart = std::chrono::steady_clock::now();
    renderer.readStageTimings(gpu.instance(), t);
    const double readMs = secondsSince(readStart) * 1000.0;
    waitIdle(gpu.instance(), gpu.device());
    const double gpuMs = secondsSince(start) * 1000.0 / frames;
    const bool timed = renderer.readStageTimings(gpu.instance(), t);
    renderer.readFrameCounters(gpu.instance(), counters);

    const auto cpuStart = std::chrono::steady_clock::now();
    const vexa::test::ReferenceFrame ref = vexa::test::renderReference(cloud, camera, w, h, renderer.params());
    const double cpuMs = secondsSince(cpuStart) * 1000.0;

    std::printf("%d splats (SH degree 3, uploaded at %u) at %ux%u\n", splatCount, data->shDegree(), w, h);
    std::printf("  GPU frame      %9.2f ms (mean of %d)\n", gpuMs, frames);
    std::printf("  CPU reference  %9.2f ms   ratio CPU / GPU = %.2f\n", cpuMs, cpuMs / gpuMs);
    std::printf("  counters       visible %u, intersections %u, processed %u (reference: %u, %llu)\n", counters.visible,
                counters.intersections, counters.clamped, ref.visible,
                static_cast<unsigned long long>(ref.intersections));
    std::printf("  timing read    %9.3f ms while the frames run on the GPU\n", readMs);
    if (timed)
        std::printf("  stages (ms)    project %.2f prepare %.2f depthSort %.2f gather %.2f prefix %.2f "
                    "projectVisible %.2f map %.2f tileSort %.2f tileOffsets %.2f rasterize %.2f total %.2f\n",
                    t.project, t.prepare, t.depthSort, t.gather, t.prefix, t.projectVisible, t.map, t.tileSort,
                    t.tileOffsets, t.rasterize, t.total);
    renderer.bindSplats(nullptr);
    waitIdle(gpu.instance(), gpu.device());
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> counts = {100000, 1000000};
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--splats=", 9) == 0)
            counts = {std::atoi(argv[i] + 9)};
    std::unique_ptr<vexa::GpuContext> gpu = vexa::GpuContext::create(vexa::startupGpuContextOptions(true));
    if (!gpu)
        return 1;
    std::unique_ptr<vexa::Renderer> renderer = vexa::Renderer::create(gpu->device(), VEXA_BENCH_SHADER_DIR);
    if (!renderer)
        return 1;
    renderer->enableStageTiming(true);
    for (int count : counts)
        if (count > 0)
            benchScene(*gpu, *renderer, count);
    return 0;
}
