#pragma once

// Requests to open the modal popups. The menus set them; each popup opens one frame later, centred on
// the main viewport's work area, and clears its flag.

#include <string_view>

namespace vexa
{

struct PopupRequests
{
    bool resetSettings = false;    // "Reset All Settings..."
    bool about = false;            // Help > About
    bool shortcuts = false;        // Help > Shortcuts
    bool feedback = false;         // "Send Feedback..."
    bool replaceBookmarks = false; // an imported bookmark file would replace a non-empty list
};

// Sets the flag of the popup named "about", "shortcuts" or "feedback" (VEXA_OPEN_POPUP, which opens
// one in the first frame for a screenshot of it); false for any other name.
inline bool requestPopupByName(PopupRequests& requests, std::string_view name)
{
    bool* flag = name == "about"       ? &requests.about
                 : name == "shortcuts" ? &requests.shortcuts
                 : name == "feedback"  ? &requests.feedback
                                       : nullptr;
    if (flag != nullptr)
        *flag = true;
    return flag != nullptr;
}

} // namespace vexa
