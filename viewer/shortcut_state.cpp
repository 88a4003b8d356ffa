/*
 * Key levels polled per frame and presses noted between frames are merged into actions that last
 * one frame. notePress only records; step consumes the notes, passing each key through wentDown,
 * which also stores the level for the next comparison. A copy of the fullscreen state is carried
 * through step, so F, Escape and O in one frame act on each other's results.
 */
#include "viewer/shortcut_state.h"

#include <iterator>

namespace vexa
{
namespace
{

// The order must match held[] in step, and each code must be below kKeyCodeCount because it
// indexes the key arrays.
constexpr int32_t kShortcutKeys[] = {kKeyF, kKeyEscape, kKeyO, kKeyS, kKeySpace, kKeyHome};

} // namespace

void ShortcutKeys::notePress(int32_t key, bool commandModifier)
{
    // Only codes from the table reach the arrays, so GLFW's unknown key, -1, never becomes an
    // index.
    for (const int32_t shortcut : kShortcutKeys)
    {
        if (key != shortcut)
            continue;
        notedPress[static_cast<size_t>(key)] = true;
        notedCommandO = notedCommandO || (key == kKeyO && commandModifier);
        notedCommandS = notedCommandS || (key == kKeyS && commandModifier);
    }
}

bool ShortcutKeys::pressPending() const
{
    for (const int32_t key : kShortcutKeys)
    {
        if (notedPress[static_cast<size_t>(key)])
            return true;
    }
    return false;
}

bool ShortcutKeys::wentDown(int32_t key, bool pressed)
{
    const size_t index = static_cast<size_t>(key);
    // A press both noted and polled in one frame counts once; while the key stays held, the stored
    // level keeps it from firing again.
    const bool down = (pressed && !previousKeyDown[index]) || notedPress[index];
    previousKeyDown[index] = pressed;
    notedPress[index] = false;
    return down;
}

ShortcutActions ShortcutKeys::step(const ShortcutInput& input)
{
    ShortcutActions actions;
    const bool commandO = notedCommandO;
    const bool commandS = notedCommandS;
    notedCommandO = false;
    notedCommandS = false;

    // a popup or a text field has the keyboard: presses go to it, and what is held now does not fire
    // once it closes
    if (input.popupOpen || input.wantTextInput)
    {
        const bool held[] = {input.f, input.escape, input.o, input.s, input.space, input.home};
        for (size_t i = 0; i < std::size(kShortcutKeys); ++i)
        {
            previousKeyDown[static_cast<size_t>(kShortcutKeys[i])] = held[i];
            notedPress[static_cast<size_t>(kShortcutKeys[i])] = false;
        }
        return actions;
    }

    // Starting windowed, F and Escape in one frame give toggleFullscreen and then leaveFullscreen,
    // and the copy ends up false again.
    bool fullscreen = input.fullscreen;
    if (wentDown(kKeyF, input.f))
    {
        actions.toggleFullscreen = true;
        fullscreen = !fullscreen;
    }
    if (wentDown(kKeyEscape, input.escape))
    {
        if (fullscreen)
        {
            actions.leaveFullscreen = true;
            fullscreen = false;
        }
        else if (input.cursorCaptured)
        {
            actions.releaseCursor = true;
        }
    }

    // a noted press carries the modifiers it was made with; a polled one those held now
    const bool pressedO = notedPress[kKeyO];
    const bool pressedS = notedPress[kKeyS];
    // wentDown clears the notes, so pressedO and pressedS have to be read before these calls.
    const bool oDown = wentDown(kKeyO, input.o);
    const bool sDown = wentDown(kKeyS, input.s);
    const bool openCommand = oDown && ((pressedO && commandO) || input.commandModifier);
    const bool saveCommand = sDown && ((pressedS && commandS) || input.commandModifier);
    actions.openDialog = openCommand && !fullscreen;
    actions.saveDialog = saveCommand;

    actions.jumpToOrigin = wentDown(kKeySpace, input.space);
    actions.focusOnScene = wentDown(kKeyHome, input.home);
    return actions;
}

} // namespace vexa
