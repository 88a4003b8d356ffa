#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "viewer/compare_slot.h"

namespace
{

// Stand-ins that record their lifetime, so the test sees what the slot creates, keeps and destroys.
struct Lifetimes
{
    int renderersMade = 0;
    int renderersAlive = 0;
    int dataAlive = 0;
    int scenesAlive = 0;
};

struct FakeScene
{
    FakeScene(Lifetimes& l, std::string n) : life(l), name(std::move(n)) { ++life.scenesAlive; }
    ~FakeScene() { --life.scenesAlive; }
    Lifetimes& life;
    std::string name;
};

struct FakeData
{
    explicit FakeData(Lifetimes& l) : life(l) { ++life.dataAlive; }
    ~FakeData() { --life.dataAlive; }
    Lifetimes& life;
};

struct FakeRenderer
{
    explicit FakeRenderer(Lifetimes& l) : life(l)
    {
        ++life.renderersMade;
        ++life.renderersAlive;
    }
    ~FakeRenderer() { --life.renderersAlive; }
    void bindSplats(const FakeData* data) { bound = data; }
    Lifetimes& life;
    const FakeData* bound = nullptr;
    std::string boundScene;
};

using Slot = vexa::CompareSlot<FakeRenderer, FakeScene, FakeData>;

class CompareSlotTest : public ::testing::Test
{
protected:
    // Installs a model named `name`; the renderer factory fails when `rendererFails`.
    bool load(Slot& slot, const std::string& name, bool rendererFails = false, bool fromSimplify = false)
    {
        auto makeRenderer = [&] { return rendererFails ? nullptr : std::make_unique<FakeRenderer>(life); };
        auto bind = [](FakeRenderer& r, const FakeScene& s, const FakeData& d)
        {
            r.bound = &d;
            r.boundScene = s.name;
        };
        return slot.install(std::make_unique<FakeScene>(life, name), std::make_unique<FakeData>(life), fromSimplify,
                            makeRenderer, bind, &created);
    }

    Lifetimes life;
    bool created = false;
    std::function<void()> gpuIdle = [] {}; // no GPU here: nothing is ever in flight
};

// Checks the first load: a renderer is made and bound to the new buffers, and the slot is open.
TEST_F(CompareSlotTest, FirstLoadOpensWithNewRenderer)
{
    Slot slot(gpuIdle);
    EXPECT_EQ(slot.stage(), vexa::CompareSlotStage::NeverUsed);
    EXPECT_FALSE(slot.open());
    ASSERT_TRUE(load(slot, "b1"));
    EXPECT_TRUE(created);
    EXPECT_EQ(slot.stage(), vexa::CompareSlotStage::Open);
    EXPECT_TRUE(slot.open());
    EXPECT_EQ(slot.rendererPtr()->bound, slot.dataPtr());
    EXPECT_EQ(slot.scenePtr()->name, "b1");
    EXPECT_EQ(life.renderersAlive, 1);
}

// Checks that a second load replaces scene and buffers, keeps the renderer and destroys the old model.
TEST_F(CompareSlotTest, ReplaceKeepsRenderer)
{
    Slot slot(gpuIdle);
    ASSERT_TRUE(load(slot, "b1"));
    const FakeRenderer* first = slot.rendererPtr();
    ASSERT_TRUE(load(slot, "b2"));
    EXPECT_FALSE(created);
    EXPECT_EQ(slot.rendererPtr(), first);
    EXPECT_EQ(life.renderersMade, 1);
    EXPECT_EQ(slot.scenePtr()->name, "b2");
    EXPECT_EQ(slot.rendererPtr()->bound, slot.dataPtr());
    EXPECT_EQ(slot.rendererPtr()->boundScene, "b2");
    EXPECT_EQ(life.scenesAlive, 1);
    EXPECT_EQ(life.dataAlive, 1);
}

// Checks closing: everything goes, the stage is closed, and the next load makes a new renderer.
TEST_F(CompareSlotTest, CloseThenLoadMakesNewRenderer)
{
    Slot slot(gpuIdle);
    ASSERT_TRUE(load(slot, "b1"));
    EXPECT_FALSE(slot.close());
    EXPECT_EQ(slot.stage(), vexa::CompareSlotStage::Closed);
    EXPECT_FALSE(slot.open());
    EXPECT_EQ(life.renderersAlive, 0);
    EXPECT_EQ(life.dataAlive, 0);
    EXPECT_EQ(life.scenesAlive, 0);
    ASSERT_TRUE(load(slot, "b2"));
    EXPECT_TRUE(created);
    EXPECT_EQ(life.renderersMade, 2);
    EXPECT_EQ(slot.stage(), vexa::CompareSlotStage::Open);

    Slot unused(gpuIdle);
    EXPECT_FALSE(unused.close());
    EXPECT_EQ(unused.stage(), vexa::CompareSlotStage::NeverUsed);
}

// Checks that a load that fails (no renderer can be made, or no model came) keeps the slot as it was:
// an open slot keeps its old model B, an empty one stays empty.
TEST_F(CompareSlotTest, FailedLoadKeepsOldModel)
{
    Slot empty(gpuIdle);
    EXPECT_FALSE(load(empty, "b1", /*rendererFails=*/true));
    EXPECT_EQ(empty.stage(), vexa::CompareSlotStage::NeverUsed);
    EXPECT_EQ(life.scenesAlive, 0);
    EXPECT_EQ(life.dataAlive, 0);

    Slot slot(gpuIdle);
    ASSERT_TRUE(load(slot, "b1"));
    const FakeData* oldData = slot.dataPtr();
    EXPECT_FALSE(slot.install(
        nullptr, std::make_unique<FakeData>(life), false, [] { return nullptr; },
        [](FakeRenderer&, const FakeScene&, const FakeData&) {}));
    EXPECT_EQ(slot.scenePtr()->name, "b1");
    EXPECT_EQ(slot.dataPtr(), oldData);
    EXPECT_EQ(slot.rendererPtr()->bound, oldData);
    EXPECT_EQ(life.dataAlive, 1);
}

// Checks the simplification mark: a simplification result sets it, a file loaded over it clears it,
// and closing reports it so the caller drops the result too.
TEST_F(CompareSlotTest, FileLoadClearsSimplifiedMark)
{
    Slot slot(gpuIdle);
    ASSERT_TRUE(load(slot, "simplified", false, /*fromSimplify=*/true));
    EXPECT_TRUE(slot.holdsSimplified());
    ASSERT_TRUE(load(slot, "file"));
    EXPECT_FALSE(slot.holdsSimplified());
    EXPECT_FALSE(slot.close());

    ASSERT_TRUE(load(slot, "simplified", false, true));
    EXPECT_TRUE(slot.close());
    EXPECT_FALSE(slot.holdsSimplified());
}

// One step on slot B as the App takes it: a file loaded, the simplification result moved in, the
// slot closed, or a load with nothing to put in (a file that failed before reaching the slot).
enum class SlotOp
{
    LoadFile,
    ShowSimplified,
    ShowSimplifiedNoRenderer, // no renderer can be made for it
    LoadNothing,
    Close,
};

struct SlotStep
{
    SlotOp op;
    bool returns; // install's result, or close()'s "held the simplification result"
};

// What the slot and the App hold after the steps.
struct SlotAfter
{
    vexa::CompareSlotStage stage;
    bool holdsSimplified;
    int renderersMade;
    const char* slotScene; // the model in the slot; empty when none
    bool resultHeld;       // the uploaded result is still with the App, not in the slot
};

struct SimplifiedSlotCase
{
    const char* name;
    std::vector<SlotStep> steps;
    SlotAfter after;
};

// Plays the steps on a slot, with the simplification result held the way the App holds it until it
// moves into the slot.
class SimplifiedSlotTest : public CompareSlotTest, public ::testing::WithParamInterface<SimplifiedSlotCase>
{
protected:
    bool play(Slot& slot, SlotOp op)
    {
        switch (op)
        {
        case SlotOp::LoadFile:
            return load(slot, "file");
        case SlotOp::ShowSimplified:
        case SlotOp::ShowSimplifiedNoRenderer:
            return showSimplified(slot, op == SlotOp::ShowSimplifiedNoRenderer);
        case SlotOp::LoadNothing:
            return slot.install(
                nullptr, nullptr, false, [this] { return std::make_unique<FakeRenderer>(life); },
                [](FakeRenderer&, const FakeScene&, const FakeData&) {});
        case SlotOp::Close:
            return slot.close();
        }
        return false;
    }

    bool showSimplified(Slot& slot, bool rendererFails)
    {
        if (!heldScene)
        {
            heldScene = std::make_unique<FakeScene>(life, "simplified");
            heldData = std::make_unique<FakeData>(life);
        }
        auto makeRenderer = [&] { return rendererFails ? nullptr : std::make_unique<FakeRenderer>(life); };
        auto bind = [](FakeRenderer& r, const FakeScene& s, const FakeData& d)
        {
            r.bound = &d;
            r.boundScene = s.name;
        };
        return slot.install(std::move(heldScene), std::move(heldData), true, makeRenderer, bind);
    }

    std::unique_ptr<FakeScene> heldScene;
    std::unique_ptr<FakeData> heldData;
};

// Checks the slot's states around a simplification result: where the result goes, what marks the
// slot as holding it, what ends the mark, and that a result without a renderer stays with the App.
TEST_P(SimplifiedSlotTest, StatesWithSimplificationResult)
{
    const SimplifiedSlotCase& param = GetParam();
    Slot slot(gpuIdle);
    for (size_t i = 0; i < param.steps.size(); ++i)
        EXPECT_EQ(play(slot, param.steps[i].op), param.steps[i].returns) << "step " << i;
    const SlotAfter& c = param.after;

    EXPECT_EQ(slot.stage(), c.stage);
    EXPECT_EQ(slot.holdsSimplified(), c.holdsSimplified);
    EXPECT_EQ(life.renderersMade, c.renderersMade);
    const std::string expectedScene = c.slotScene;
    EXPECT_EQ(slot.open(), !expectedScene.empty());
    if (!expectedScene.empty())
    {
        EXPECT_EQ(slot.scenePtr()->name, expectedScene);
        EXPECT_EQ(slot.rendererPtr()->boundScene, expectedScene);
        EXPECT_EQ(slot.rendererPtr()->bound, slot.dataPtr());
    }
    EXPECT_EQ(heldScene != nullptr, c.resultHeld);
    EXPECT_EQ(heldData != nullptr, c.resultHeld);
    // nothing leaks and nothing is destroyed twice: only the slot's model and the held result live
    const int alive = (expectedScene.empty() ? 0 : 1) + (c.resultHeld ? 1 : 0);
    EXPECT_EQ(life.scenesAlive, alive);
    EXPECT_EQ(life.dataAlive, alive);
    EXPECT_EQ(life.renderersAlive, slot.rendererPtr() != nullptr ? 1 : 0);
}

using Stage = vexa::CompareSlotStage;
const SimplifiedSlotCase kSimplifiedSlotCases[] = {
    {"IntoUnusedSlot", {{SlotOp::ShowSimplified, true}}, {Stage::Open, true, 1, "simplified", false}},
    {"OverFileKeepsRenderer",
     {{SlotOp::LoadFile, true}, {SlotOp::ShowSimplified, true}},
     {Stage::Open, true, 1, "simplified", false}},
    {"FileOverResultEndsMark",
     {{SlotOp::ShowSimplified, true}, {SlotOp::LoadFile, true}},
     {Stage::Open, false, 1, "file", false}},
    {"FailedLoadKeepsResult",
     {{SlotOp::ShowSimplified, true}, {SlotOp::LoadNothing, false}},
     {Stage::Open, true, 1, "simplified", false}},
    {"CloseReportsResult",
     {{SlotOp::ShowSimplified, true}, {SlotOp::Close, true}},
     {Stage::Closed, false, 1, "", false}},
    {"CloseAfterFileOverResult",
     {{SlotOp::ShowSimplified, true}, {SlotOp::LoadFile, true}, {SlotOp::Close, false}},
     {Stage::Closed, false, 1, "", false}},
    {"NewResultAfterCloseMakesRenderer",
     {{SlotOp::ShowSimplified, true}, {SlotOp::Close, true}, {SlotOp::ShowSimplified, true}},
     {Stage::Open, true, 2, "simplified", false}},
    {"NoRendererLeavesResultHeld", {{SlotOp::ShowSimplifiedNoRenderer, false}}, {Stage::NeverUsed, false, 0, "", true}},
    {"NoRendererAfterCloseLeavesResultHeld",
     {{SlotOp::LoadFile, true}, {SlotOp::Close, false}, {SlotOp::ShowSimplifiedNoRenderer, false}},
     {Stage::Closed, false, 1, "", true}},
    {"ExistingRendererIsKept",
     {{SlotOp::LoadFile, true}, {SlotOp::ShowSimplifiedNoRenderer, true}},
     {Stage::Open, true, 1, "simplified", false}},
};
INSTANTIATE_TEST_SUITE_P(CompareSlot, SimplifiedSlotTest, ::testing::ValuesIn(kSimplifiedSlotCases),
                         [](const ::testing::TestParamInfo<SimplifiedSlotCase>& info)
                         { return std::string(info.param.name); });

// Checks the Files panel's summary of the slot: a file's name and extension, a simplification
// result named after model A, and an empty record for an empty slot.
TEST(CompareSlotInfo, NamesAndFormats)
{
    const vexa::CompareSlotInfo file =
        vexa::makeCompareSlotInfo(true, "/data/b/room.Compressed.PLY", 1200, 3, false, "/data/a/room.ply");
    EXPECT_TRUE(file.loaded);
    EXPECT_EQ(file.name, "room.Compressed.PLY");
    EXPECT_EQ(file.format, "ply");
    EXPECT_EQ(file.path, "/data/b/room.Compressed.PLY");
    EXPECT_EQ(file.splatCount, 1200u);
    EXPECT_EQ(file.shDegree, 3u);

    const vexa::CompareSlotInfo simplified = vexa::makeCompareSlotInfo(true, "", 10, 0, true, "/data/a/garden.spz");
    EXPECT_EQ(simplified.name, "garden_simplified");
    EXPECT_EQ(simplified.format, "(simplified)");
    EXPECT_EQ(vexa::makeCompareSlotInfo(true, "", 10, 0, true, "").name, "model_simplified");

    const vexa::CompareSlotInfo none = vexa::makeCompareSlotInfo(false, "/x.ply", 5, 1, false, "/a.ply");
    EXPECT_FALSE(none.loaded);
    EXPECT_EQ(none.name, "");
    EXPECT_EQ(none.splatCount, 0u);
}

} // namespace
