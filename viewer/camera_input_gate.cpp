#include "viewer/camera_input_gate.h"

#include <cstddef>

namespace vexa
{

CameraInputRouting CameraInputGate::route(const CameraInputFrame& frame)
{
    CameraInputRouting routing;
    bool anyOwned = false;
    bool foreignDrag = false; // a button held for a press that began elsewhere
    for (std::size_t i = 0; i < owned.size(); ++i)
    {
        const bool down = frame.buttonsDown[i];
        // ImGui hands a release over in one frame with the motion made before it (and keeps the motion
        // after it for the next frame): that frame's delta is still the drag's, which matters when a
        // whole quick drag fits in one or two slow frames
        bool releasedDrag = false;
        if (!down)
        {
            releasedDrag = owned[i] && wasDown[i] && !frame.blocked;
            owned[i] = false;
        }
        else if (!wasDown[i])
        {
            owned[i] = frame.viewportHovered && !frame.blocked && !frame.imguiItemBusy; // a new press
            // the frame's delta may hold motion from before the press: a click must not drag
            routing.mouseMotion = routing.mouseMotion && !owned[i];
        }
        // a popup opening mid-drag ends the drag for good: the held button does not resume it later
        if (frame.blocked)
            owned[i] = false;
        wasDown[i] = down;
        routing.buttons[i] = owned[i] || releasedDrag;
        anyOwned = anyOwned || routing.buttons[i];
        foreignDrag = foreignDrag || (down && !owned[i]);
    }
    routing.inputActive = !frame.blocked && !foreignDrag && (frame.viewportHovered || anyOwned);
    return routing;
}

} // namespace vexa
