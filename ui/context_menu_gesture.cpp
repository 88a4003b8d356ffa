/*
 * Follows each right-button press from click to release and reports at the release whether it was
 * a plain click.
 */
#include "ui/context_menu_gesture.h"

namespace vexa
{

bool ContextMenuGesture::step(const RightButtonFrame& frame)
{
    if (frame.clicked)
    {
        isArmed = frame.allowed && frame.hovered;
        wasDragged = false;
    }
    // Once set, this lasts for the rest of the press: moving back to the start doesn't make it a
    // click again.
    if (isArmed && frame.down && frame.dragX * frame.dragX + frame.dragY * frame.dragY > kContextMenuDragLimitSquared)
        wasDragged = true;

    bool open = false;
    if (isArmed && frame.released)
    {
        open = !wasDragged && frame.hovered;
        isArmed = false;
        wasDragged = false;
    }
    // Drops a press whose release was not reported, so it can't open the menu later.
    if (!frame.down && !frame.released)
    {
        isArmed = false;
        wasDragged = false;
    }
    return open;
}

} // namespace vexa
