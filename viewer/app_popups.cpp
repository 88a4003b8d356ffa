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
    // a finished submission is picked up whether or not the popup is open
    if (online.feedbackForm.submitting && online.feedbackFuture.valid() &&
        online.feedbackFuture.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
    {
        FeedbackResult result = online.feedbackFuture.get();
        online.feedbackForm.takeOutcome(result.success, result.status, std::move(result.message));
    }
}

void App::drawFeedbackPopup()
{
    const bool configured = online.settings.feedbackConfigured();
    if (vexa::drawFeedbackPopup(popupRequests.feedback, online.feedbackForm, configured) !=
            FeedbackPopupAction::Submit ||
        !online.feedbackForm.canSubmit(configured))
        return;

    FeedbackRequest request;
    request.content = std::string(online.feedbackForm.contentText());
    request.authorEmail = std::string(online.feedbackForm.emailText());
    request.type = feedbackTypeFromIndex(online.feedbackForm.type);
    request.timeoutMs = kFeedbackTimeoutMs;
    online.feedbackFuture = submitFeedbackAsync(std::move(request), feedbackServiceOf(online.settings), online.cancel);
    online.feedbackForm.markSubmitted();
}

void App::drawAboutPopups()
{
    drawAboutPopup(popupRequests.about, online.settings.websiteUrl);
    drawShortcutsPopup(popupRequests.shortcuts);
}

} // namespace vexa
