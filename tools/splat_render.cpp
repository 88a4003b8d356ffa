// splat-render IN OUT.png [options]
// Renders IN without a window through the program's own renderer (the GPU the viewer would use;
// lavapipe on a machine without one) into a PNG. See tools/render_command.h for the options. Prints
// the camera it used as options, so other files can be rendered from the same place. Exits 2 on bad
// arguments, 1 with the message when the input, the GPU, the render or the output fails.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "formats/format_registry.h"
#include "settings/png_file.h"
#include "settings/render_settings.h"
#include "src/core/camera.h"
#include "src/core/camera_framing.h"
#include "src/core/env_flag.h"
#include "src/core/frame_camera.h"
#include "src/core/gpu_context.h"
#include "src/core/renderer.h"
#include "src/core/scene.h"
#include "src/core/splat_data.h"
#include "tools/render_camera.h"
#include "tools/render_command.h"
#include "tools/splat_file.h"

namespace
{

constexpr const char* kTool = "splat-render";

int failWith(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

std::string triple(const glm::vec3& v)
{
    return fmt::format("{},{},{}", v.x, v.y, v.z);
}

// The camera of the command: explicit, an orbit view, or the viewer's framing (view 1 of 1).
vexa::tools::RenderPose cameraPose(const vexa::tools::RenderCommand& command, const vexa::Scene& scene)
{
    if (command.eye)
    {
        const auto vec = [](const std::array<float, 3>& a) { return glm::vec3(a[0], a[1], a[2]); };
        return {vec(*command.eye), vec(*command.target), vec(command.up)};
    }
    const vexa::tools::RenderView view = command.view.value_or(vexa::tools::RenderView{});
    const float aspect = static_cast<float>(command.width) / static_cast<float>(command.height);
    return vexa::tools::orbitPose(scene.robustBoundingBox(0.98f), command.fovDeg, aspect, view.index, view.count);
}

// Renders one frame as the viewer does (a frame whose tiles overflowed the intersection room is drawn
// again once the read-back grew it) and reads it back; false when the GPU does not deliver it.
bool renderFrame(vexa::GpuContext& gpu, vexa::Renderer& renderer, const vexa::Camera& camera, uint32_t width,
                 uint32_t height, std::vector<uint8_t>& rgba)
{
    const vexa::FrameCamera frame = vexa::frameCameraOf(camera);
    renderer.render(frame, width, height);
    vexa::FrameCounters counters;
    if (!renderer.readFrameCounters(gpu.instance(), counters))
        return false;
    if (counters.intersections > counters.clamped)
        renderer.render(frame, width, height);
    if (!renderer.outputView())
        return false; // nothing could be drawn (the renderer's log says why): no capture will come
    renderer.captureScreenshot();
    uint32_t readWidth = 0;
    uint32_t readHeight = 0;
    // a software device may take its time; give up after about a minute
    for (int attempt = 0; attempt < 30000; ++attempt)
    {
        if (renderer.readScreenshot(rgba, readWidth, readHeight))
            return readWidth == width && readHeight == height;
        wgpuInstanceProcessEvents(gpu.instance());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // the library's log lines go to stderr: warnings and errors, everything with VEXA_LOG_STDERR
    auto logger = std::make_shared<spdlog::logger>("splat-render", std::make_shared<spdlog::sinks::stderr_sink_st>());
    logger->set_level(vexa::envFlagEnabled("VEXA_LOG_STDERR") ? spdlog::level::debug : spdlog::level::warn);
    spdlog::set_default_logger(logger);

    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    vexa::tools::RenderCommand command;
    if (const std::string problem = vexa::tools::parseRenderCommand(arguments, command); !problem.empty())
    {
        std::fprintf(stderr, "%s\n%s", problem.c_str(), vexa::tools::kRenderUsage);
        return 2;
    }

    // the model, kept whole as the viewer keeps it
    const tes::FormatRegistry registry;
    const tes::IVexaReader* reader = vexa::tools::readerFor(registry, command.input);
    if (!reader)
        return failWith(fmt::format("{}: no reader for \"{}\"", kTool, command.input.string()));
    std::string error;
    std::optional<tes::SplatCloud> cloud = vexa::tools::readSplatFile(command.input, *reader, kTool, error);
    if (!cloud)
        return failWith(error);
    std::unique_ptr<vexa::Scene> scene = vexa::Scene::create();
    if (!scene->createFromIR(std::move(*cloud)))
        return failWith(fmt::format("{}: \"{}\" holds no usable splats", kTool, command.input.string()));

    // the GPU, the renderer and the model's GPU copy (at a lower SH degree when it does not fit)
    std::unique_ptr<vexa::GpuContext> gpu = vexa::GpuContext::create(vexa::startupGpuContextOptions(false));
    if (!gpu)
        return failWith(fmt::format("{}: no GPU device", kTool));
    std::unique_ptr<vexa::Renderer> renderer = vexa::Renderer::create(gpu->device(), VEXA_TOOL_SHADER_DIR);
    if (!renderer)
        return failWith(fmt::format("{}: the renderer cannot be created (shaders in {})", kTool, VEXA_TOOL_SHADER_DIR));
    std::unique_ptr<vexa::SplatData> splats =
        vexa::SplatData::createFromIR(gpu->device(), scene->cloud(), vexa::splatUploadLimits(gpu->device()), &error);
    if (!splats)
        return failWith(fmt::format("{}: {}", kTool, error));
    if (static_cast<int32_t>(splats->shDegree()) < scene->shDegree())
        std::fprintf(stderr, "%s: SH degree %d does not fit this GPU's storage buffers; rendering degree %u\n", kTool,
                     scene->shDegree(), splats->shDegree());
    renderer->bindSplats(splats.get());

    // the viewer's settings, with the command's background, SH degree and guides
    vexa::RenderSettings settings;
    settings.shDegree = command.shDegree.value_or(static_cast<int32_t>(splats->shDegree()));
    settings.clearColor = {command.background[0], command.background[1], command.background[2], 1.0f};
    settings.showGrid = command.guides;
    settings.showAxes = command.guides;
    settings.showBbox = command.guides;
    renderer->setParams(
        vexa::makeRendererParams(settings, vexa::ModelTransform{}, vexa::ShaderEffectParams{}, scene->boundingBox()));

    const vexa::tools::RenderPose pose = cameraPose(command, *scene);
    vexa::Camera camera;
    camera.setFov(command.fovDeg);
    camera.setPosition(pose.eye);
    camera.lookAt(pose.target, pose.up);

    std::vector<uint8_t> rgba;
    if (!renderFrame(*gpu, *renderer, camera, command.width, command.height, rgba))
        return failWith(fmt::format("{}: the GPU did not deliver the frame", kTool));
    if (gpu->errorLog().uncapturedErrorCount > 0 || gpu->errorLog().deviceLost)
        return failWith(fmt::format("{}: GPU error: {}", kTool, gpu->errorLog().lastUncapturedError));
    renderer->bindSplats(nullptr);
    std::string written;
    if (!vexa::writePngFile(command.output.string(), command.width, command.height, rgba, &written))
        return failWith(fmt::format("{}: {}", kTool, written));

    std::printf("%u splats (SH degree %d, rendered at %d) at %ux%u: %s\n", scene->splatCount(), scene->shDegree(),
                std::min<int32_t>(settings.shDegree, static_cast<int32_t>(splats->shDegree())), command.width,
                command.height, command.output.c_str());
    std::printf("camera: --eye %s --target %s --up %s --fov %g\n", triple(pose.eye).c_str(),
                triple(pose.target).c_str(), triple(pose.up).c_str(), command.fovDeg);
    return 0;
}
