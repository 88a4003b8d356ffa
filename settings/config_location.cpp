/*
 * Chooses the path of config.json from environment variables and from what exists on disk.
 * configFilePath collects the candidates, probes them in order and falls back to the first one, or
 * to the current directory when there are none. Nothing is created here and no result is cached,
 * so a later call can give another path once a file has appeared or a variable has changed.
 */
#include "settings/config_location.h"

#include <cstdlib>
#include <system_error>

#include "settings/utf8_path.h"

namespace vexa
{
namespace
{

constexpr const char* kFileName = "config.json";
constexpr const char* kAppFolder = "VexaViewer";   // under the configuration folders
constexpr const char* kHomeFolder = ".vexaviewer"; // directly under the home folder

// Anything but "not found" counts, a directory included; a status that cannot be read does not.
bool candidateExists(const std::filesystem::path& path)
{
    // The error_code overload does not throw for a path that cannot be examined, so the search
    // simply goes on to the next candidate.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (ec)
        return false;
    return status.type() != std::filesystem::file_type::not_found && status.type() != std::filesystem::file_type::none;
}

} // namespace

std::optional<std::string> getEnvUtf8(std::string_view name)
{
    const std::string key(name); // getenv needs a terminated name
    const char* value = std::getenv(key.c_str());
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

std::filesystem::path pathFromEnv(const EnvReader& reader, std::string_view name)
{
    // Calling an empty std::function would throw std::bad_function_call.
    if (!reader)
        return {};
    const std::optional<std::string> value = reader(name);
    if (!value || value->empty())
        return {};
    return pathFromUtf8(*value);
}

std::filesystem::path homeConfigPath(const EnvReader& reader)
{
    const std::filesystem::path home = pathFromEnv(reader, "HOME");
    if (home.empty())
        return {};
    return home / kHomeFolder / kFileName;
}

std::filesystem::path currentDirConfigPath()
{
    std::error_code ec;
    const std::filesystem::path current = std::filesystem::current_path(ec);
    if (ec || current.empty())
        return kFileName;
    return current / kFileName;
}

std::vector<std::filesystem::path> configFileCandidates(const EnvReader& reader)
{
    std::vector<std::filesystem::path> candidates;
    // the base directory rules treat a relative XDG_CONFIG_HOME as invalid
    const std::filesystem::path xdg = pathFromEnv(reader, "XDG_CONFIG_HOME");
    // A relative value is skipped, not resolved: with XDG_CONFIG_HOME=conf the list starts with
    // the HOME entries.
    if (!xdg.empty() && xdg.is_absolute())
        candidates.push_back(xdg / kAppFolder / kFileName);
    const std::filesystem::path home = pathFromEnv(reader, "HOME");
    if (!home.empty())
        candidates.push_back(home / ".config" / kAppFolder / kFileName);
    // Added last, after the .config path from the same HOME, so it is picked only when it exists
    // and no earlier candidate does; a new file is not placed here.
    if (std::filesystem::path legacy = homeConfigPath(reader); !legacy.empty())
        candidates.push_back(std::move(legacy));
    return candidates;
}

std::filesystem::path configFilePath(const EnvReader& reader)
{
    const std::vector<std::filesystem::path> candidates = configFileCandidates(reader);
    // Must come before front(), which is undefined on an empty vector.
    if (candidates.empty())
        return currentDirConfigPath();
    // With XDG_CONFIG_HOME=/x and HOME=/h, an existing /h/.vexaviewer/config.json is returned if
    // the two paths before it are absent; if none exists, the result is /x/VexaViewer/config.json.
    for (const std::filesystem::path& candidate : candidates)
        if (candidateExists(candidate))
            return candidate;
    return candidates.front();
}

std::filesystem::path defaultConfigFilePath()
{
    return configFilePath(getEnvUtf8);
}

} // namespace vexa
