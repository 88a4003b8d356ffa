// The App's online services: the version check started at start-up and polled every frame, the
// download page behind the update notice, and the end of the background requests at shut-down.

#include <chrono>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "online/track_event.h"
#include "online/url_policy.h"
#include "src/core/shared_helpers.h"
#include "viewer/app.h"

namespace vexa
{

void App::startVersionCheck()
{
    if (online.versionCheck.started)
        return;
    online.versionCheck.downloadPageUrl = online.settings.downloadPageUrl;
    if (!online.settings.versionCheckConfigured())
        return; // no document to ask: no thread, no connection

    VersionService service;
    service.documentUrl = online.settings.versionUrl;
    service.platformKey = online.settings.versionPlatform;
    service.downloadPageUrl = online.settings.downloadPageUrl;
    service.extraCaFile = online.settings.extraCaFile;
    online.versionCheck.started = true;
    online.versionCheck.future =
        startVersionCheckAsync("0.3.0", kVersionCheckTimeoutMs, std::move(service), online.cancel);
}

void App::pollVersionCheck()
{
    if (!online.versionCheck.started || !online.versionCheck.future.valid())
        return;
    if (online.versionCheck.future.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;

    VersionCheckResult result = online.versionCheck.future.get();
    online.versionCheck.status = static_cast<int32_t>(result.status);
    online.versionCheck.latestVersion = std::move(result.latest);
    online.versionCheck.latestLink = std::move(result.link);
    online.versionCheck.downloadPageUrl = std::move(result.downloadPageUrl);
    online.versionCheck.error = std::move(result.error);
    online.versionCheck.started = false;

    if (result.status == VersionCheckStatus::UpdateAvailable)
    {
        spdlog::info("Desktop update available: current={} latest={}", "0.3.0", online.versionCheck.latestVersion);
        nlohmann::json content = nlohmann::json::object();
        content["current_version"] = "0.3.0";
        content["latest_version"] = online.versionCheck.latestVersion;
        trackEvent("desktop_update_available", safeDumpJson(content));
    }
    else if (!online.versionCheck.error.empty())
    {
        spdlog::debug("Desktop version check skipped: {}", online.versionCheck.error);
    }
}

void App::openDownloadPage()
{
    const std::string& url = online.versionCheck.downloadPageUrl.empty() ? online.settings.downloadPageUrl
                                                                         : online.versionCheck.downloadPageUrl;
    // only web pages go to the browser; the document's "link" is never opened
    if (isWebUrl(url) && openWithShell(url))
    {
        nlohmann::json content = nlohmann::json::object();
        content["latest_version"] = online.versionCheck.latestVersion;
        trackEvent("desktop_update_notice_click", safeDumpJson(content));
        return;
    }
    spdlog::warn("Failed to open desktop download page: {}", url);
}

void App::stopOnlineTasks()
{
    // the tasks' futures wait for them; cancelled, their requests end at once instead of at the time-out
    online.cancel->cancel();
    if (online.versionCheck.future.valid())
        online.versionCheck.future.wait();
    if (online.feedbackFuture.valid())
        online.feedbackFuture.wait();
}

} // namespace vexa
