/*
 * Draws the application's modal dialogs anew each frame. Each draw function builds a label, turns
 * a set request flag into an ImGui popup, and returns early while beginCenteredModal reports it
 * closed. The content is then laid out from the top down, and alignButtonsRight moves the cursor
 * to the button row, which is why it has to run after the content. Decisions go back as return
 * values and typed feedback goes into the caller's form, so nothing is stored here between frames.
 * Probe calls describe the item submitted last and must stay right behind it.
 */
#include "ui/popups.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include <imgui.h>

#include "ui/imgui_internal_shim.h"
#include "ui/item_probe.h"
#include "ui/popup_layout.h"
#include "ui/text_table.h"

namespace vexa
{
namespace
{

constexpr ImGuiWindowFlags kModalFlags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings;
// Window-local x shared by the "Email" heading and its field, which keeps them in one column. The
// type list starts at the window's left padding and is kFeedbackTypeWidth wide, so with 190 here
// the padding has to stay below 30 or the two fields overlap.
constexpr float kFeedbackFieldX = 220.0f;
constexpr float kFeedbackTypeWidth = 190.0f;
constexpr float kFeedbackContentMinHeight = 120.0f;
constexpr float kAboutLabelWidth = 132.0f;
constexpr const char* kEmailHint = "name@example.com";

constexpr ImVec4 kSubmittingColor(0.72f, 0.84f, 0.92f, 1.0f);
constexpr ImVec4 kSentColor(0.45f, 0.86f, 0.55f, 1.0f);
constexpr ImVec4 kFailedColor(0.95f, 0.35f, 0.32f, 1.0f);
constexpr ImVec4 kDangerButton(0.50f, 0.16f, 0.14f, 1.0f);
constexpr ImVec4 kDangerButtonHovered(0.66f, 0.21f, 0.18f, 1.0f);
constexpr ImVec4 kDangerButtonActive(0.42f, 0.12f, 0.10f, 1.0f);

// Opens the popup `label` when its flag is set, clearing the flag; true when it was opened now.
bool openOnRequest(bool& openRequested, const std::string& label)
{
    if (!openRequested)
        return false;
    openRequested = false;
    // ImGui finds a popup by the id hashed from its label, so this has to be the same string, at
    // the same level of the id stack, that beginCenteredModal receives afterwards.
    ImGui::OpenPopup(label.c_str());
    return true;
}

// The bottom-right "Close", noted in the item probe as `probeName`.
bool closeButton(const char* probeName)
{
    const bool pressed = ImGui::Button(translate("Close"), ImVec2(kPopupButtonWidth, 0.0f));
    probeLastItem(probeName);
    return pressed;
}

// The bottom-right "Cancel" (focused when the popup opens) and the confirming button `confirmText`
// (drawn in the danger colours when asked); true when the confirming button was pressed. Both close
// the popup.
bool cancelOrConfirm(const char* confirmText, bool danger, const std::string& probeName)
{
    alignButtonsRight(2);
    if (ImGui::Button(translate("Cancel"), ImVec2(kPopupButtonWidth, 0.0f)))
        ImGui::CloseCurrentPopup();
    // Acts on the item submitted last, so it has to stay between the two buttons; after the
    // confirming button it would make that one the default.
    ImGui::SetItemDefaultFocus();
    probeLastItem(probeName + ".cancel");
    ImGui::SameLine();
    if (danger)
    {
        // Three colours are pushed here and three popped below under the same condition; a colour
        // added to one side only would unbalance ImGui's style stack.
        ImGui::PushStyleColor(ImGuiCol_Button, kDangerButton);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kDangerButtonHovered);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, kDangerButtonActive);
    }
    const bool confirmed = ImGui::Button(translate(confirmText), ImVec2(kPopupButtonWidth, 0.0f));
    if (danger)
        ImGui::PopStyleColor(3);
    probeLastItem(probeName + ".confirm");
    // Closing only marks the popup as closed: the caller is still inside it and must reach
    // EndPopup in this frame.
    if (confirmed)
        ImGui::CloseCurrentPopup();
    return confirmed;
}

const char* feedbackTypeLabel(int32_t index)
{
    // Built again on each call, so the labels follow a change of language.
    const std::array<const char*, kFeedbackTypeCount> labels = {
        translate("Bug"), translate("Feature Request"), translate("Question"), translate("Praise"), translate("Other")};
    // An index outside the list is pulled to its nearest end, so -1 reads as "Bug" instead of
    // reaching outside the array.
    return labels[static_cast<size_t>(std::clamp(index, 0, kFeedbackTypeCount - 1))];
}

// The status line's name in the item probe.
const char* statusLineName(FeedbackStatusLine line)
{
    switch (line)
    {
    case FeedbackStatusLine::Empty:
        return "empty";
    case FeedbackStatusLine::Submitting:
        return "submitting";
    case FeedbackStatusLine::Sent:
        return "sent";
    case FeedbackStatusLine::Failed:
        return "failed";
    }
    // Reached only by a value that is none of the enumerators; with no default case above, a
    // compiler can still warn about an enumerator that was added but not handled.
    return "unknown";
}

// The line below the content box (noted in the item probe as "popup.feedback.status.<name>").
void drawFeedbackStatusLine(FeedbackForm& form, bool serviceConfigured)
{
    // Comes before both reads of statusLine() below, so the probed name and the drawn text reflect
    // the form after this call.
    form.statusLineDrawn();
    // The rectangle is all zeros because only the name carries information: it tells which status
    // was drawn.
    if (ItemProbe* probe = currentItemProbe())
        probe->noteRect(std::string("popup.feedback.status.") + statusLineName(form.statusLine()), 0.0f, 0.0f, 0.0f,
                        0.0f);
    switch (form.statusLine())
    {
    case FeedbackStatusLine::Submitting:
        ImGui::TextColored(kSubmittingColor, "%s", translate("Submitting..."));
        return;
    case FeedbackStatusLine::Sent:
        ImGui::TextColored(kSentColor, "%s", translate("Feedback sent. Thank you!"));
        return;
    case FeedbackStatusLine::Failed:
        ImGui::TextColored(kFailedColor, "%s", translate("Failed to send feedback."));
        return;
    case FeedbackStatusLine::Empty:
        break;
    }
    // Only the Empty status gets here, so the outcome of a submission takes precedence over the
    // hint about a missing service.
    if (!serviceConfigured)
        ImGui::TextDisabled("%s", translate("Feedback cannot be sent: no feedback service is configured."));
    else
        ImGui::TextUnformatted(""); // keeps the line's height
}

void aboutRow(const char* label, std::string_view value)
{
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextDisabled("%s", translate(label));
    ImGui::TableSetColumnIndex(1);
    // A wrap position of 0 wraps at the right edge of the column, so a long website address goes
    // on to further lines.
    ImGui::PushTextWrapPos(0.0f);
    // Passed as begin and end because a string_view need not be null-terminated.
    ImGui::TextUnformatted(value.data(), value.data() + value.size());
    ImGui::PopTextWrapPos();
}

// Unlike aboutRow, this draws both texts as given, so the caller translates the action.
void shortcutRow(const char* key, const char* action)
{
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextUnformatted(key);
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(action);
}

} // namespace

void alignButtonsRight(int buttonCount)
{
    const ImGuiStyle& style = ImGui::GetStyle();
    ButtonRowMetrics metrics;
    metrics.windowWidth = ImGui::GetWindowWidth();
    metrics.windowHeight = ImGui::GetWindowHeight();
    metrics.paddingX = style.WindowPadding.x;
    metrics.paddingY = style.WindowPadding.y;
    metrics.spacingX = style.ItemSpacing.x;
    metrics.spacingY = style.ItemSpacing.y;
    metrics.frameHeight = ImGui::GetFrameHeight();
    // Read at the time of the call: content that reaches further down than usual pushes the
    // buttons below it instead of being covered by them.
    metrics.cursorY = ImGui::GetCursorPosY();
    const ButtonRowOrigin origin = buttonRowOrigin(metrics, buttonCount);
    ImGui::SetCursorPos(ImVec2(origin.x, origin.y));
}

bool beginCenteredModal(const char* label, ImVec2 size)
{
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 centre(viewport->WorkPos.x + viewport->WorkSize.x * 0.5f,
                        viewport->WorkPos.y + viewport->WorkSize.y * 0.5f);
    // Applies only when the popup appears, so a modal the user has dragged is not pulled back to
    // the centre each frame.
    ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // a modal already open stays inside a window made smaller, so its buttons stay in reach
    if (const std::optional<ImVec2> open = imgui_shim::drawnWindowPos(label))
    {
        const PopupOrigin origin = keepPopupInside(open->x, open->y, size.x, size.y, viewport->WorkPos.x,
                                                   viewport->WorkPos.y, viewport->WorkSize.x, viewport->WorkSize.y);
        // Replaces the position requested above, and only when the window has to move. With a work
        // area from 0 to 600, a modal 520 wide at x = 200 is moved to 600 - 520 = 80; one at x =
        // 50 keeps its place.
        if (origin.x != open->x || origin.y != open->y)
            ImGui::SetNextWindowPos(ImVec2(origin.x, origin.y), ImGuiCond_Always);
    }
    // Forced each frame, so the window has the same size that keepPopupInside calculated with.
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    // While the popup is closed, ImGui drops the position and size set above, so they do not leak
    // into the next window.
    return ImGui::BeginPopupModal(label, nullptr, kModalFlags);
}

FeedbackPopupAction drawFeedbackPopup(bool& openRequested, FeedbackForm& form, bool serviceConfigured)
{
    const std::string label = translatedLabel("Send Feedback", "SendFeedbackPopup");
    if (openOnRequest(openRequested, label))
        form.popupOpened(); // an outcome shown before is not shown again
    if (!beginCenteredModal(label.c_str(), ImVec2(520.0f, 360.0f)))
        return FeedbackPopupAction::None;

    FeedbackPopupAction action = FeedbackPopupAction::None;
    ImGui::TextUnformatted(translate("Type"));
    ImGui::SameLine(kFeedbackFieldX);
    ImGui::TextUnformatted(translate("Email"));

    ImGui::SetNextItemWidth(kFeedbackTypeWidth);
    // EndCombo may only be called when this returned true.
    const bool typeListOpen = ImGui::BeginCombo("##FeedbackType", feedbackTypeLabel(form.type));
    if (!typeListOpen)
        probeLastItem("popup.feedback.type"); // an open list is the last item then
    if (typeListOpen)
    {
        probeRect("popup.feedback.typeList", 0.0f, 0.0f, 0.0f, 0.0f);
        for (int32_t i = 0; i < kFeedbackTypeCount; ++i)
        {
            const bool selected = form.type == i;
            // The choice is written to the form at once; no button has to confirm it.
            if (ImGui::Selectable(feedbackTypeLabel(i), selected))
                form.type = i;
            if (selected)
                ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine(kFeedbackFieldX);
    // A tiny negative width stretches the field to the right edge of the window's content.
    ImGui::SetNextItemWidth(-FLT_MIN);
    // ImGui edits the form's buffer in place, and its size is the limit for the text including the
    // terminating null.
    ImGui::InputTextWithHint("##FeedbackEmail", kEmailHint, form.email.data(), form.email.size());
    if (ItemProbe* probe = currentItemProbe())
    {
        probe->noteLastItem("popup.feedback.email");
        // what the field holds, for a test that types into it (blanks would split the probe's line)
        std::string typed(form.emailText());
        std::replace(typed.begin(), typed.end(), ' ', '_');
        probe->noteRect("popup.feedback.emailText." + typed, 0.0f, 0.0f, 0.0f, 0.0f);
    }

    ImGui::Spacing();
    ImGui::TextUnformatted(translate("Content"));
    const ImGuiStyle& style = ImGui::GetStyle();
    // Takes what is left after reserving two rows, for the status line and the buttons. With a
    // height of 360, padding 8, rows of 27 and the cursor at 100, that is 360 - 8 - 54 - 100 =
    // 198; below 120 the minimum applies.
    const float contentHeight = std::max(ImGui::GetWindowHeight() - style.WindowPadding.y -
                                             2.0f * ImGui::GetFrameHeightWithSpacing() - ImGui::GetCursorPosY(),
                                         kFeedbackContentMinHeight);
    ImGui::InputTextMultiline("##FeedbackContent", form.content.data(), form.content.size(),
                              ImVec2(-FLT_MIN, contentHeight));
    probeLastItem("popup.feedback.content");

    drawFeedbackStatusLine(form, serviceConfigured);

    alignButtonsRight(2);
    if (closeButton("popup.feedback.close"))
        ImGui::CloseCurrentPopup(); // a submission in flight goes on and is shown when the popup opens again
    ImGui::SameLine();
    // A disabled button never reports a press, so Submit is returned only when the form allows it.
    ImGui::BeginDisabled(!form.canSubmit(serviceConfigured));
    // The popup stays open after Submit, so the status line can show how the submission goes.
    if (ImGui::Button(translate("Submit"), ImVec2(kPopupButtonWidth, 0.0f)))
        action = FeedbackPopupAction::Submit;
    probeLastItem("popup.feedback.submit");
    ImGui::EndDisabled();
    ImGui::EndPopup();
    return action;
}

void drawAboutPopup(bool& openRequested, std::string_view websiteUrl)
{
    const std::string label = translatedLabel("About Pellix Viewer", "AboutPellixViewer");
    openOnRequest(openRequested, label);
    if (!beginCenteredModal(label.c_str(), ImVec2(520.0f, 280.0f)))
        return;

    // Pushed only after the early return, so a closed popup leaves the style stack untouched.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 10.0f));
    ImGui::TextUnformatted("Pellix Viewer");
    ImGui::SameLine();
    ImGui::TextDisabled("v%s", "0.3.0");
    ImGui::TextWrapped("%s", translate(kAboutDescription));
    ImGui::Separator();
    if (ImGui::BeginTable("AboutDetailsTable", 2, ImGuiTableFlags_SizingStretchProp))
    {
        ImGui::TableSetupColumn("Label", ImGuiTableColumnFlags_WidthFixed, kAboutLabelWidth);
        ImGui::TableSetupColumn("Value", ImGuiTableColumnFlags_WidthStretch);
        aboutRow("Brand", "Korvane");
        aboutRow("Product website", websiteUrl.empty() ? std::string_view("--") : websiteUrl);
        aboutRow("Supported formats", ".ply .splat .ksplat .spz .sog");
        aboutRow("Renderer", "Dawn WebGPU compute pipeline");
        ImGui::EndTable();
    }
    // Has to come before alignButtonsRight, which reads the item spacing from the current style.
    ImGui::PopStyleVar();

    alignButtonsRight(1);
    if (closeButton("popup.about.close"))
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void drawShortcutsPopup(bool& openRequested)
{
    const std::string label = translatedLabel("Keyboard Shortcuts", "KeyboardShortcuts");
    openOnRequest(openRequested, label);
    if (!beginCenteredModal(label.c_str(), ImVec2(560.0f, 360.0f)))
        return;

    if (ImGui::BeginTable("ShortcutsTable", 2, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_BordersInnerV))
    {
        ImGui::TableSetupColumn(translate("Key"));
        ImGui::TableSetupColumn(translate("Action"));
        ImGui::TableHeadersRow();
        shortcutRow("Cmd/Ctrl+O", translate("Open model file"));
        shortcutRow("Cmd/Ctrl+S", translate("Save screenshot"));
        shortcutRow("F", translate("Toggle fullscreen viewport"));
        shortcutRow("Esc", translate("Exit fullscreen or unlock first-person cursor"));
        shortcutRow("Space", translate("Jump to Origin"));
        shortcutRow("Home", translate("Focus on scene"));
        ImGui::EndTable();
    }

    alignButtonsRight(1);
    if (closeButton("popup.shortcuts.close"))
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

bool drawResetSettingsPopup(bool& openRequested)
{
    const std::string label = translatedLabel("Reset All Settings?", "ResetAllSettingsPopup");
    openOnRequest(openRequested, label);
    if (!beginCenteredModal(label.c_str(), ImVec2(460.0f, 170.0f)))
        return false;
    ImGui::TextWrapped("%s", translate("Reset viewer configuration to defaults. Recent files, recent workspaces, and "
                                       "language selection will be kept. Camera bookmarks, render settings, layout, "
                                       "theme, camera parameters, and other saved viewer settings will be cleared."));
    // Kept in a variable because EndPopup must run before the result is returned; the reset itself
    // is left to the caller.
    const bool reset = cancelOrConfirm("Reset", true, "popup.reset");
    ImGui::EndPopup();
    return reset;
}

bool drawReplaceBookmarksPopup(bool& openRequested, size_t listCount, size_t fileCount)
{
    const std::string label = translatedLabel("Replace Camera Bookmarks?", "ReplaceCameraBookmarksPopup");
    openOnRequest(openRequested, label);
    if (!beginCenteredModal(label.c_str(), ImVec2(460.0f, 170.0f)))
        return false;
    ImGui::TextWrapped("%s", translate("The imported file replaces every camera bookmark in the list."));
    // Both counts are only displayed; they do not affect the result.
    ImGui::Text("%s: %zu", translate("Bookmarks in the list"), listCount);
    ImGui::Text("%s: %zu", translate("Bookmarks in the file"), fileCount);
    // Drawn in the normal button colours, unlike the confirming button of the reset popup.
    const bool replace = cancelOrConfirm("Replace", false, "popup.replace");
    ImGui::EndPopup();
    return replace;
}

} // namespace vexa
