#include <gtest/gtest.h>

#include "src/core/skybox_selection.h"

namespace
{

using namespace vexa;

SkyboxFrameInput environment(int id, bool compare = false)
{
    return skyboxFrameInput(/*hasMainRenderer=*/true, compare, /*environmentBackground=*/true, id);
}

bool isNothing(const SkyboxPlan& plan)
{
    return !plan.clearMain && !plan.clearCompare && plan.loadId == 0;
}

// Checks that a selection loads once and then costs nothing on the following frames.
TEST(SkyboxSelection, LoadsOnceThenIdles)
{
    SkyboxSelection selection;
    SkyboxPlan plan = selection.plan(environment(3));
    EXPECT_EQ(plan.loadId, 3);
    EXPECT_TRUE(plan.giveToMain);
    EXPECT_FALSE(plan.giveToCompare);
    selection.commit(plan, true);
    EXPECT_EQ(selection.loadedId(), 3);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_TRUE(isNothing(selection.plan(environment(3))));
}

// Checks that the environment background with skybox "none" gives no map, and that switching away clears it.
TEST(SkyboxSelection, NoneAndOtherBackgroundsClear)
{
    SkyboxSelection selection;
    EXPECT_TRUE(isNothing(selection.plan(environment(0))));
    selection.commit(selection.plan(environment(2)), true);
    SkyboxFrameInput solid = environment(2);
    solid.environmentBackground = false;
    const SkyboxPlan plan = selection.plan(solid);
    EXPECT_TRUE(plan.clearMain);
    EXPECT_FALSE(plan.clearCompare);
    EXPECT_EQ(plan.loadId, 0);
    selection.commit(plan, false);
    EXPECT_EQ(selection.loadedId(), 0);
    EXPECT_TRUE(isNothing(selection.plan(solid)));
}

// Checks that with a compare renderer a change loads the file once for both, and that a compare renderer
// opened later gets the current skybox without a second upload to the main renderer.
TEST(SkyboxSelection, SharesOneLoadWithTheCompareRenderer)
{
    SkyboxSelection selection;
    SkyboxPlan plan = selection.plan(environment(5, true));
    EXPECT_EQ(plan.loadId, 5);
    EXPECT_TRUE(plan.giveToMain);
    EXPECT_TRUE(plan.giveToCompare);
    selection.commit(plan, true);
    EXPECT_TRUE(isNothing(selection.plan(environment(5, true))));

    selection.compareRendererReplaced();
    plan = selection.plan(environment(5, true));
    EXPECT_EQ(plan.loadId, 5);
    EXPECT_FALSE(plan.giveToMain);
    EXPECT_TRUE(plan.giveToCompare);
    selection.commit(plan, true);
    EXPECT_EQ(selection.compareId(), 5);
}

// Checks that a skybox whose file fails is not read again every frame, but is tried again once the
// selection moves away and back.
TEST(SkyboxSelection, DoesNotRetryAFailedFileEveryFrame)
{
    SkyboxSelection selection;
    selection.commit(selection.plan(environment(1, true)), true);
    SkyboxPlan plan = selection.plan(environment(4, true));
    ASSERT_EQ(plan.loadId, 4);
    selection.commit(plan, false);
    EXPECT_EQ(selection.loadedId(), 0);
    EXPECT_EQ(selection.compareId(), 0);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_TRUE(isNothing(selection.plan(environment(4, true))));

    selection.commit(selection.plan(environment(0, true)), false);
    EXPECT_EQ(selection.plan(environment(4, true)).loadId, 4);
}

// Checks that an id outside the catalogue clears both maps instead of loading.
TEST(SkyboxSelection, UnknownIdClearsBoth)
{
    SkyboxSelection selection;
    selection.commit(selection.plan(environment(2, true)), true);
    const SkyboxPlan plan = selection.plan(environment(9, true));
    EXPECT_TRUE(plan.clearMain);
    EXPECT_TRUE(plan.clearCompare);
    EXPECT_EQ(plan.loadId, 0);
    selection.commit(plan, false);
    EXPECT_EQ(selection.loadedId(), 0);
    EXPECT_EQ(selection.compareId(), 0);
}

// Checks that the frame input takes catalogue membership from the catalogue: ids 1 to 7 only.
TEST(SkyboxSelection, FrameInputAsksTheCatalogue)
{
    for (int id = -1; id <= 9; ++id)
    {
        const SkyboxFrameInput input = skyboxFrameInput(true, false, true, id);
        EXPECT_EQ(input.selectedInCatalogue, id >= 1 && id <= 7) << id;
        EXPECT_EQ(input.selectedId, id);
        EXPECT_TRUE(input.hasMainRenderer);
        EXPECT_FALSE(input.hasCompareRenderer);
        EXPECT_TRUE(input.environmentBackground);
    }
    const SkyboxFrameInput other = skyboxFrameInput(false, true, false, 3);
    EXPECT_FALSE(other.hasMainRenderer);
    EXPECT_TRUE(other.hasCompareRenderer);
    EXPECT_FALSE(other.environmentBackground);
}

// Checks that nothing happens without a main renderer.
TEST(SkyboxSelection, WaitsForTheMainRenderer)
{
    SkyboxSelection selection;
    SkyboxFrameInput input = environment(3);
    input.hasMainRenderer = false;
    EXPECT_TRUE(isNothing(selection.plan(input)));
}

} // namespace
