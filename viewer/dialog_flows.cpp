/*
 * Builds the title, filter and proposed name for each file dialog, shows it through the callbacks
 * in FileDialogs, and reduces the outcome to an optional path. A missing callback is turned into
 * an error result and goes through chosenPath like a real one, so logging happens in one place and
 * a caller sees the same empty optional for a cancel and an error. Save dialogs apply their
 * extension rule twice: in the request's finalPath and again on the returned path.
 */
#include "viewer/dialog_flows.h"

#include <spdlog/spdlog.h>

#include "settings/workspace_file.h"
#include "src/core/shared_helpers.h"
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
        // An empty path counts as an error, so a value returned from here is never an empty
        // string.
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
    // Reached only when the outcome holds a value that no case names; it ends like a cancel,
    // without a log line.
    return std::nullopt;
}

} // namespace

OpenDialogRequest modelFileRequest(const char* title)
{
    return {title, {translate("3D Gaussian Files"), "sog,ply,splat,ksplat,spz"}};
}

SaveDialogRequest screenshotFileRequest()
{
    return {translate("Save screenshot"),
            {translate("PNG Image"), "png"},
            "vexa-screenshot.png",
            [](const std::string& path) { return screenshotPathWithExtension(path); }};
}

OpenDialogRequest bookmarkFileOpenRequest()
{
    return {translate("Camera Bookmarks"), {translate("Camera Bookmarks"), "json"}};
}

SaveDialogRequest bookmarkFileSaveRequest()
{
    return {translate("Camera Bookmarks"), {translate("Camera Bookmarks"), "json"}, "camera-bookmarks.json"};
}

OpenDialogRequest workspaceFileOpenRequest()
{
    return {translate("Load Workspace"), {translate("Vexa Workspace"), "json"}};
}

SaveDialogRequest workspaceFileSaveRequest()
{
    return {translate("Save Workspace"), {translate("Vexa Workspace"), "json"}, kDefaultWorkspaceFileName};
}

std::optional<std::string> chooseFileToOpen(const FileDialogs& dialogs, const OpenDialogRequest& request)
{
    if (!dialogs.open)
        return chosenPath(DialogResult{DialogOutcome::Error, {}, "no file dialog"});
    return chosenPath(dialogs.open(request));
}

std::optional<std::string> chooseFileToSave(const FileDialogs& dialogs, const SaveDialogRequest& request,
                                            std::string_view defaultExtension)
{
    if (!dialogs.save)
        return chosenPath(DialogResult{DialogOutcome::Error, {}, "no file dialog"});
    // the dialog asks about replacing the file that is written, the one with the extension
    SaveDialogRequest shown = request;
    // The lambda owns a copy of the extension, so it does not depend on the buffer behind the
    // caller's string_view. A finalPath already set in the request is replaced.
    shown.finalPath = [extension = std::string(defaultExtension)](const std::string& path)
    { return withDefaultExtension(path, extension); };
    const std::optional<std::string> path = chosenPath(dialogs.save(shown));
    if (!path)
        return std::nullopt;
    return withDefaultExtension(*path, defaultExtension);
}

std::optional<std::string> chooseModelFile(const FileDialogs& dialogs, const char* title)
{
    return chooseFileToOpen(dialogs, modelFileRequest(title));
}

std::optional<std::string> chooseScreenshotFile(const FileDialogs& dialogs)
{
    if (!dialogs.save)
        return chosenPath(DialogResult{DialogOutcome::Error, {}, "no file dialog"});
    // The request already carries its own finalPath; passing it through chooseFileToSave would
    // overwrite that rule.
    std::optional<std::string> path = chosenPath(dialogs.save(screenshotFileRequest()));
    if (!path)
        return std::nullopt;
    return screenshotPathWithExtension(*path);
}

} // namespace vexa
