#pragma once

// Whether ImGui keeps the camera (and the keyboard shortcuts) from taking input this frame.

namespace vexa
{

// False without an ImGui context; true while any popup is open (at any level) or a text field wants
// the keyboard; false otherwise.
bool imguiBlocksCameraInput();

} // namespace vexa
