#pragma once

// The application's dialog conversations: choosing a model file, where a screenshot goes, and the
// bookmark and workspace files to read or write. Each logs a dialog error as "NFD error: {}" and
// treats it like a cancel.

#include <optional>
#include <string>
#include <string_view>

#include "ui/file_dialogs.h"

namespace vexa
{

// The open dialog for splat files: the given (already translated) title and the one filter
// "3D Gaussian Files" (translated) with "sog,ply,splat,ksplat,spz".
OpenDialogRequest modelFileRequest(const char* title);

// The save dialog for screenshots: title "Save screenshot" and the filter "PNG Image" (both
// translated) with "png", proposing "vexa-screenshot.png"; the final path has ".png" added when the
// chosen name has no extension (screenshotPathWithExtension).
SaveDialogRequest screenshotFileRequest();

// The dialogs of the camera bookmark files: the filter "Camera Bookmarks" (translated) with "json";
// the save dialog proposes "camera-bookmarks.json".
OpenDialogRequest bookmarkFileOpenRequest();
SaveDialogRequest bookmarkFileSaveRequest();

// The dialogs of the workspace files: the filter "Vexa Workspace" (translated) with "json"; the save
// dialog proposes "viewer-workspace.json".
OpenDialogRequest workspaceFileOpenRequest();
SaveDialogRequest workspaceFileSaveRequest();

// Shows `request`; the chosen UTF-8 path, or nothing after a cancel or an error.
std::optional<std::string> chooseFileToOpen(const FileDialogs& dialogs, const OpenDialogRequest& request);

// Shows `request` with that rule as its final path; the chosen UTF-8 path with `defaultExtension`
// (".json") appended when its file name has no extension (withDefaultExtension), or nothing after a
// cancel or an error.
std::optional<std::string> chooseFileToSave(const FileDialogs& dialogs, const SaveDialogRequest& request,
                                            std::string_view defaultExtension);

// Shows modelFileRequest(title); the chosen UTF-8 path, or nothing after a cancel or an error.
std::optional<std::string> chooseModelFile(const FileDialogs& dialogs, const char* title);

// Shows screenshotFileRequest(); the chosen UTF-8 path with ".png" appended when its file name has
// no extension (screenshotPathWithExtension), or nothing after a cancel or an error.
std::optional<std::string> chooseScreenshotFile(const FileDialogs& dialogs);

} // namespace vexa
