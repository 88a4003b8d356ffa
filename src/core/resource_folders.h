#pragma once

// Finding the "shaders" and "assets" folders at start-up. A resource root is a folder that holds
// both; the program's own folder is preferred, then the current directory, then the fallback folders
// fixed when the program was built. None of these functions throws.

#include <filesystem>
#include <span>
#include <string>

namespace vexa
{

// The folder of the running program file (from /proc/self/exe), or an empty path.
std::filesystem::path executableDirectory();

// The target of the symbolic link `link`, read with a buffer that starts at `initialBufferBytes`
// (at least 1) and doubles until the whole target fits. Empty when the link cannot be read.
std::filesystem::path readSymlinkTarget(const std::filesystem::path& link, size_t initialBufferBytes);

// True when the status of `path` is known and is not "not found". A status that cannot be
// determined (for example a folder without search permission on the way) counts as missing.
bool pathExists(const std::filesystem::path& path);

// True when `folder` is non-empty and both folder/"shaders" and folder/"assets" exist.
bool isResourceRoot(const std::filesystem::path& folder);

// The first candidate that isResourceRoot accepts, or an empty path.
std::filesystem::path firstResourceRoot(std::span<const std::filesystem::path> candidates);

// firstResourceRoot of the program folder and the current directory, in that order.
std::filesystem::path findResourceRoot();

// root/"assets", or `fallback` when `root` is empty.
std::filesystem::path assetDirectoryUnder(const std::filesystem::path& root, const std::filesystem::path& fallback);

// root/"shaders" as UTF-8 text, or `fallback` when `root` is empty.
std::string shaderDirectoryUnder(const std::filesystem::path& root, const std::string& fallback);

// The assets folder of this run (the build-time fallback when no root is found).
std::filesystem::path assetDirectory();

// The shaders folder of this run as UTF-8 text (the build-time fallback when no root is found).
std::string shaderDirectory();

// The build-time fallback folders.
std::filesystem::path fallbackAssetDirectory();
std::string fallbackShaderDirectory();

} // namespace vexa
