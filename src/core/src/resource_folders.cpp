#include "src/core/resource_folders.h"

#include <system_error>
#include <vector>

#include <unistd.h>

#ifndef VEXA_FALLBACK_SHADER_DIR
#error "VEXA_FALLBACK_SHADER_DIR must name the source tree's shaders folder"
#endif
#ifndef VEXA_FALLBACK_ASSET_DIR
#error "VEXA_FALLBACK_ASSET_DIR must name the source tree's assets folder"
#endif

namespace vexa
{

namespace fs = std::filesystem;

namespace
{

// The usual PATH_MAX; longer program paths are read by growing the buffer.
constexpr size_t kInitialLinkBufferBytes = 260;
// No Linux path can be longer than this; stops the doubling on a misbehaving file system.
constexpr size_t kMaxLinkBufferBytes = size_t(1) << 20;

// The path without its last element and without the separators that then end it.
fs::path parentFolder(const std::string& path)
{
    const size_t lastSeparator = path.find_last_of('/');
    if (lastSeparator == std::string::npos)
        return {};
    size_t end = lastSeparator;
    while (end > 0 && path[end - 1] == '/')
        --end;
    if (end == 0)
        return fs::path("/"); // the program lies in the root folder
    return fs::path(path.substr(0, end));
}

} // namespace

fs::path readSymlinkTarget(const fs::path& link, size_t initialBufferBytes)
{
    std::vector<char> buffer(initialBufferBytes > 0 ? initialBufferBytes : 1);
    while (true)
    {
        const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
        if (length <= 0)
            return {};
        if (static_cast<size_t>(length) < buffer.size())
            return fs::path(std::string(buffer.data(), static_cast<size_t>(length)));
        // the target filled the buffer, so it may have been cut: ask again with twice the room
        if (buffer.size() >= kMaxLinkBufferBytes)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

fs::path executableDirectory()
{
    const fs::path program = readSymlinkTarget("/proc/self/exe", kInitialLinkBufferBytes);
    if (program.empty())
        return {};
    return parentFolder(program.string());
}

bool pathExists(const fs::path& path)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error)
        return false; // not found, or a status that cannot be determined
    return status.type() != fs::file_type::not_found && status.type() != fs::file_type::none;
}

bool isResourceRoot(const fs::path& folder)
{
    if (folder.empty())
        return false;
    return pathExists(folder / "shaders") && pathExists(folder / "assets");
}

fs::path firstResourceRoot(std::span<const fs::path> candidates)
{
    for (const fs::path& candidate : candidates)
    {
        if (isResourceRoot(candidate))
            return candidate;
    }
    return {};
}

fs::path findResourceRoot()
{
    std::error_code error;
    fs::path current = fs::current_path(error);
    if (error)
        current.clear(); // a removed working directory is simply not a candidate
    const fs::path candidates[] = {executableDirectory(), current};
    return firstResourceRoot(candidates);
}

fs::path assetDirectoryUnder(const fs::path& root, const fs::path& fallback)
{
    return root.empty() ? fallback : root / "assets";
}

std::string shaderDirectoryUnder(const fs::path& root, const std::string& fallback)
{
    return root.empty() ? fallback : (root / "shaders").string();
}

fs::path fallbackAssetDirectory()
{
    return fs::path(VEXA_FALLBACK_ASSET_DIR);
}

std::string fallbackShaderDirectory()
{
    return VEXA_FALLBACK_SHADER_DIR;
}

fs::path assetDirectory()
{
    return assetDirectoryUnder(findResourceRoot(), fallbackAssetDirectory());
}

std::string shaderDirectory()
{
    return shaderDirectoryUnder(findResourceRoot(), fallbackShaderDirectory());
}

} // namespace vexa
