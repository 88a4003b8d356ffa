#pragma once

// The renderer's view of the application camera.

#include "src/core/camera.h"
#include "src/core/render_uniforms.h"

namespace vexa
{

// The frame-camera record of `camera`: its view matrix, position, vertical field of view and, when
// it has them, its custom intrinsics.
FrameCamera frameCameraOf(const Camera& camera);

} // namespace vexa
