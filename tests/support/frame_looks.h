#pragma once

// The looks the image comparisons draw (render mode, FXAA, point display, background and colour
// settings, guides and effect), each applied over a renderer's parameters.

#include <cstdint>

#include "src/core/render_params.h"

namespace vexa::test
{

struct FrameLook
{
    const char* name;
    RenderMode renderMode = RenderMode::Beauty;
    bool fxaa = false;
    PointDisplayMode displayMode = PointDisplayMode::Gaussian;
    PointColorMode colorMode = PointColorMode::Sh0Color;
    bool depthAttenuation = false;
    BackgroundMode backgroundMode = BackgroundMode::Solid;
    bool graded = false; // exposure, gamma, saturation, contrast, tint, opacity and ambient moved
    bool grid = false;
    bool bounds = false;
    uint32_t effectMode = 0; // ShaderEffectMode
};

// `params` with the look's render mode, FXAA, point display, background, guides and effect; the
// blocks it sets start from their defaults, the rest of `params` stays.
RendererParams withLook(RendererParams params, const FrameLook& look);

} // namespace vexa::test
