/*
 * Reads a window's icon property back from the X server over GLFW's own display connection, which
 * stays GLFW's to close. GLFW_EXPOSE_NATIVE_X11 has to be defined before glfw3native.h, or the X11
 * accessors are not declared.
 */
#include "tests/viewer/x11_window_probe.h"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vexa::test
{

std::vector<unsigned long> readNetWmIcon(GLFWwindow* window)
{
    Display* display = glfwGetX11Display();
    const ::Window xWindow = glfwGetX11Window(window);
    std::vector<unsigned long> values;
    if (display == nullptr || xWindow == 0)
        return values;
    const Atom iconAtom = XInternAtom(display, "_NET_WM_ICON", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long bytesAfter = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so up to 4 MiB is read; False keeps the property on the
    // window. A missing property still returns Success, with a count of 0.
    if (XGetWindowProperty(display, xWindow, iconAtom, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &count,
                           &bytesAfter, &data) == Success &&
        data != nullptr)
    {
        // format-32 properties come back as arrays of long, whatever the size of long
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        // Copied before XFree releases Xlib's buffer.
        values.assign(longs, longs + count);
        XFree(data);
    }
    return values;
}

} // namespace vexa::test
