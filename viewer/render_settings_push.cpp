/*
 * The whole state is sent on each call, with no comparison against the previous one. Both guides
 * start from default parameters and are sent even when they are not wanted, which is what turns
 * off a guide that an earlier call had enabled.
 */
#include "viewer/render_settings_push.h"

#include "src/core/renderer.h"
#include "src/core/scene.h"

namespace vexa
{

void applyRenderSettings(Renderer& renderer, const RenderSettings& settings, const ModelTransform& transform,
                         const ShaderEffectParams& effect, const Scene* loadedScene)
{
    renderer.setBackgroundColor(makeBackgroundColorParams(settings));
    renderer.setPointDisplay(makePointDisplayParams(settings));
    renderer.setRenderMode(effectiveRenderMode(settings));
    renderer.setFxaaEnabled(settings.fxaa);
    renderer.setShDegree(settings.shDegree);
    renderer.setMinPixelRadius(settings.minPixelRadius);
    renderer.setModelMatrix(modelMatrix(transform));
    renderer.setShaderEffect(effect);

    GridGuideParams grid;
    if (loadedScene != nullptr && settings.showGrid)
    {
        grid.enabled = true;
        grid.range = settings.gridRange;
        grid.spacing = settings.gridSpacing;
    }
    renderer.setGridGuide(grid);

    BoundsGuideParams bounds;
    if (loadedScene != nullptr && settings.showBbox)
    {
        const BoundingBox box = loadedScene->boundingBox();
        // A scene whose points all coincide has a diagonal of 0 and gets no box, though its
        // corners are still filled in.
        bounds.enabled = box.diagonal() > 0.0f;
        bounds.min = {box.min.x, box.min.y, box.min.z};
        bounds.max = {box.max.x, box.max.y, box.max.z};
    }
    renderer.setBoundsGuide(bounds);
}

} // namespace vexa
