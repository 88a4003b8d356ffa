#pragma once

// The input events that wait in the window system's queue for the program's window, with the times
// the window system stamped them with, read without taking them: GLFW's next poll takes them and
// hands them on without their times, which the interface passes of a slow frame need (see
// input_clock.h).

#include <vector>

#include "ui/input_event.h"

struct GLFWwindow;

namespace vexa
{

// The window's pointer, button, wheel and key events queued now, oldest first, each as GLFW will
// hand it to ImGui (a wheel step is a button press of the window system, its release is nothing).
// Empty on a platform other than X11 and for a null window.
std::vector<WindowInputEvent> peekWindowInput(GLFWwindow* window);

} // namespace vexa
