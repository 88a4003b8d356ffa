// The online services' steps: the version check started at start-up and polled every frame, the
// feedback submission, the download page behind the update notice, and the end of the background
// requests at shut-down.

#include "viewer/app_state_online.h"

#include <chrono>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "online/track_event.h"
#include "online/url_policy.h"
#include "src/core/shared_helpers.h"

namespace vexa
{
namespace
{

// The version check and the feedback service each get a service filled from the settings; this one
// is built afresh per submission, so it takes the settings as they are at that moment.
FeedbackService feedbackServiceOf(const OnlineSettings& settings)
{
    FeedbackService service;
    service.endpoint = settings.feedbackUrl;
    service.token = settings.feedbackToken;
    service.extraCaFile = settings.extraCaFile;
    return service;
}

} // namespace

void OnlineFeature::startVersionCheck()
{
    // pollVersionCheck clears the flag when it takes a result, so this turns a call away only
    // while a check is under way.
    if (versionCheck.started)
        return;
    // Set ahead of the return below, so the state holds the settings' page even when no check
    // runs.
    versionCheck.downloadPageUrl = settings.downloadPageUrl;
    if (!settings.versionCheckConfigured())
        return; // no document to ask: no thread, no connection

    VersionService service;
    service.documentUrl = settings.versionUrl;
    service.platformKey = settings.versionPlatform;
    service.downloadPageUrl = settings.downloadPageUrl;
    service.extraCaFile = settings.extraCaFile;
    versionCheck.started = true;
    // The task shares its cancel token with the feedback submission, so the one cancel() in stop()
    // reaches both.
    versionCheck.future = startVersionCheckAsync("0.3.0", kVersionCheckTimeoutMs, std::move(service), cancel);
}

void OnlineFeature::pollVersionCheck()
{
    // wait_for needs a future with a shared state, hence the valid() test first.
    if (!versionCheck.started || !versionCheck.future.valid())
        return;
    if (versionCheck.future.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;

    // get() leaves the future invalid, so a result is taken once and stop() then has nothing to
    // wait for here.
    VersionCheckResult result = versionCheck.future.get();
    versionCheck.status = static_cast<int32_t>(result.status);
    versionCheck.latestVersion = std::move(result.latest);
    versionCheck.latestLink = std::move(result.link);
    // This may put an empty string over the settings' page; openDownloadPage falls back on the
    // settings in that case.
    versionCheck.downloadPageUrl = std::move(result.downloadPageUrl);
    versionCheck.error = std::move(result.error);
    versionCheck.started = false;

    if (result.status == VersionCheckStatus::UpdateAvailable)
    {
        // The version is read from the state because result.latest has been moved from.
        spdlog::info("Desktop update available: current={} latest={}", "0.3.0", versionCheck.latestVersion);
        nlohmann::json content = nlohmann::json::object();
        content["current_version"] = "0.3.0";
        content["latest_version"] = versionCheck.latestVersion;
        trackEvent("desktop_update_available", safeDumpJson(content));
    }
    else if (!versionCheck.error.empty())
    {
        spdlog::debug("Desktop version check skipped: {}", versionCheck.error);
    }
}

void OnlineFeature::submitFeedback()
{
    FeedbackRequest request;
    // The request owns copies of the form's texts, as the task may outlast further edits to the
    // form.
    request.content = std::string(feedbackForm.contentText());
    request.authorEmail = std::string(feedbackForm.emailText());
    request.type = feedbackTypeFromIndex(feedbackForm.type);
    request.timeoutMs = kFeedbackTimeoutMs;
    feedbackFuture = submitFeedbackAsync(std::move(request), feedbackServiceOf(settings), cancel);
    feedbackForm.markSubmitted();
}

void OnlineFeature::pollFeedback()
{
    // A zero wait only asks whether the task is done, so a frame never stalls on the network.
    if (feedbackForm.submitting && feedbackFuture.valid() &&
        feedbackFuture.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
    {
        FeedbackResult result = feedbackFuture.get();
        feedbackForm.takeOutcome(result.success, result.status, std::move(result.message));
    }
}

void OnlineFeature::openDownloadPage() const
{
    const std::string& url =
        versionCheck.downloadPageUrl.empty() ? settings.downloadPageUrl : versionCheck.downloadPageUrl;
    // only web pages go to the browser; the document's "link" is never opened
    if (isWebUrl(url) && openWithShell(url))
    {
        // The event is sent only once the shell call has reported success; a refused address and a
        // failed opening both end at the warning below.
        nlohmann::json content = nlohmann::json::object();
        content["latest_version"] = versionCheck.latestVersion;
        trackEvent("desktop_update_notice_click", safeDumpJson(content));
        return;
    }
    spdlog::warn("Failed to open desktop download page: {}", url);
}

void OnlineFeature::stop()
{
    // the tasks' futures wait for them; cancelled, their requests end at once instead of at the time-out
    cancel->cancel();
    // A future is invalid when its task never started or its result was already taken; waiting on
    // it would be undefined.
    if (versionCheck.future.valid())
        versionCheck.future.wait();
    if (feedbackFuture.valid())
        feedbackFuture.wait();
}

} // namespace vexa
