#pragma once

// Once per run the program asks the product web site for the latest desktop release. The check runs
// on a background task; the main loop takes its result through the future without waiting, and the
// status bar announces a newer version. A failed check is silent apart from a debug log line.

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "online/http_transport.h"

namespace vexa
{

inline constexpr int32_t kVersionCheckTimeoutMs = 5000;
// A longer "version" is not a version: refused rather than shown in the status bar.
inline constexpr size_t kMaxVersionTextBytes = 64;

enum class VersionCheckStatus : int32_t
{
    UpToDate = 0,
    UpdateAvailable = 1,
    Failed = 2,
};

struct VersionCheckResult
{
    VersionCheckStatus status = VersionCheckStatus::Failed;
    std::string latest;          // the latest version text from the service
    std::string link;            // the platform entry's optional "link" (carried, never opened)
    std::string downloadPageUrl; // the page the update notice opens
    std::string error;           // why the check failed
};

// Where the latest-version document is and how to read it.
struct VersionService
{
    std::string documentUrl;           // empty: not configured
    std::string platformKey = "linux"; // the document's member this program reads
    std::string downloadPageUrl;       // put into every result
    std::string extraCaFile;           // PEM CA file trusted besides the system's; empty: none

    bool configured() const { return !documentUrl.empty(); }
};

// Starts checkLatestVersion at once on a background task and returns its future. The future's
// destructor waits for the task; its holder cancels `cancel` first when it must not wait.
std::future<VersionCheckResult> startVersionCheckAsync(std::string current, int32_t timeoutMs, VersionService service,
                                                       std::shared_ptr<HttpCancel> cancel);

// GETs the document with "Accept: application/json" (time-out 5000 ms when `timeoutMs` <= 0) and
// evaluates it against `current`. Never throws. An unconfigured service fails without a request.
VersionCheckResult checkLatestVersion(const std::string& current, int32_t timeoutMs, const VersionService& service,
                                      HttpCancel* cancel = nullptr);

// Evaluates a latest-version document: "unsupported platform" (empty key), "invalid latest
// response" (not a JSON object), "platform version not found" (no object under the key, looked for
// in the "data" object when there is one), "latest version missing" (no non-empty "version" string),
// "latest version invalid" (longer than 64 bytes or holding control bytes); otherwise UpToDate or
// UpdateAvailable with the version, the optional "link" and `downloadPageUrl`.
VersionCheckResult parseLatestVersionResponse(std::string_view body, std::string_view platform,
                                              std::string_view current, std::string_view downloadPageUrl);

// The "data" member when `value` is an object holding "data" as an object; otherwise `value`.
const nlohmann::json& unwrapDataObject(const nlohmann::json& value);

// The dotted decimal numbers of a version text, after an optional leading 'v' or 'V': "1.2.3" gives
// 1, 2, 3; reading stops at the first byte that is not a digit, or at a dot not followed by one;
// each number is capped at 1000000.
std::vector<int> parseVersionNumbers(std::string_view text);

// -1, 0 or 1 as `a` is below, equal to or above `b`, number by number, a missing number read as 0.
int compareVersions(std::string_view a, std::string_view b);

// A Failed result with `error`.
VersionCheckResult versionCheckFailure(std::string error);

} // namespace vexa
