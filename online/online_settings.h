#pragma once

// Where the three online services live. Every address and the feedback token are settings, read from
// the environment at start-up; none is built into the program. A service whose address is not set
// does nothing: no thread, no connection.
//
//   VEXA_EVENT_URL         base URL of the usage-event service (its path is "/api")
//   VEXA_FEEDBACK_URL      the feedback endpoint (path "/api/v1/feedback")
//   VEXA_FEEDBACK_TOKEN    the feedback service's bearer token (needed with VEXA_FEEDBACK_URL)
//   VEXA_VERSION_URL       the latest-version document (path "/api/desktop/latest")
//   VEXA_DOWNLOAD_URL      the download page the update notice opens; default: the version
//                          document's site followed by "/desktop"
//   VEXA_WEBSITE_URL       the product web site shown in the About box
//   VEXA_VERSION_PLATFORM  the version document's platform key, "linux" by default
//   VEXA_CA_FILE           a PEM file of CA certificates trusted besides the system's (for tests)

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "online/secret_text.h"

namespace vexa
{

inline constexpr const char* kDefaultVersionPlatform = "linux";

struct OnlineSettings
{
    std::string eventBaseUrl;    // empty: no usage events
    std::string feedbackUrl;     // empty: feedback cannot be sent
    SecretText feedbackToken;    // only ever put into the feedback request's Authorization header
    std::string versionUrl;      // empty: no version check
    std::string downloadPageUrl; // http(s); empty when neither it nor the version URL is set
    std::string websiteUrl;      // http(s) or empty
    std::string extraCaFile;     // empty: the system's trust store only
    std::string versionPlatform = kDefaultVersionPlatform;

    bool eventsConfigured() const { return !eventBaseUrl.empty(); }
    bool feedbackConfigured() const { return !feedbackUrl.empty() && !feedbackToken.empty(); }
    bool versionCheckConfigured() const { return !versionUrl.empty(); }
};

struct OnlineSettingsRead
{
    OnlineSettings settings;
    std::vector<std::string> warnings; // settings that are set but refused, and why (never the token)
};

// The value of a setting by its variable name, or nothing when it is not set.
using SettingLookup = std::function<std::optional<std::string>(const char* name)>;

// Reads the settings through `lookup`. An empty value counts as not set. A URL that may not be
// requested (see checkRequestUrl), a token with bytes a header cannot carry, a feedback URL without
// a token and a CA file that is not a readable regular file are refused with a warning.
OnlineSettingsRead readOnlineSettings(const SettingLookup& lookup);

// readOnlineSettings over the process environment. Removes VEXA_FEEDBACK_TOKEN from the environment
// so that no child process (the browser started for a web page) inherits it, and overwrites its value
// where the process's environment block keeps it, so /proc/<pid>/environ no longer shows it either.
// Call before any thread starts: changing the environment is not thread-safe.
OnlineSettingsRead onlineSettingsFromEnvironment();

// One line for the log: which services are on. Names no address and no secret.
std::string describeOnlineSettings(const OnlineSettings& settings);

} // namespace vexa
