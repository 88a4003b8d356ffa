#pragma once

// Reads X11 window properties for the window tests. Kept apart from the tests because Xlib's macros
// (None, Bool) collide with GoogleTest's names.

#include <vector>

struct GLFWwindow;

namespace vexa::test
{

// The window's _NET_WM_ICON property: per image its width, height, then width * height ARGB values.
// Empty when the property is not set.
std::vector<unsigned long> readNetWmIcon(GLFWwindow* window);

} // namespace vexa::test
