#include "src/core/skybox_selection.h"

namespace vexa
{

SkyboxPlan SkyboxSelection::plan(const SkyboxFrameInput& input)
{
    SkyboxPlan result;
    if (!input.hasMainRenderer)
        return result;

    const bool wantsSkybox = input.environmentBackground && input.selectedId != 0;
    if (!wantsSkybox || input.selectedId != failedId)
        failedId = 0; // a changed selection may try the file again

    if (!wantsSkybox)
    {
        result.clearMain = mainId != 0;
        result.clearCompare = input.hasCompareRenderer && compareSlotId != 0;
        return result;
    }

    // the every-frame case: both renderers already hold the selection, or its file is known bad
    const bool compareNeeds = input.hasCompareRenderer && compareSlotId != input.selectedId;
    if ((mainId == input.selectedId && !compareNeeds) || failedId == input.selectedId)
        return result;

    if (!input.selectedInCatalogue)
    {
        result.clearMain = true;
        result.clearCompare = input.hasCompareRenderer;
        return result;
    }

    result.loadId = input.selectedId;
    result.giveToMain = mainId != input.selectedId;
    result.giveToCompare = compareNeeds;
    return result;
}

void SkyboxSelection::commit(const SkyboxPlan& plan, bool loadSucceeded)
{
    if (plan.clearMain)
        mainId = 0;
    if (plan.clearCompare)
        compareSlotId = 0;
    if (plan.loadId == 0)
        return;
    if (!loadSucceeded)
    {
        // the caller cleared both maps; remember the bad file so it is not read again every frame
        mainId = 0;
        compareSlotId = 0;
        failedId = plan.loadId;
        return;
    }
    if (plan.giveToMain)
        mainId = plan.loadId;
    if (plan.giveToCompare)
        compareSlotId = plan.loadId;
}

} // namespace vexa
