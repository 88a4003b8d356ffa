#pragma once

// The App's share of the online services: their settings, the one cancel token that ends the App's
// background requests at shut-down, the version check's state and the feedback form with its
// submission under way, with the steps the App runs them by (viewer/app_state_online.cpp).

#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include "online/feedback_client.h"
#include "online/http_transport.h"
#include "online/online_settings.h"
#include "online/version_check.h"
#include "ui/feedback_form.h"

namespace vexa
{

struct VersionCheckState
{
    std::future<VersionCheckResult> future;
    bool started = false; // set when the check starts, cleared when its result is taken
    int32_t status = static_cast<int32_t>(VersionCheckStatus::Failed); // 2 until a result says otherwise
    std::string latestVersion;
    std::string latestLink;
    std::string downloadPageUrl; // the settings' download page until a result brings one
    std::string error;
};

struct OnlineFeature
{
    OnlineSettings settings;
    // cancelled before the App waits for its version check and feedback tasks
    std::shared_ptr<HttpCancel> cancel = std::make_shared<HttpCancel>();
    VersionCheckState versionCheck;
    FeedbackForm feedbackForm;
    std::future<FeedbackResult> feedbackFuture; // the submission under way

    // Starts the version check once, when the settings name a document to ask (no thread, no
    // connection otherwise); the download page is the settings' until a result brings one.
    void startVersionCheck();
    // Takes a finished version check's result (never waits); an update is logged and sent
    // ("desktop_update_available").
    void pollVersionCheck();
    // Sends the feedback form's text as a submission in the background.
    void submitFeedback();
    // Takes a finished feedback submission's outcome into the form, whether or not its popup is open.
    void pollFeedback();
    // Opens the download page of the update notice in the browser (web pages only) and sends
    // "desktop_update_notice_click"; a page that cannot be opened is logged.
    void openDownloadPage() const;
    // Ends the background requests at once and waits for their tasks (shut-down).
    void stop();
};

} // namespace vexa
