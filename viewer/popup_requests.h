#pragma once

// Requests to open the modal popups. The menus set them; each popup opens one frame later, centred on
// the main viewport's work area, and clears its flag.

namespace vexa
{

struct PopupRequests
{
    bool resetSettings = false; // "Reset All Settings..."
    bool about = false;         // Help > About
    bool shortcuts = false;     // Help > Shortcuts
    bool feedback = false;      // "Send Feedback..."
};

} // namespace vexa
