/*
 * Two slots hold the state: the dialog path still waiting and the tag of the capture in flight.
 * step moves a path from the first to the second, or records a command-line tag there. Until
 * takeDelivered or takeLost empties the second slot, step starts no further capture.
 */
#include "viewer/screenshot_requests.h"

#include <utility>

namespace vexa
{

std::string screenshotPathWithExtension(std::string_view utf8Path)
{
    const size_t slash = utf8Path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? utf8Path : utf8Path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    const bool hasExtension = dot != std::string_view::npos && dot != 0;
    std::string path(utf8Path);
    if (!hasExtension)
        path += ".png";
    return path;
}

void ScreenshotRequests::requestDialogCapture(std::string path)
{
    waitingDialogPath = std::move(path);
}

CaptureStep ScreenshotRequests::step(const CaptureFrame& frame)
{
    CaptureStep result;
    if (waitingDialogPath)
    {
        // Tested before the busy check, so a hopeless request is reported at once even while
        // another capture is in flight.
        if (!frame.modelLoaded || frame.drawFailed)
        {
            result.kind = CaptureStepKind::FailDialog;
            result.path = std::move(*waitingDialogPath);
            waitingDialogPath.reset();
            return result;
        }
        // Returning here also holds back a due command-line entry until the dialog's capture has
        // had its turn.
        if (frame.capturePending || inFlight || !frame.hasOutput)
            return result; // its turn comes when the renderer can take it
        result.kind = CaptureStepKind::StartDialog;
        result.path = *waitingDialogPath;
        inFlight = CaptureTag{CaptureOrigin::Dialog, std::move(*waitingDialogPath)};
        waitingDialogPath.reset();
        return result;
    }
    if (frame.scheduleDue && !frame.capturePending && !inFlight && frame.drawFailed)
    {
        result.kind = CaptureStepKind::FailScheduled;
    }
    else if (frame.scheduleDue && !frame.capturePending && !inFlight && frame.hasOutput)
    {
        result.kind = CaptureStepKind::StartScheduled;
        inFlight = CaptureTag{CaptureOrigin::CommandLine, {}};
    }
    return result;
}

CaptureTag ScreenshotRequests::takeDelivered()
{
    CaptureTag tag = inFlight ? std::move(*inFlight) : CaptureTag{};
    inFlight.reset();
    return tag;
}

std::optional<CaptureTag> ScreenshotRequests::takeLost(bool capturePending)
{
    // A capture that step has just started also looks lost until the renderer reports it pending,
    // so the request must be made before this is asked.
    if (!inFlight || capturePending)
        return std::nullopt;
    // Moving from an optional leaves it engaged, so without the reset step would wait forever.
    std::optional<CaptureTag> lost = std::move(inFlight);
    inFlight.reset();
    return lost;
}

} // namespace vexa
