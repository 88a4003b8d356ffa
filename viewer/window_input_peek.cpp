#include "viewer/window_input_peek.h"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace vexa
{
namespace
{

struct PeekTarget
{
    Window window = 0;
    std::vector<WindowInputEvent>* events = nullptr;
};

// ImGui's index of an X button as GLFW numbers it: 1 left, 2 middle, 3 right; 4 to 7 are the wheel;
// 8 and up are GLFW's buttons 4 and up.
int imguiButtonOf(unsigned int xButton)
{
    switch (xButton)
    {
    case Button1:
        return 0;
    case Button2:
        return 2;
    case Button3:
        return 1;
    default:
        return static_cast<int>(xButton) - 5;
    }
}

bool isWheelButton(unsigned int xButton)
{
    return xButton >= Button4 && xButton <= Button5 + 2; // 4, 5 vertical; 6, 7 horizontal
}

// Called by Xlib for each queued event; takes none (returns False), so GLFW finds them all. Must not
// call Xlib itself.
Bool noteEvent(Display*, XEvent* event, XPointer argument)
{
    PeekTarget& target = *reinterpret_cast<PeekTarget*>(argument);
    if (event->xany.window != target.window)
        return False;
    WindowInputEvent noted;
    switch (event->type)
    {
    case MotionNotify:
        noted.event = {InputKind::Pointer, false, 0, static_cast<float>(event->xmotion.x),
                       static_cast<float>(event->xmotion.y)};
        noted.serverMs = static_cast<uint32_t>(event->xmotion.time);
        break;
    case EnterNotify: // GLFW reports the pointer's place on entering
        noted.event = {InputKind::Pointer, false, 0, static_cast<float>(event->xcrossing.x),
                       static_cast<float>(event->xcrossing.y)};
        noted.serverMs = static_cast<uint32_t>(event->xcrossing.time);
        break;
    case LeaveNotify:
        noted.event = {InputKind::PointerLeft, false, 0, 0.0f, 0.0f};
        noted.serverMs = static_cast<uint32_t>(event->xcrossing.time);
        break;
    case ButtonPress:
    case ButtonRelease:
    {
        const bool down = event->type == ButtonPress;
        const unsigned int button = event->xbutton.button;
        if (isWheelButton(button) && !down)
            return False; // GLFW makes a wheel step of the press only
        noted.event.kind = isWheelButton(button) ? InputKind::Wheel : InputKind::Button;
        noted.event.down = down;
        noted.event.button = isWheelButton(button) ? 0 : imguiButtonOf(button);
        noted.serverMs = static_cast<uint32_t>(event->xbutton.time);
        break;
    }
    case KeyPress:
    case KeyRelease:
        noted.event.kind = InputKind::Key;
        noted.event.down = event->type == KeyPress;
        noted.serverMs = static_cast<uint32_t>(event->xkey.time);
        break;
    default:
        return False;
    }
    target.events->push_back(noted);
    return False;
}

} // namespace

std::vector<WindowInputEvent> peekWindowInput(GLFWwindow* window)
{
    std::vector<WindowInputEvent> events;
    if (window == nullptr || glfwGetPlatform() != GLFW_PLATFORM_X11)
        return events;
    Display* display = glfwGetX11Display();
    if (display == nullptr)
        return events;
    PeekTarget target{glfwGetX11Window(window), &events};
    // reads what the connection holds without waiting and shows every queued event to noteEvent once
    XEvent unused;
    XCheckIfEvent(display, &unused, noteEvent, reinterpret_cast<XPointer>(&target));
    return events;
}

} // namespace vexa
