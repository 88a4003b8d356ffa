#include "tests/viewer/x11_close_request.h"

#include <cstdlib>

#include <X11/Xlib.h>

namespace vexa::test
{

bool requestWindowClose(const std::string& display, const std::string& windowId)
{
    char* end = nullptr;
    const unsigned long id = std::strtoul(windowId.c_str(), &end, 10);
    if (windowId.empty() || end == nullptr || *end != '\0')
        return false;
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr)
        return false;

    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(id);
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(connection, static_cast<Window>(id), False, NoEventMask, &event);
    XFlush(connection);
    XCloseDisplay(connection);
    return sent != 0;
}

} // namespace vexa::test
