#pragma once

// The application's two dialog conversations: choosing a model file and choosing where a screenshot
// goes. Both log a dialog error as "NFD error: {}" and treat it like a cancel.

#include <optional>
#include <string>

#include "ui/file_dialogs.h"

namespace vexa
{

// The open dialog for splat files: the given (already translated) title and the one filter
// "3D Gaussian Files" (translated) with "sog,ply,splat,ksplat,spz".
OpenDialogRequest modelFileRequest(const char* title);

// The save dialog for screenshots: title "Save screenshot" and the filter "PNG Image" (both
// translated) with "png", proposing "vexa-screenshot.png".
SaveDialogRequest screenshotFileRequest();

// Shows modelFileRequest(title); the chosen UTF-8 path, or nothing after a cancel or an error.
std::optional<std::string> chooseModelFile(const FileDialogs& dialogs, const char* title);

// Shows screenshotFileRequest(); the chosen UTF-8 path with ".png" appended when its file name has
// no extension (screenshotPathWithExtension), or nothing after a cancel or an error.
std::optional<std::string> chooseScreenshotFile(const FileDialogs& dialogs);

} // namespace vexa
