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
        // ImGui hands a release over in one pass with the motion made before it (and keeps the motion
        // after it for the next pass): that pass's delta is still the drag's
        bool releasedDrag = false;
        if (!down)
        {
            releasedDrag = owned[i] && wasDown[i] && !frame.blocked;
            owned[i] = false;
        }
        else if (!wasDown[i])
        {
            owned[i] = frame.viewportHovered && !frame.blocked && !frame.imguiItemBusy; // a new press
            // the pass's delta may hold motion from before the press: a click must not drag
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

CameraInputRouting applyCameraPass(CameraInputGate& gate, CameraController& controller, const CameraPassInput& pass,
                                   float frameDt)
{
    const CameraInputRouting routing = gate.route(pass.frame);
    controller.setInputActive(routing.inputActive);
    controller.setLeftButton(routing.buttons[kLeftMouseButton]);
    controller.setMiddleButton(routing.buttons[kMiddleMouseButton]);
    controller.setRightButton(routing.buttons[kRightMouseButton]);
    const bool motion = !pass.frame.blocked && routing.mouseMotion;
    controller.setMouseDelta(motion ? pass.mouseDelta.x : 0.0f, motion ? pass.mouseDelta.y : 0.0f);
    controller.setWheel(pass.frame.blocked ? 0.0f : pass.wheel);
    controller.setMousePosition(pass.mouseInViewport.x, pass.mouseInViewport.y);
    controller.setViewportSize(pass.viewportSize.x, pass.viewportSize.y);
    controller.applyInput(frameDt);
    return routing;
}

} // namespace vexa
