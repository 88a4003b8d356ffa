/*
 * Fetches a JSON document over HTTP, finds one platform's entry in it and compares the version
 * there with the running one. startVersionCheckAsync runs checkLatestVersion on another thread;
 * that makes the request and hands the body to parseLatestVersionResponse. Failures on the way
 * come back as a result carrying an error text, built by versionCheckFailure. The functions share
 * no state: the asynchronous task owns its inputs and holds a share of the cancel token.
 */
#include "online/version_check.h"

#include <algorithm>
#include <exception>

#include "formats/bounded_json.h"

namespace vexa
{
namespace
{

// Keeps the digit loop from overflowing: from the cap, one more digit gives at most 10000009,
// which fits an int. Longer numbers such as 20240115 all end at 1000000 and compare equal.
constexpr int kVersionNumberCap = 1000000;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool hasControlBytes(std::string_view text)
{
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 text
    // would count as control bytes.
    return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

} // namespace

VersionCheckResult versionCheckFailure(std::string error)
{
    VersionCheckResult result;
    result.error = std::move(error);
    return result;
}

// Accepts the document both bare and wrapped in "data". The result refers into `value`, which must
// outlive it.
const nlohmann::json& unwrapDataObject(const nlohmann::json& value)
{
    if (value.is_object())
    {
        const auto data = value.find("data");
        if (data != value.end() && data->is_object())
            return *data;
    }
    return value;
}

// Reads leading dotted numbers and stops at the first other character: "v1.10.2-beta" gives 1, 10,
// 2, and "beta" gives an empty list.
std::vector<int> parseVersionNumbers(std::string_view text)
{
    std::vector<int> numbers;
    size_t at = 0;
    if (!text.empty() && (text[0] == 'v' || text[0] == 'V'))
        at = 1;
    while (at < text.size() && isDigit(text[at]))
    {
        int value = 0;
        for (; at < text.size() && isDigit(text[at]); ++at)
            value = std::min(value * 10 + (text[at] - '0'), kVersionNumberCap);
        numbers.push_back(value);
        // a dot continues only when something follows it
        if (at + 1 >= text.size() || text[at] != '.')
            break;
        ++at;
    }
    return numbers;
}

// Compares number by number, with missing ones as 0, so "1.10" is above "1.9" and "1.2" equals
// "1.2.0". Text after the numbers has no influence.
int compareVersions(std::string_view a, std::string_view b)
{
    const std::vector<int> left = parseVersionNumbers(a);
    const std::vector<int> right = parseVersionNumbers(b);
    const size_t count = std::max(left.size(), right.size());
    for (size_t i = 0; i < count; ++i)
    {
        const int x = i < left.size() ? left[i] : 0;
        const int y = i < right.size() ? right[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

VersionCheckResult parseLatestVersionResponse(std::string_view body, std::string_view platform,
                                              std::string_view current, std::string_view downloadPageUrl)
{
    if (platform.empty())
        return versionCheckFailure("unsupported platform");
    const tes::BoundedJson parsed = tes::parseBoundedJson(body, {kMaxResponseBodyBytes, tes::kMaxJsonNesting});
    if (!parsed.ok() || !parsed.value.is_object())
        return versionCheckFailure("invalid latest response");

    // `root` and the iterators below point into `parsed`, which has to stay alive until the result
    // is filled.
    const nlohmann::json& root = unwrapDataObject(parsed.value);
    const auto entry = root.find(std::string(platform));
    if (entry == root.end() || !entry->is_object())
        return versionCheckFailure("platform version not found");
    const auto version = entry->find("version");
    if (version == entry->end() || !version->is_string() || version->get_ref<const std::string&>().empty())
        return versionCheckFailure("latest version missing");
    const std::string& latest = version->get_ref<const std::string&>();
    if (latest.size() > kMaxVersionTextBytes || hasControlBytes(latest))
        return versionCheckFailure("latest version invalid");

    VersionCheckResult result;
    result.latest = latest;
    // The link is optional: when absent or not a string, the check still succeeds.
    const auto link = entry->find("link");
    if (link != entry->end() && link->is_string())
        result.link = link->get<std::string>();
    result.downloadPageUrl = std::string(downloadPageUrl);
    result.status =
        compareVersions(latest, current) > 0 ? VersionCheckStatus::UpdateAvailable : VersionCheckStatus::UpToDate;
    return result;
}

VersionCheckResult checkLatestVersion(const std::string& current, int32_t timeoutMs, const VersionService& service,
                                      HttpCancel* cancel)
{
    if (!service.configured())
        return versionCheckFailure("version check not configured");
    try
    {
        HttpOptions options;
        options.extraCaFile = service.extraCaFile;
        options.cancel = cancel;
        const HttpResponse response = httpGet(service.documentUrl, {{"Accept", "application/json"}},
                                              timeoutMs > 0 ? timeoutMs : kVersionCheckTimeoutMs, options);
        if (response.ok)
            return parseLatestVersionResponse(response.body, service.platformKey, current, service.downloadPageUrl);
        return versionCheckFailure(response.error.empty() ? "latest request failed" : response.error);
    }
    catch (const std::exception& error)
    {
        // An exception with an empty message gets a fixed text, so the failure still says
        // something.
        return versionCheckFailure(error.what()[0] != '\0' ? error.what() : "unknown version check error");
    }
    catch (...)
    {
        return versionCheckFailure("unknown version check error");
    }
}

std::future<VersionCheckResult> startVersionCheckAsync(std::string current, int32_t timeoutMs, VersionService service,
                                                       std::shared_ptr<HttpCancel> cancel)
{
    try
    {
        // The async policy forces a separate thread. The returned future's destructor waits for
        // the task, so dropping it blocks until the request ends or `cancel` stops it. The
        // captured shared_ptr keeps the token alive for the whole call.
        return std::async(std::launch::async, [current = std::move(current), timeoutMs, service = std::move(service),
                                               cancel = std::move(cancel)]
                          { return checkLatestVersion(current, timeoutMs, service, cancel.get()); });
    }
    catch (const std::exception& error)
    {
        // std::async throws when no thread can be started; the caller then gets a future that is
        // already ready and holds the failure.
        std::promise<VersionCheckResult> failed;
        failed.set_value(versionCheckFailure(error.what()));
        return failed.get_future();
    }
}

} // namespace vexa
