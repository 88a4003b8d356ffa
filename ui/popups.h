#pragma once

// The modal popups "Send Feedback", "About Pellix Viewer", "Keyboard Shortcuts", "Reset All
// Settings?" and "Replace Camera Bookmarks?". Each opens in
// the frame its request flag is seen (the flag is cleared then), centred on the main viewport's work
// area, and stays open until one of its buttons closes it. The popups only record requests: the
// feedback popup returns Submit and the App sends the form.

#include <cstddef>
#include <string_view>

#include <imgui.h>

#include "ui/feedback_form.h"

namespace vexa
{

// Places the cursor for a row of `buttonCount` buttons, each 96 px wide, at the bottom right of the
// current window (buttonRowOrigin with the window's size, style and cursor).
void alignButtonsRight(int buttonCount);

// The next window centred on the main viewport's work area (pivot 0.5, 0.5) each time it opens, its
// size set every frame, then a modal popup with NoResize | NoSavedSettings and no close button.
// Returns whether the popup is open; ImGui::EndPopup must follow only then.
bool beginCenteredModal(const char* label, ImVec2 size);

enum class FeedbackPopupAction
{
    None,
    Submit, // send the form's content now
};

// "Send Feedback". Without a configured service the form says that feedback cannot be sent and
// Submit stays disabled. The item probe notes the content box, the Close and Submit buttons and the
// status line ("popup.feedback.content", "popup.feedback.close", "popup.feedback.submit",
// "popup.feedback.status.<empty|submitting|sent|failed>").
FeedbackPopupAction drawFeedbackPopup(bool& openRequested, FeedbackForm& form, bool serviceConfigured);

// "About Pellix Viewer": product, version, maker and a details table; `websiteUrl` empty shows "--".
// The item probe notes the Close button ("popup.about.close").
void drawAboutPopup(bool& openRequested, std::string_view websiteUrl);

// "Keyboard Shortcuts": a two-column table of keys and actions. The item probe notes the Close button
// ("popup.shortcuts.close").
void drawShortcutsPopup(bool& openRequested);

// "Reset All Settings?": what is reset and what is kept, "Cancel" (the default) and a red "Reset".
// True in the frame "Reset" was pressed; the popup is closed then. The item probe notes the buttons
// ("popup.reset.cancel", "popup.reset.confirm").
bool drawResetSettingsPopup(bool& openRequested);

// "Replace Camera Bookmarks?": asked before an imported file replaces a list that is not empty,
// showing how many bookmarks the list and the file hold; "Cancel" (the default) and "Replace". True
// in the frame "Replace" was pressed; the popup is closed then. "Cancel" only closes it. The item probe
// notes the buttons ("popup.replace.cancel", "popup.replace.confirm").
bool drawReplaceBookmarksPopup(bool& openRequested, size_t listCount, size_t fileCount);

} // namespace vexa
