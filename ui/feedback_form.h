#pragma once

// The state of the "Send Feedback" form, without ImGui: the two text buffers, the category, whether
// a submission is under way and the outcome of the last one. The form keeps its texts and type
// between openings; a successful submission empties the content.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexa
{

inline constexpr size_t kFeedbackContentBytes = 4096; // with the terminating zero
inline constexpr size_t kFeedbackEmailBytes = 256;
inline constexpr int32_t kFeedbackTypeCount = 5; // Bug, Feature Request, Question, Praise, Other

// True when `text` holds a byte other than space, tab, newline, vertical tab, form feed and
// carriage return.
bool hasVisibleText(std::string_view text);

enum class FeedbackStatusLine
{
    Empty,      // nothing submitted yet, or the outcome was cleared
    Submitting, // "Submitting..."
    Sent,       // "Feedback sent. Thank you!"
    Failed,     // "Failed to send feedback."
};

struct FeedbackForm
{
    std::array<char, kFeedbackContentBytes> content{}; // zero-terminated UTF-8
    std::array<char, kFeedbackEmailBytes> email{};     // zero-terminated UTF-8
    int32_t type = 0;                                  // 0 Bug, 1 Feature Request, 2 Question, 3 Praise, 4 Other
    bool submitting = false;
    bool resultShown = false; // the last outcome's line is shown
    bool outcomeSeen = false; // the open popup has drawn that line
    bool succeeded = false;   // the last outcome
    int32_t status = 0;
    std::string message;

    std::string_view contentText() const;
    std::string_view emailText() const;

    // Submit is enabled: a service is configured, nothing is under way and the content is visible.
    bool canSubmit(bool serviceConfigured) const;
    // A submission started: submitting, and the old outcome no longer shown.
    void markSubmitted();
    // The submission's outcome: stored and shown; success empties the content (e-mail and type stay).
    void takeOutcome(bool success, int32_t outcomeStatus, std::string outcomeMessage);
    // The popup opened again: an outcome it showed before is not shown again, while one that came in
    // while it was closed (a submission goes on after Close) is shown now.
    void popupOpened();
    // The open popup drew the status line.
    void statusLineDrawn();

    FeedbackStatusLine statusLine() const;
};

} // namespace vexa
