#include <cstdint>
#include <cstdlib>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <webgpu/webgpu_glfw.h>

#include "src/core/gpu_render_handles.h"
#include "src/core/surface_choice.h"
#include "src/core/surface_setup.h"
#include "tests/support/gpu_test_fixture.h"
#include "tests/support/imgui_pass.h"
#include "tests/support/log_capture.h"
#include "ui/imgui_wgpu_backend.h"

namespace
{

using namespace vexa;
using vexa::test::GpuTest;
using vexa::test::LogCapture;

// A hidden-API GLFW window with its WebGPU surface.
class SurfaceWindowTest : public GpuTest
{
protected:
    void SetUp() override
    {
        GpuTest::SetUp();
        ASSERT_EQ(glfwInit(), GLFW_TRUE) << "no display (run under xvfb-run)";
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        window = glfwCreateWindow(320, 240, "surface test", nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        surface = GpuSurface(wgpuGlfwCreateSurfaceForWindow(instance(), window));
        ASSERT_TRUE(surface);
        glfwGetFramebufferSize(window, &fbWidth, &fbHeight);
    }
    void TearDown() override
    {
        // the swap chain goes before the X window it presents to, and that before GLFW closes the display
        if (surface)
            wgpuSurfaceUnconfigure(surface.get());
        surface.reset();
        waitForIdle();
        if (window)
            glfwDestroyWindow(window);
        // GLFW stays initialised: Dawn may keep the unconfigured swap chain until the shared device goes
        // at process exit, and Mesa's X11 present code still talks to the display then
        unsetenv("VEXA_PRESENT_MODE");
        GpuTest::TearDown();
    }

    std::vector<uint32_t> supportedModes()
    {
        WGPUSurfaceCapabilities caps = WGPU_SURFACE_CAPABILITIES_INIT;
        EXPECT_EQ(wgpuSurfaceGetCapabilities(surface.get(), context->adapter(), &caps), WGPUStatus_Success);
        std::vector<uint32_t> modes(caps.presentModes, caps.presentModes + caps.presentModeCount);
        wgpuSurfaceCapabilitiesFreeMembers(caps);
        return modes;
    }

    std::optional<SurfaceSetup> configure(WGPUPresentMode mode)
    {
        return configureSurface(surface.get(), context->adapter(), device(), static_cast<uint32_t>(fbWidth),
                                static_cast<uint32_t>(fbHeight), mode);
    }

    GLFWwindow* window = nullptr;
    GpuSurface surface;
    int fbWidth = 0;
    int fbHeight = 0;
};

// Checks that the surface configures with the environment's mode (any case) and a non-sRGB format when
// the surface lists one.
TEST_F(SurfaceWindowTest, ConfiguresWithTheEnvironmentMode)
{
    setenv("VEXA_PRESENT_MODE", "MAILBOX", 1);
    const WGPUPresentMode wanted = presentModeFromEnv();
    EXPECT_EQ(wanted, WGPUPresentMode_Mailbox);
    const std::optional<SurfaceSetup> setup = configure(wanted);
    ASSERT_TRUE(setup);
    EXPECT_EQ(static_cast<uint32_t>(setup->presentMode), choosePresentMode(kPresentModeMailbox, supportedModes()));
    EXPECT_FALSE(isSrgbFormat(setup->format));
    EXPECT_EQ(setup->width, static_cast<uint32_t>(fbWidth));
}

// Checks both fallbacks to Fifo: an unknown word in the environment and a mode the surface does not offer.
TEST_F(SurfaceWindowTest, FallsBackToFifo)
{
    LogCapture log;
    setenv("VEXA_PRESENT_MODE", "turbo", 1);
    EXPECT_EQ(presentModeFromEnv(), WGPUPresentMode_Fifo);
    EXPECT_TRUE(log.contains("Unknown VEXA_PRESENT_MODE='turbo'; using Fifo"));

    const std::optional<SurfaceSetup> setup = configure(static_cast<WGPUPresentMode>(0x77));
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->presentMode, WGPUPresentMode_Fifo);
    EXPECT_TRUE(log.contains("Surface does not support presentMode=Unknown; using Fifo"));
    EXPECT_TRUE(log.contains("presentMode=Fifo)"));
}

// Checks that a few frames of clear + interface + present run without errors, and that a zero-sized
// reconfiguration (a minimised window) is refused.
TEST_F(SurfaceWindowTest, PresentsFramesWithTheInterface)
{
    std::optional<SurfaceSetup> setup = configure(WGPUPresentMode_Fifo);
    ASSERT_TRUE(setup);
    EXPECT_FALSE(reconfigureSurface(surface.get(), device(), *setup, 0, 240));
    EXPECT_TRUE(reconfigureSurface(surface.get(), device(), *setup, static_cast<uint32_t>(fbWidth),
                                   static_cast<uint32_t>(fbHeight)));

    ImGuiContext* ui = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().DisplaySize = ImVec2(static_cast<float>(fbWidth), static_cast<float>(fbHeight));
    ImguiWgpuInitInfo info;
    info.device = device();
    info.renderTargetFormat = setup->format;
    ASSERT_TRUE(imguiWgpuInit(info));
    GpuQueue queue(wgpuDeviceGetQueue(device()));
    int presented = 0;
    for (int frame = 0; frame < 5; ++frame)
    {
        glfwPollEvents();
        imguiWgpuNewFrame();
        ImGui::NewFrame();
        ImGui::Begin("Frame");
        ImGui::Text("frame %d", frame);
        ImGui::End();
        ImGui::Render();

        WGPUSurfaceTexture current = WGPU_SURFACE_TEXTURE_INIT;
        wgpuSurfaceGetCurrentTexture(surface.get(), &current);
        GpuTexture texture(current.texture);
        ASSERT_TRUE(current.status == WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal ||
                    current.status == WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal);
        GpuTextureView view(wgpuTextureCreateView(texture.get(), nullptr));
        GpuCommandEncoder encoder(wgpuDeviceCreateCommandEncoder(device(), nullptr));
        test::encodeImguiPass(encoder.get(), view.get());
        GpuCommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), nullptr));
        WGPUCommandBuffer raw = commands.get();
        wgpuQueueSubmit(queue.get(), 1, &raw);
        EXPECT_EQ(wgpuSurfacePresent(surface.get()), WGPUStatus_Success);
        wgpuDeviceTick(device());
        presented += 1;
    }
    EXPECT_EQ(presented, 5);
    imguiWgpuShutdown();
    ImGui::DestroyContext(ui);
    waitForIdle();
}

} // namespace
