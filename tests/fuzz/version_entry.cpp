// The latest-version document's fuzz entry: the body as the version check evaluates it, the result's
// promises checked, and the document written back from the result evaluating to the same result.

#include <exception>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "online/version_check.h"
#include "tests/fuzz/entry_functions.h"

namespace vexa::fuzz
{
namespace
{

constexpr std::string_view kPlatform = "linux";
constexpr std::string_view kCurrent = "0.3.0";
constexpr std::string_view kDownloadPage = "https://downloads.pellix.test/desktop";

bool hasControlByte(const std::string& text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

FuzzVerdict runVersion(std::span<const uint8_t> input)
{
    const std::string_view body(reinterpret_cast<const char*>(input.data()), input.size());
    const VersionCheckResult result = parseLatestVersionResponse(body, kPlatform, kCurrent, kDownloadPage);
    if (result.status == VersionCheckStatus::Failed)
        return refused(result.error);

    // what the status bar would show
    if (!result.error.empty())
        return fault("a successful check carries an error: " + result.error);
    if (result.latest.empty() || result.latest.size() > kMaxVersionTextBytes || hasControlByte(result.latest))
        return fault(fmt::format("the version text {:?} is accepted", result.latest));
    if (result.downloadPageUrl != kDownloadPage)
        return fault("the download page is not the configured one");
    const bool newer = compareVersions(result.latest, kCurrent) > 0;
    if (newer != (result.status == VersionCheckStatus::UpdateAvailable))
        return fault(fmt::format("{} is reported as {}", result.latest, newer ? "up to date" : "an update"));
    if (compareVersions(kCurrent, result.latest) != -compareVersions(result.latest, kCurrent))
        return fault(fmt::format("comparing {} and {} depends on the order", result.latest, kCurrent));

    // the document of what was read gives the same result
    nlohmann::json entry = {{"version", result.latest}};
    if (!result.link.empty())
        entry["link"] = result.link;
    const nlohmann::json document = {{std::string(kPlatform), entry}};
    const VersionCheckResult again = parseLatestVersionResponse(document.dump(), kPlatform, kCurrent, kDownloadPage);
    if (again.status != result.status || again.latest != result.latest || again.link != result.link)
        return fault("the document written from the result evaluates to another result: " + document.dump());
    return roundTripped();
}

} // namespace

FuzzVerdict runVersionEntry(std::span<const uint8_t> input, FuzzSession&)
{
    try
    {
        return runVersion(input);
    }
    catch (const std::exception& e)
    {
        return fault(fmt::format("an exception leaves the version check: {}", e.what()));
    }
}

std::vector<Bytes> versionSeeds()
{
    // the service's documents, built with the JSON writer: plain, wrapped in "data", with other platforms
    const nlohmann::json documents[] = {
        {{"linux", {{"version", "0.4.1"}, {"link", "https://downloads.pellix.test/linux/0.4.1"}}}},
        {{"data", {{"linux", {{"version", "v0.3.0"}}}, {"windows", {{"version", "0.5"}}}}}},
        {{"linux", {{"version", "0.2.9-beta"}}}, {"macos", {{"version", "1.0.0"}}}},
    };
    std::vector<Bytes> seeds;
    for (const nlohmann::json& document : documents)
        seeds.push_back(textBytes(document.dump()));
    return seeds;
}

} // namespace vexa::fuzz
