#include "online/online_settings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>
#include <string.h> // explicit_bzero
#include <unistd.h>

#include "online/url_policy.h"

namespace vexa
{
namespace
{

constexpr const char* kTokenVariable = "VEXA_FEEDBACK_TOKEN";

std::string valueOf(const SettingLookup& lookup, const char* name)
{
    return lookup(name).value_or(std::string());
}

// A service address: kept when it may be requested, else refused with the reason.
std::string serviceUrl(const SettingLookup& lookup, const char* name, std::vector<std::string>& warnings)
{
    std::string url = valueOf(lookup, name);
    if (url.empty())
        return url;
    const UrlCheck check = checkRequestUrl(url);
    if (check.error.empty())
        return url;
    warnings.push_back(fmt::format("{} is ignored: {}", name, check.error));
    return {};
}

// An address the program only shows or hands to the browser: any http(s) URL.
std::string pageUrl(const SettingLookup& lookup, const char* name, std::vector<std::string>& warnings)
{
    std::string url = valueOf(lookup, name);
    if (url.empty() || isWebUrl(url))
        return url;
    warnings.push_back(fmt::format("{} is ignored: it is not an http or https URL", name));
    return {};
}

// Visible ASCII only: anything else could end the header line early or be read differently.
bool tokenFitsHeader(const std::string& token)
{
    return std::ranges::all_of(token, [](char c) { return c > ' ' && c < 0x7f; });
}

// unsetenv only drops the entries from the C library's list; the bytes stay in the process's initial
// environment block, which /proc/<pid>/environ shows to anyone who may read it for the whole run. So
// every value of `name` is overwritten in place first.
void eraseFromEnvironment(const char* name)
{
    const size_t nameBytes = std::strlen(name);
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (std::strncmp(*entry, name, nameBytes) == 0 && (*entry)[nameBytes] == '=')
        {
            char* value = *entry + nameBytes + 1;
            ::explicit_bzero(value, std::strlen(value)); // cannot be dropped as a dead store
        }
    ::unsetenv(name);
}

} // namespace

OnlineSettingsRead readOnlineSettings(const SettingLookup& lookup)
{
    OnlineSettingsRead read;
    OnlineSettings& settings = read.settings;
    std::vector<std::string>& warnings = read.warnings;

    settings.eventBaseUrl = serviceUrl(lookup, "VEXA_EVENT_URL", warnings);
    settings.versionUrl = serviceUrl(lookup, "VEXA_VERSION_URL", warnings);
    settings.feedbackUrl = serviceUrl(lookup, "VEXA_FEEDBACK_URL", warnings);

    SecretText token(valueOf(lookup, kTokenVariable));
    if (!token.empty() && !tokenFitsHeader(token.reveal()))
    {
        warnings.push_back(fmt::format("{} is ignored: it holds bytes a header cannot carry", kTokenVariable));
        token = SecretText();
    }
    if (!settings.feedbackUrl.empty() && token.empty())
    {
        warnings.push_back(fmt::format("VEXA_FEEDBACK_URL is ignored: {} is not set", kTokenVariable));
        settings.feedbackUrl.clear();
    }
    settings.feedbackToken = std::move(token);

    settings.websiteUrl = pageUrl(lookup, "VEXA_WEBSITE_URL", warnings);
    settings.downloadPageUrl = pageUrl(lookup, "VEXA_DOWNLOAD_URL", warnings);
    if (settings.downloadPageUrl.empty() && !settings.versionUrl.empty())
        settings.downloadPageUrl = urlOrigin(settings.versionUrl) + "/desktop";

    const std::string platform = valueOf(lookup, "VEXA_VERSION_PLATFORM");
    if (!platform.empty())
        settings.versionPlatform = platform;

    const std::string caFile = valueOf(lookup, "VEXA_CA_FILE");
    std::error_code error;
    if (!caFile.empty() && std::filesystem::is_regular_file(caFile, error) && ::access(caFile.c_str(), R_OK) == 0)
        settings.extraCaFile = caFile;
    else if (!caFile.empty())
        warnings.push_back(fmt::format("VEXA_CA_FILE is ignored: {} is not a readable file", caFile));
    return read;
}

OnlineSettingsRead onlineSettingsFromEnvironment()
{
    OnlineSettingsRead read = readOnlineSettings(
        [](const char* name) -> std::optional<std::string>
        {
            const char* value = std::getenv(name);
            if (value == nullptr)
                return std::nullopt;
            return std::string(value);
        });
    eraseFromEnvironment(kTokenVariable);
    return read;
}

std::string describeOnlineSettings(const OnlineSettings& settings)
{
    const auto state = [](bool on) { return on ? "on" : "off"; };
    return fmt::format("Online services: events {}, feedback {}, version check {} (platform \"{}\")",
                       state(settings.eventsConfigured()), state(settings.feedbackConfigured()),
                       state(settings.versionCheckConfigured()), settings.versionPlatform);
}

} // namespace vexa
