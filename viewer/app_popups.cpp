// The App's modal popups: the feedback form (its submission is the online record's), and the About and
// Keyboard Shortcuts boxes. The menus only set the request flags in App::popupRequests.

#include "ui/popups.h"
#include "viewer/app.h"

namespace vexa
{

void App::drawFeedbackPopup()
{
    const bool configured = online.settings.feedbackConfigured();
    if (vexa::drawFeedbackPopup(popupRequests.feedback, online.feedbackForm, configured) !=
            FeedbackPopupAction::Submit ||
        !online.feedbackForm.canSubmit(configured))
        return;
    online.submitFeedback();
}

void App::drawAboutPopups()
{
    drawAboutPopup(popupRequests.about, online.settings.websiteUrl);
    drawShortcutsPopup(popupRequests.shortcuts);
}

} // namespace vexa
