#pragma once

// Asks an X11 window to close the way a window manager's close button does (WM_DELETE_WINDOW), so
// the program under test ends through its normal shut-down. Kept apart because Xlib's macros collide
// with GoogleTest's names.

#include <string>

namespace vexa::test
{

// Sends WM_DELETE_WINDOW to the window `windowId` (decimal, as xdotool prints it) on `display`;
// false when the display cannot be opened or the id is not a number.
bool requestWindowClose(const std::string& display, const std::string& windowId);

} // namespace vexa::test
