#include "viewer/dialog_flows.h"

#include <spdlog/spdlog.h>

#include "ui/text_table.h"
#include "viewer/screenshot_requests.h"

namespace vexa
{
namespace
{

// The chosen path of a result; a cancel is silent, an error is logged.
std::optional<std::string> chosenPath(const DialogResult& result)
{
    switch (result.outcome)
    {
    case DialogOutcome::Chosen:
        if (!result.path.empty())
            return result.path;
        spdlog::error("NFD error: {}", "the dialog returned an empty path");
        return std::nullopt;
    case DialogOutcome::Cancelled:
        return std::nullopt;
    case DialogOutcome::Error:
        spdlog::error("NFD error: {}", result.error);
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

OpenDialogRequest modelFileRequest(const char* title)
{
    OpenDialogRequest request;
    request.title = title;
    request.filter.name = translate("3D Gaussian Files");
    request.filter.extensions = "sog,ply,splat,ksplat,spz";
    return request;
}

SaveDialogRequest screenshotFileRequest()
{
    SaveDialogRequest request;
    request.title = translate("Save screenshot");
    request.filter.name = translate("PNG Image");
    request.filter.extensions = "png";
    request.defaultName = "vexa-screenshot.png";
    return request;
}

std::optional<std::string> chooseModelFile(const FileDialogs& dialogs, const char* title)
{
    if (!dialogs.open)
        return chosenPath(DialogResult{DialogOutcome::Error, {}, "no file dialog"});
    return chosenPath(dialogs.open(modelFileRequest(title)));
}

std::optional<std::string> chooseScreenshotFile(const FileDialogs& dialogs)
{
    if (!dialogs.save)
        return chosenPath(DialogResult{DialogOutcome::Error, {}, "no file dialog"});
    std::optional<std::string> path = chosenPath(dialogs.save(screenshotFileRequest()));
    if (!path)
        return std::nullopt;
    return screenshotPathWithExtension(*path);
}

} // namespace vexa
