#pragma once

// The keyboard shortcuts as a state machine, apart from GLFW and ImGui so it can be tested alone. The
// caller polls the key states once per frame and carries out the actions that come back:
//
//   F             toggle the fullscreen viewport
//   Escape        leave fullscreen; otherwise release a captured cursor
//   Ctrl/Super+O  open dialog (not in fullscreen)
//   Ctrl/Super+S  screenshot save dialog (also in fullscreen)
//   Space         jump to the origin (with or without a modifier)
//   Home          focus on the scene
//
// A key acts on the frame it goes down, so holding it acts once. A press that the key callback saw
// counts even when the key was up again before the frame polled it (slow frames), with the modifiers
// of that press. While a popup is open or a text field takes the keyboard nothing acts, and keys held
// meanwhile do not act when it closes.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vexa
{

// GLFW key codes of the keys the shortcuts read (GLFW_KEY_*).
inline constexpr int32_t kKeyF = 70;
inline constexpr int32_t kKeyO = 79;
inline constexpr int32_t kKeyS = 83;
inline constexpr int32_t kKeySpace = 32;
inline constexpr int32_t kKeyEscape = 256;
inline constexpr int32_t kKeyHome = 268;
inline constexpr int32_t kKeyCodeCount = 512;

// The frame's view of the keyboard and of the state the shortcuts depend on.
struct ShortcutInput
{
    bool popupOpen = false;       // any ImGui popup at any level
    bool wantTextInput = false;   // an ImGui text field has the keyboard
    bool commandModifier = false; // left or right Control or Super is held
    bool f = false;               // pressed now
    bool escape = false;
    bool o = false;
    bool s = false;
    bool space = false;
    bool home = false;
    bool fullscreen = false;     // the viewport is fullscreen
    bool cursorCaptured = false; // the first-person camera holds the cursor
};

// What the caller does this frame, in the order of the fields.
struct ShortcutActions
{
    bool toggleFullscreen = false;
    bool leaveFullscreen = false;
    bool releaseCursor = false;
    bool openDialog = false;
    bool saveDialog = false;
    bool jumpToOrigin = false;
    bool focusOnScene = false;

    bool operator==(const ShortcutActions&) const = default;
};

class ShortcutKeys
{
public:
    // The key callback saw `key` (a GLFW key code) pressed, with Control or Super held or not. Keys
    // the shortcuts do not read are ignored.
    void notePress(int32_t key, bool commandModifier);
    // True while a noted press waits for the next step.
    bool pressPending() const;

    // One frame of shortcut handling. Updates the stored key states and drops the noted presses.
    ShortcutActions step(const ShortcutInput& input);

private:
    // True when `pressed` is down now and was not at the last poll, or a press of `key` was noted;
    // stores the polled state.
    bool wentDown(int32_t key, bool pressed);

    std::array<bool, kKeyCodeCount> previousKeyDown{}; // indexed by GLFW key code
    std::array<bool, kKeyCodeCount> notedPress{};      // pressed since the last step, by GLFW key code
    bool notedCommandO = false;                        // an O press with Control or Super held was noted
    bool notedCommandS = false;
};

} // namespace vexa
