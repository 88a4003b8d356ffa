#include <memory>
#include <string>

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
        auto bind = [](FakeRenderer& r, const FakeScene& s, const FakeData& d) {
            r.bound = &d;
            r.boundScene = s.name;
        };
        return slot.install(std::make_unique<FakeScene>(life, name), std::make_unique<FakeData>(life), fromSimplify,
                            makeRenderer, bind, &created);
    }

    Lifetimes life;
    bool created = false;
};

// Checks the first load: a renderer is made and bound to the new buffers, and the slot is open.
TEST_F(CompareSlotTest, FirstLoadOpensWithNewRenderer)
{
    Slot slot;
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
    Slot slot;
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
    Slot slot;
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

    Slot unused;
    EXPECT_FALSE(unused.close());
    EXPECT_EQ(unused.stage(), vexa::CompareSlotStage::NeverUsed);
}

// Checks that a load that fails (no renderer can be made, or no model came) keeps the slot as it was:
// an open slot keeps its old model B, an empty one stays empty.
TEST_F(CompareSlotTest, FailedLoadKeepsOldModel)
{
    Slot empty;
    EXPECT_FALSE(load(empty, "b1", /*rendererFails=*/true));
    EXPECT_EQ(empty.stage(), vexa::CompareSlotStage::NeverUsed);
    EXPECT_EQ(life.scenesAlive, 0);
    EXPECT_EQ(life.dataAlive, 0);

    Slot slot;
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
    Slot slot;
    ASSERT_TRUE(load(slot, "simplified", false, /*fromSimplify=*/true));
    EXPECT_TRUE(slot.holdsSimplified());
    ASSERT_TRUE(load(slot, "file"));
    EXPECT_FALSE(slot.holdsSimplified());
    EXPECT_FALSE(slot.close());

    ASSERT_TRUE(load(slot, "simplified", false, true));
    EXPECT_TRUE(slot.close());
    EXPECT_FALSE(slot.holdsSimplified());
}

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
