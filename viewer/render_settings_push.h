#pragma once

// Handing the render settings of model A to its renderer, once per frame.

#include "settings/render_settings.h"
#include "src/core/model_transform.h"
#include "src/core/render_params.h"

namespace vexa
{

class Renderer;
class Scene;

// Sets background, point display, render mode, FXAA, SH degree, minimum pixel radius, model matrix and
// shader effect from the settings, then the grid guide (on only with a loaded scene and show_grid) and
// the bounding-box guide (on only with a loaded scene, show_bbox and a box of non-zero size).
// `loadedScene` is null while no model is loaded.
void applyRenderSettings(Renderer& renderer, const RenderSettings& settings, const ModelTransform& transform,
                         const ShaderEffectParams& effect, const Scene* loadedScene);

} // namespace vexa
