#pragma once

// The App's share of the online services: their settings, the one cancel token that ends the App's
// background requests at shut-down, the version check's state and the feedback form with its
// submission under way.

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
};

} // namespace vexa
