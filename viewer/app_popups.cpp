// The App's modal popups: the feedback form with its submission, and the About and Keyboard
// Shortcuts boxes. The menus only set the request flags in App::popupRequests.

#include <chrono>

#include "online/feedback_client.h"
#include "ui/popups.h"
#include "viewer/app.h"

namespace vexa
{
namespace
{

FeedbackService feedbackServiceOf(const OnlineSettings& settings)
{
    FeedbackService service;
    service.endpoint = settings.feedbackUrl;
    service.token = settings.feedbackToken;
    service.extraCaFile = settings.extraCaFile;
    return service;
}

} // namespace

void App::pollFeedback()
{
    if (feedbackForm.submitting && feedbackFuture.valid() &&
        feedbackFuture.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
    {
        FeedbackResult result = feedbackFuture.get();
        feedbackForm.takeOutcome(result.success, result.status, std::move(result.message));
    }
}

void App::drawFeedbackPopup()
{
    const bool configured = online.settings.feedbackConfigured();
    if (vexa::drawFeedbackPopup(popupRequests.feedback, feedbackForm, configured, itemProbe.get()) !=
            FeedbackPopupAction::Submit ||
        !feedbackForm.canSubmit(configured))
        return;

    FeedbackRequest request;
    request.content = std::string(feedbackForm.contentText());
    request.authorEmail = std::string(feedbackForm.emailText());
    request.type = feedbackTypeFromIndex(feedbackForm.type);
    request.timeoutMs = kFeedbackTimeoutMs;
    feedbackFuture = submitFeedbackAsync(std::move(request), feedbackServiceOf(online.settings), online.cancel);
    feedbackForm.markSubmitted();
}

void App::drawAboutPopups()
{
    drawAboutPopup(popupRequests.about, online.settings.websiteUrl, itemProbe.get());
    drawShortcutsPopup(popupRequests.shortcuts, itemProbe.get());
}

} // namespace vexa
