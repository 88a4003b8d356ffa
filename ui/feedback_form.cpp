/*
 * Carries the feedback form from one submission to the next: markSubmitted and takeOutcome bracket
 * a submission, popupOpened and statusLineDrawn decide how long its outcome stays visible, and
 * statusLine turns the resulting flags into the line to show.
 */
#include "ui/feedback_form.h"

#include <algorithm>
#include <cstring>

namespace vexa
{

bool hasVisibleText(std::string_view text)
{
    return std::ranges::any_of(text, [](char c)
                               { return c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r'; });
}

std::string_view FeedbackForm::contentText() const
{
    // The search for the zero stops at the array's size, so a completely filled buffer is not read
    // past its end.
    return std::string_view(content.data(), strnlen(content.data(), content.size()));
}

std::string_view FeedbackForm::emailText() const
{
    return std::string_view(email.data(), strnlen(email.data(), email.size()));
}

bool FeedbackForm::canSubmit(bool serviceConfigured) const
{
    return serviceConfigured && !submitting && hasVisibleText(contentText());
}

void FeedbackForm::markSubmitted()
{
    submitting = true;
    resultShown = false;
    outcomeSeen = false;
}

void FeedbackForm::takeOutcome(bool success, int32_t outcomeStatus, std::string outcomeMessage)
{
    succeeded = success;
    status = outcomeStatus;
    message = std::move(outcomeMessage);
    submitting = false;
    resultShown = true;
    outcomeSeen = false;
    if (success)
        content.fill('\0');
}

void FeedbackForm::popupOpened()
{
    if (outcomeSeen)
        resultShown = false;
}

void FeedbackForm::statusLineDrawn()
{
    // Drawing "Submitting" leaves this false, so an outcome that arrives after the popup closed
    // still survives the next popupOpened.
    outcomeSeen = outcomeSeen || resultShown;
}

FeedbackStatusLine FeedbackForm::statusLine() const
{
    if (submitting)
        return FeedbackStatusLine::Submitting;
    if (resultShown)
        return succeeded ? FeedbackStatusLine::Sent : FeedbackStatusLine::Failed;
    return FeedbackStatusLine::Empty;
}

} // namespace vexa
