#pragma once

// Whether config.json can be saved where it lives. The program saves it only when a recent list
// changes and at exit, so a location that takes no file (a folder named config.json, a home the user
// cannot write) would lose the settings silently; it is checked once at start-up instead, and a failed
// save says why in the same words.

#include <filesystem>
#include <string>
#include <string_view>

namespace vexa
{

// Why a save of config.json at `path` would fail now ("" when it would not): its folder cannot be
// made, the path names a folder or another non-file, or the folder takes no new file. Makes a missing
// folder as a save would and leaves nothing else behind.
std::string configSaveProblem(const std::filesystem::path& path);

// The reason of a failed write of `path` (writeFileAtomically's message): the text after its
// "cannot write <path>: "; the whole message when it does not start so.
std::string writeFailureReason(const std::filesystem::path& path, std::string_view message);

} // namespace vexa
