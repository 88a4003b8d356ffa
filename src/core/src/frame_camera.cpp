/*
 * Gathers a camera's view and intrinsics into one FrameCamera; focal length and principal point
 * are filled in even when hasCustomIntrinsics is false.
 */
#include "src/core/frame_camera.h"

namespace vexa
{

FrameCamera frameCameraOf(const Camera& camera)
{
    FrameCamera frame;
    frame.view = camera.viewMatrix();
    frame.position = camera.position();
    frame.fovDeg = camera.fov();
    frame.hasCustomIntrinsics = camera.hasCustomIntrinsics();
    frame.focalLength = camera.focalLength();
    frame.principalPoint = camera.principalPoint();
    return frame;
}

} // namespace vexa
