// The frame's screenshots: a capture asked for by the command line's frame list or the Screenshot
// dialog is started on the frame drawn, and the one the renderer delivered is written as PNG.

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "online/track_event.h"
#include "settings/png_file.h"
#include "src/core/renderer.h"
#include "ui/text_table.h"
#include "viewer/app.h"

namespace vexa
{

void App::setScreenshotFrames(std::vector<int32_t> frames)
{
    screenshots.schedule.setFrames(std::move(frames));
}

void App::takeScreenshots(bool hasOutput, bool drawFailed)
{
    CaptureFrame frame;
    frame.modelLoaded = sceneLoaded() || models.load.busy();
    frame.hasOutput = hasOutput;
    frame.drawFailed = drawFailed;
    frame.capturePending = renderer->screenshotPending();
    // a frame the renderer could not draw settles a due entry too: no output will come for it
    frame.scheduleDue = screenshots.schedule.shouldCapture(frameCounter, hasOutput || drawFailed, frame.capturePending);
    const CaptureStep step = screenshots.requests.step(frame);
    switch (step.kind)
    {
    case CaptureStepKind::None:
        break;
    case CaptureStepKind::StartDialog:
    case CaptureStepKind::StartScheduled:
        renderer->captureScreenshot();
        break;
    case CaptureStepKind::FailDialog:
        spdlog::error("Failed to save screenshot: {}", step.path); // no model to capture, or none drawn
        noteScreenshotFailure(
            step.path + ": " +
            (frame.modelLoaded ? translate("The model does not fit this GPU") : translate("Load Model A first")));
        break;
    case CaptureStepKind::FailScheduled:
    {
        // the entry is consumed, as for a file that cannot be written; the caller checks the file
        const std::string path = fmt::format("screenshot-{}.png", screenshots.schedule.takeScreenshotNumber());
        spdlog::error("Failed to save screenshot: {}", path);
        spdlog::error("Screenshot: the model could not be drawn");
        break;
    }
    }

    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    if (!renderer->readScreenshot(pixels, width, height))
    {
        // a capture the renderer did not take, or whose read-back failed, ends here; a command-line
        // entry is still due and is tried again
        const std::optional<CaptureTag> lost = screenshots.requests.takeLost(renderer->screenshotPending());
        if (lost && lost->origin == CaptureOrigin::Dialog)
        {
            spdlog::error("Failed to save screenshot: {}", lost->path);
            noteScreenshotFailure(lost->path);
        }
        return;
    }
    const CaptureTag tag = screenshots.requests.takeDelivered();
    const int32_t number = screenshots.schedule.takeScreenshotNumber();
    // relative: a command-line screenshot lands in the current directory
    const std::string path = tag.origin == CaptureOrigin::Dialog ? tag.path : fmt::format("screenshot-{}.png", number);
    std::string error;
    if (writePngFile(path, width, height, pixels, &error))
    {
        spdlog::info("Screenshot saved: {} ({}x{})", path, width, height);
        trackEvent("export_screenshot", "");
    }
    else
    {
        spdlog::error("Failed to save screenshot: {}", path);
        spdlog::error("Screenshot: {}", error);
        if (tag.origin == CaptureOrigin::Dialog) // a command-line screenshot is its caller's to check
            noteScreenshotFailure(error);
    }
}

void App::noteScreenshotFailure(const std::string& why)
{
    workspaceNotice = FileNotice{std::string(translate("Failed to save screenshot")) + ": " + why, true};
    docks.show(Panel::Workspace); // the screenshot was asked for elsewhere (a shortcut, a menu): bring the tab up
}

} // namespace vexa
