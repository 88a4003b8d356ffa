#include "src/core/shared_helpers.h"

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <thread>

#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include "src/core/format_key.h"

extern char** environ;

namespace vexa
{

namespace
{

constexpr size_t kMaxExtensionBytes = 16;

// The keys the format registry has readers for.
constexpr std::string_view kReadFormatKeys[] = {"ply", "compressed.ply", "splat", "ksplat", "spz", "sog"};

} // namespace

std::string safeDumpJson(const nlohmann::json& value)
{
    try
    {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    catch (...)
    {
        // bad_alloc or a library fault: an event payload is never worth more than an empty text
        return {};
    }
}

std::string withDefaultExtension(std::string_view utf8Path, std::string_view extension)
{
    const std::filesystem::path path(utf8Path); // UTF-8 bytes on Linux
    std::string result(utf8Path);
    if (path.has_filename() && !path.has_extension())
        result += extension;
    return result;
}

std::string lowerFileExtension(std::string_view utf8Path)
{
    const size_t lastSeparator = utf8Path.find_last_of("/\\");
    const size_t lastDot = utf8Path.find_last_of('.');
    if (lastDot == std::string_view::npos)
        return {};
    if (lastSeparator != std::string_view::npos && lastDot < lastSeparator)
        return {};

    const std::string_view extension = utf8Path.substr(lastDot + 1);
    if (extension.size() > kMaxExtensionBytes)
        return {};

    std::string lowered(extension);
    for (char& c : lowered)
    {
        // tolower of a negative char is undefined: UTF-8 lead and continuation bytes are >= 0x80
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lowered;
}

std::string eventFormatKey(std::string_view utf8Path)
{
    const std::string key = formatKeyFromPath(utf8Path);
    for (const std::string_view known : kReadFormatKeys)
        if (key == known)
            return key;
    return "other";
}

std::string getOsVersionString()
{
    utsname info{};
    if (uname(&info) != 0 || info.release[0] == '\0')
        return "Linux";
    return info.release;
}

bool openWithShell(std::string_view utf8Text)
{
    if (utf8Text.empty() || utf8Text.front() == '-' || utf8Text.find('\0') != std::string_view::npos)
        return false;

    std::string program = "xdg-open";
    std::string argument(utf8Text);
    char* argv[] = {program.data(), argument.data(), nullptr};

    pid_t child = 0;
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;

    // The opener may run for as long as the browser it starts; reap it off the main thread so it
    // leaves no zombie behind.
    std::thread(
        [child]
        {
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR)
            {
            }
        })
        .detach();
    return true;
}

} // namespace vexa
