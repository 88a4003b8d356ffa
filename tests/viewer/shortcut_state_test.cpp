/*
 * Drives vexa::ShortcutKeys through tables of scripted frames, with no window or real keyboard.
 * For each frame, the presses the key callback would have seen are noted first, then the held keys
 * and surrounding state are passed to step(), and the resulting actions are compared as text with
 * the expected ones. One ShortcutKeys object lives through all frames of a case, so what an
 * earlier frame held or noted can affect a later one, while each case starts afresh.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "viewer/shortcut_state.h"

namespace
{

using vexa::ShortcutActions;
using vexa::ShortcutInput;

// One polled frame: the keys held ("F", "Esc", "O", "S", "Space", "Home", "Ctrl"), the state around
// them, and the presses the key callback saw since the last poll ("Space", "F", "O", "Ctrl+O", ...).
struct Frame
{
    // The table fills these fields with designated initializers, which must follow declaration
    // order, so reordering the fields breaks the cases below.
    std::vector<std::string> keys;
    bool popup = false;
    bool text = false;
    bool fullscreen = false;
    bool captured = false;
    // Unlike keys, a modifier is part of the press name here, because it belongs to the moment of
    // the press and not to the poll.
    std::vector<std::string> noted = {};
    ShortcutActions expected;
};

// Feeds the frame's callback presses to `keys` in list order; it must run before step() so that
// the same frame's step takes them.
void notePresses(vexa::ShortcutKeys& keys, const Frame& frame)
{
    for (const std::string& press : frame.noted)
    {
        const bool command = press.starts_with("Ctrl+");
        // Drops the five characters of "Ctrl+": "Ctrl+O" becomes key "O" with command true, while
        // plain "O" stays whole with command false.
        const std::string key = command ? press.substr(5) : press;
        // A name not listed here ends up as key A, so a new shortcut key needs its own branch
        // before a case can note it.
        const int32_t code = key == "F"       ? vexa::kKeyF
                             : key == "Esc"   ? vexa::kKeyEscape
                             : key == "O"     ? vexa::kKeyO
                             : key == "S"     ? vexa::kKeyS
                             : key == "Space" ? vexa::kKeySpace
                             : key == "Home"  ? vexa::kKeyHome
                                              : 65; // A: not a shortcut key
        keys.notePress(code, command);
    }
}

// Builds the polled snapshot for step(). The order of the names doesn't matter, and a name without
// a line below sets no flag.
ShortcutInput inputOf(const Frame& frame)
{
    ShortcutInput input;
    for (const std::string& key : frame.keys)
    {
        // Or-ing keeps a flag set by an earlier name: with {"Ctrl", "O"}, the second pass sets o
        // and leaves commandModifier true.
        input.f |= key == "F";
        input.escape |= key == "Esc";
        input.o |= key == "O";
        input.s |= key == "S";
        input.space |= key == "Space";
        input.home |= key == "Home";
        input.commandModifier |= key == "Ctrl";
    }
    input.popupOpen = frame.popup;
    input.wantTextInput = frame.text;
    input.fullscreen = frame.fullscreen;
    input.cursorCaptured = frame.captured;
    return input;
}

// Returns default actions changed only by `set`; a plain function pointer is enough because the
// lambdas below capture nothing.
ShortcutActions act(void (*set)(ShortcutActions&))
{
    ShortcutActions actions;
    set(actions);
    return actions;
}

// A const object without an initializer compiles only if the type gives its members default values
// or has its own default constructor.
const ShortcutActions kNone;
const ShortcutActions kToggle = act([](ShortcutActions& a) { a.toggleFullscreen = true; });
const ShortcutActions kLeave = act([](ShortcutActions& a) { a.leaveFullscreen = true; });
const ShortcutActions kRelease = act([](ShortcutActions& a) { a.releaseCursor = true; });
const ShortcutActions kOpen = act([](ShortcutActions& a) { a.openDialog = true; });
const ShortcutActions kSave = act([](ShortcutActions& a) { a.saveDialog = true; });
const ShortcutActions kJump = act([](ShortcutActions& a) { a.jumpToOrigin = true; });
const ShortcutActions kFocus = act([](ShortcutActions& a) { a.focusOnScene = true; });

struct ShortcutCase
{
    const char* name;
    std::vector<Frame> frames;
};

// Gives both the comparison and the failure message: open and save together read "open save ", no
// action reads "none". An action left out here would go unnoticed by the test, so a new field
// needs a line too.
std::string describe(const ShortcutActions& a)
{
    std::string text;
    text += a.toggleFullscreen ? "toggle " : "";
    text += a.leaveFullscreen ? "leave " : "";
    text += a.releaseCursor ? "release " : "";
    text += a.openDialog ? "open " : "";
    text += a.saveDialog ? "save " : "";
    text += a.jumpToOrigin ? "jump " : "";
    text += a.focusOnScene ? "focus " : "";
    return text.empty() ? "none" : text;
}

// Checks the shortcut rules frame by frame: a held key acts once; a popup or a text field swallows
// keys, also the ones still held when it closes; Escape leaves fullscreen before it releases the
// cursor; Ctrl+O waits for the windowed view, Ctrl+S does not; Space acts with or without Ctrl; and
// a press acts once whether the poll or the key callback saw it, with the modifiers of that press.
TEST(ShortcutKeys, FramesTable)
{
    // Flags left out of a frame are false. The state comes only from the table and never from
    // earlier actions: in the second-Escape case, frame 0 sets fullscreen and frame 2 omits it,
    // which stands for the window having left fullscreen. The empty frame between them releases
    // the key, so frame 2 counts as a new press.
    const ShortcutCase cases[] = {
        {"F held toggles once",
         {{.keys = {"F"}, .expected = kToggle},
          {.keys = {"F"}, .expected = kNone},
          {.keys = {"F"}, .expected = kNone},
          {.keys = {}, .expected = kNone},
          {.keys = {"F"}, .expected = kToggle}}},
        {"F with a popup, then held after it closes",
         {{.keys = {"F"}, .popup = true, .expected = kNone},
          {.keys = {"F"}, .expected = kNone},
          {.keys = {}, .expected = kNone},
          {.keys = {"F"}, .expected = kToggle}}},
        {"F while typing, then held after the field lets go",
         {{.keys = {"F"}, .text = true, .expected = kNone}, {.keys = {"F"}, .expected = kNone}}},
        {"Escape leaves fullscreen; a second one does nothing",
         {{.keys = {"Esc"}, .fullscreen = true, .expected = kLeave},
          {.keys = {}, .expected = kNone},
          {.keys = {"Esc"}, .expected = kNone}}},
        {"Escape releases a captured cursor", {{.keys = {"Esc"}, .captured = true, .expected = kRelease}}},
        {"Escape in fullscreen keeps a captured cursor",
         {{.keys = {"Esc"}, .fullscreen = true, .captured = true, .expected = kLeave}}},
        {"Escape with a popup does nothing", {{.keys = {"Esc"}, .popup = true, .fullscreen = true, .expected = kNone}}},
        {"Ctrl+O opens", {{.keys = {"Ctrl", "O"}, .expected = kOpen}, {.keys = {"Ctrl", "O"}, .expected = kNone}}},
        {"Ctrl+O ignored in fullscreen", {{.keys = {"Ctrl", "O"}, .fullscreen = true, .expected = kNone}}},
        {"Ctrl+S in fullscreen saves", {{.keys = {"Ctrl", "S"}, .fullscreen = true, .expected = kSave}}},
        {"O and S alone do nothing",
         {{.keys = {"O", "S"}, .expected = kNone}, {.keys = {"Ctrl", "O", "S"}, .expected = kNone}}},
        {"Ctrl held after O went down does not open",
         {{.keys = {"O"}, .expected = kNone}, {.keys = {"Ctrl", "O"}, .expected = kNone}}},
        {"Ctrl+Space jumps like Space", {{.keys = {"Ctrl", "Space"}, .expected = kJump}}},
        {"Space held jumps once", {{.keys = {"Space"}, .expected = kJump}, {.keys = {"Space"}, .expected = kNone}}},
        {"Space shorter than a frame, seen by the callback", {{.keys = {}, .noted = {"Space"}, .expected = kJump}}},
        {"Space seen by the callback and still held",
         {{.keys = {"Space"}, .noted = {"Space"}, .expected = kJump}, {.keys = {"Space"}, .expected = kNone}}},
        {"Space with a popup is dropped",
         {{.keys = {}, .popup = true, .noted = {"Space"}, .expected = kNone}, {.keys = {}, .expected = kNone}}},
        {"F shorter than a frame toggles once",
         {{.keys = {}, .noted = {"F"}, .expected = kToggle}, {.keys = {}, .expected = kNone}}},
        {"Ctrl+O shorter than a frame opens", {{.keys = {}, .noted = {"Ctrl+O"}, .expected = kOpen}}},
        {"Ctrl+O shorter than a frame, in fullscreen",
         {{.keys = {}, .fullscreen = true, .noted = {"Ctrl+O"}, .expected = kNone}}},
        {"O without Ctrl, shorter than a frame", {{.keys = {}, .noted = {"O"}, .expected = kNone}}},
        {"Ctrl+S shorter than a frame saves",
         {{.keys = {}, .fullscreen = true, .noted = {"Ctrl+S"}, .expected = kSave}}},
        {"a noted press while typing is dropped",
         {{.keys = {}, .text = true, .noted = {"F", "Ctrl+O"}, .expected = kNone}, {.keys = {}, .expected = kNone}}},
        {"other keys are not noted", {{.keys = {}, .noted = {"A"}, .expected = kNone}}},
        {"Home focuses once", {{.keys = {"Home"}, .expected = kFocus}, {.keys = {"Home"}, .expected = kNone}}},
    };
    for (const ShortcutCase& c : cases)
    {
        // Created per case so that keys held at the end of one case don't suppress presses in the
        // next.
        vexa::ShortcutKeys keys;
        for (size_t i = 0; i < c.frames.size(); ++i)
        {
            const Frame& frame = c.frames[i];
            notePresses(keys, frame);
            const ShortcutActions actions = keys.step(inputOf(frame));
            EXPECT_EQ(describe(actions), describe(frame.expected)) << c.name << ", frame " << i;
            // Every step must use up the noted presses, even when a popup or text field swallowed
            // them; one left pending could act in a later frame, after the popup closed.
            EXPECT_FALSE(keys.pressPending()) << c.name << ", frame " << i;
        }
    }
}

} // namespace
