/*
 * Overlays a look's switches on a copy of the given parameters and pairs them with fixed values,
 * so that images of the same look stay comparable.
 */
#include "tests/support/frame_looks.h"

namespace vexa::test
{

RendererParams withLook(RendererParams params, const FrameLook& look)
{
    params.renderMode = look.renderMode;
    params.fxaaEnabled = look.fxaa;
    params.points = {};
    params.points.displayMode = look.displayMode;
    params.points.colorMode = look.colorMode;
    params.points.pointSize = 3.0f;
    params.points.depthAttenuation = look.depthAttenuation;
    params.background = {};
    params.background.backgroundMode = look.backgroundMode;
    params.background.clearColor = {0.1f, 0.1f, 0.12f, 1.0f};
    // Every graded setting moves off its neutral value of 1 together, so one look exercises the
    // whole colour path.
    if (look.graded)
    {
        params.background.exposure = 1.4f;
        params.background.gamma = 1.8f;
        params.background.saturation = 0.6f;
        params.background.contrast = 1.3f;
        params.background.tint = {1.0f, 0.9f, 0.8f, 1.0f};
        params.background.opacity = 0.8f;
        params.background.ambientStrength = 1.2f;
    }
    params.grid = {};
    params.grid.enabled = look.grid;
    params.grid.range = 20.0f;
    params.grid.spacing = 2.0f;
    params.bounds = {};
    params.bounds.enabled = look.bounds;
    params.bounds.min = {-5, -5, -5};
    params.bounds.max = {5, 5, 5};
    params.effect = {};
    params.effect.mode = look.effectMode;
    // A constant instead of a clock, so an animated effect is drawn at the same moment in each
    // run.
    params.effect.time = 1.25f;
    params.effect.intensity = 0.5f;
    return params;
}

} // namespace vexa::test
