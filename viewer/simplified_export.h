#pragma once

// Exporting the simplified model: the file name the save dialog proposes, the rules that turn the
// chosen name into a path and a format, and the all-or-nothing write through the format writers.

#include <string>
#include <string_view>

#include "formats/splat_cloud.h"

namespace vexa
{

// The stem (file name without its last extension) of `modelPath`, or "vexa" when that is empty,
// followed by "_simplified.ply". UTF-8 in and out.
std::string defaultSimplifiedFileName(std::string_view modelPath);

// `chosenPath` with ".ply" appended when its file name has no extension.
std::string exportPathWithExtension(std::string_view chosenPath);

// The last extension of the path's file name without its dot, ASCII-lower-cased byte by byte ("ply"
// for "room.Compressed.PLY"); "" without one.
std::string exportFormatKey(std::string_view path);

struct ExportOutcome
{
    std::string path;  // the path written (or meant to be), extension rule applied
    std::string error; // empty on success, else the user text of the failure
};

// Writes `cloud` to `chosenPath` with the writer of its format (validation off), through a temporary
// file beside the target that replaces it only once complete, so a failure leaves any earlier file
// as it was. Errors: "No writer for selected format: <key>" (translated text, then the key), the
// writer's message, or "Failed to write simplified model: <reason>" (translated text, then why).
ExportOutcome exportSimplifiedCloud(const tes::SplatCloud& cloud, std::string_view chosenPath);

} // namespace vexa
