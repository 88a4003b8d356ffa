// XServer::requestClose, apart from the other helpers because Xlib's macros (None, Bool, Status)
// collide with names used there.

#include <cstdlib>

#include <X11/Xlib.h>

#include "tests/viewer/viewer_process.h"

namespace vexa::test
{

bool XServer::requestClose(const std::string& windowId) const
{
    char* end = nullptr;
    const unsigned long id = std::strtoul(windowId.c_str(), &end, 0);
    if (windowId.empty() || *end != '\0')
        return false;
    Display* display = XOpenDisplay(name.c_str());
    if (!display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, id, False, NoEventMask, &event) != 0;
    XFlush(display);
    XCloseDisplay(display);
    return sent;
}

} // namespace vexa::test
