#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "viewer/model_slot.h"
#include "viewer/model_slots.h"

namespace
{

using Events = std::vector<std::string>;

struct FakeData;
struct FakeRenderer;

// A GPU stand-in: a submitted frame reads the data its renderer had bound until the GPU goes idle.
// Everything that happens is logged in order; releasing data that a frame in flight still reads, or
// that a renderer still points at, is logged as a fault.
struct FakeGpu
{
    void note(std::string event)
    {
        const std::lock_guard<std::mutex> lock(mutex); // the load task logs from its own thread
        events.push_back(std::move(event));
    }
    Events log()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(events, {});
    }
    void waitForIdle()
    {
        note("wait");
        inFlight.clear();
    }

    std::vector<const FakeData*> inFlight;
    std::vector<const FakeRenderer*> renderers;

private:
    std::mutex mutex;
    Events events;
};

struct FakeScene
{
    FakeScene(FakeGpu& g, std::string n) : gpu(g), name(std::move(n)) {}
    ~FakeScene() { gpu.note("release scene " + name); }
    FakeGpu& gpu;
    std::string name;
};

struct FakeRenderer
{
    FakeRenderer(FakeGpu& g, std::string n) : gpu(g), name(std::move(n)) { gpu.renderers.push_back(this); }
    ~FakeRenderer()
    {
        gpu.renderers.erase(std::find(gpu.renderers.begin(), gpu.renderers.end(), this));
        gpu.note("release renderer " + name);
    }
    void bindSplats(const FakeData* data);
    // Submits a frame that reads the bound data.
    void render()
    {
        if (bound)
            gpu.inFlight.push_back(bound);
    }
    FakeGpu& gpu;
    std::string name;
    const FakeData* bound = nullptr;
};

struct FakeData
{
    FakeData(FakeGpu& g, std::string n) : gpu(g), name(std::move(n)) {}
    ~FakeData()
    {
        if (std::find(gpu.inFlight.begin(), gpu.inFlight.end(), this) != gpu.inFlight.end())
            gpu.note("FAULT: " + name + " released while a frame reads it");
        for (const FakeRenderer* renderer : gpu.renderers)
            if (renderer->bound == this)
                gpu.note("FAULT: " + name + " released while " + renderer->name + " is bound to it");
        gpu.note("release " + name);
    }
    FakeGpu& gpu;
    std::string name;
};

void FakeRenderer::bindSplats(const FakeData* data)
{
    bound = data;
    gpu.note("bind " + name + " " + (data ? data->name : "none"));
}

using Slot = vexa::ModelSlot<FakeScene, FakeData, FakeRenderer>;
using Binding = vexa::RendererBinding<FakeData, FakeRenderer>;

class ModelSlotTest : public ::testing::Test
{
protected:
    ModelSlotTest() { mainView.attach(&mainRenderer); }

    // Puts the model `name` (scene and data) into `slot`.
    void put(Slot& slot, const std::string& name)
    {
        slot.set(std::make_unique<FakeScene>(gpu, name), std::make_unique<FakeData>(gpu, name));
    }

    FakeGpu gpu;
    std::function<void()> waitForGpuIdle = [this] { gpu.waitForIdle(); };
    FakeRenderer mainRenderer{gpu, "main"};
    Binding mainView;
    Slot modelA{waitForGpuIdle, &mainView};
    Slot preview{waitForGpuIdle, &mainView, &modelA};
    Slot unbound{waitForGpuIdle};
};

// Checks that new contents replace old ones while a frame still reads the old data: the GPU wait
// comes first, then the renderer is bound to the new data, then the old data and scene go. The first
// contents need no wait.
TEST_F(ModelSlotTest, SetWhileFrameInFlightWaitsThenRebindsThenReleases)
{
    put(modelA, "a1");
    EXPECT_EQ(gpu.log(), (Events{"bind main a1"}));
    mainRenderer.render();

    put(modelA, "a2");
    EXPECT_EQ(gpu.log(), (Events{"wait", "bind main a2", "release a1", "release scene a1"}));
    EXPECT_EQ(mainRenderer.bound, modelA.data());
    EXPECT_EQ(modelA.scene()->name, "a2");
}

// Checks a slot no renderer draws (the simplification result): replacing its contents still waits
// for the GPU before the old data goes, and binds nothing.
TEST_F(ModelSlotTest, SetWithoutRendererWaitsBeforeRelease)
{
    put(unbound, "s1");
    EXPECT_EQ(gpu.log(), Events{});
    put(unbound, "s2");
    EXPECT_EQ(gpu.log(), (Events{"wait", "release s1", "release scene s1"}));
    EXPECT_EQ(mainRenderer.bound, nullptr);
}

// Checks dropping the slot on screen while a frame reads it: the GPU wait, the renderer back on the
// slot below (the preview over model A) or detached (model A itself), then the data and the scene.
TEST_F(ModelSlotTest, DropShownSlotWaitsRebindsThenReleases)
{
    put(modelA, "a1");
    put(preview, "p1");
    EXPECT_EQ(gpu.log(), (Events{"bind main a1", "bind main p1"}));
    EXPECT_TRUE(preview.shown());
    EXPECT_FALSE(modelA.shown());

    mainRenderer.render();
    preview.drop();
    EXPECT_EQ(gpu.log(), (Events{"wait", "bind main a1", "release p1", "release scene p1"}));
    EXPECT_EQ(mainRenderer.bound, modelA.data());
    EXPECT_TRUE(preview.empty());

    mainRenderer.render();
    modelA.drop();
    EXPECT_EQ(gpu.log(), (Events{"wait", "bind main none", "release a1", "release scene a1"}));
    EXPECT_EQ(mainRenderer.bound, nullptr);

    preview.drop(); // an empty slot: no wait, nothing bound
    EXPECT_EQ(gpu.log(), Events{});
}

// Checks contents without GPU data on the slot on screen: like a drop, the renderer goes back to the
// slot below before the old data goes.
TEST_F(ModelSlotTest, SetWithoutDataLeavesRendererLikeDrop)
{
    put(modelA, "a1");
    put(preview, "p1");
    gpu.log();
    mainRenderer.render();

    preview.set(std::make_unique<FakeScene>(gpu, "p2"), nullptr);
    EXPECT_EQ(gpu.log(), (Events{"wait", "bind main a1", "release p1", "release scene p1"}));
    EXPECT_EQ(mainRenderer.bound, modelA.data());
    EXPECT_FALSE(preview.shown());
}

// Checks a new model A over a shown preview: model A takes the renderer, and the preview then goes
// without binding anything again (the renderer no longer draws it).
TEST_F(ModelSlotTest, NewModelOverPreviewTakesRendererThenPreviewGoes)
{
    put(modelA, "a1");
    put(preview, "p1");
    gpu.log();
    mainRenderer.render();

    put(modelA, "a2");
    preview.drop();
    EXPECT_EQ(gpu.log(), (Events{"wait", "bind main a2", "release a1", "release scene a1", "wait", "release p1",
                                 "release scene p1"}));
    EXPECT_EQ(mainRenderer.bound, modelA.data());
}

// Checks show(): it binds again even when already bound, and a slot put back on screen that way is
// no longer rebound when the slot it replaced goes.
TEST_F(ModelSlotTest, ShowBindsAgain)
{
    put(modelA, "a1");
    put(preview, "p1");
    gpu.log();
    modelA.show();
    modelA.show();
    EXPECT_EQ(gpu.log(), (Events{"bind main a1", "bind main a1"}));
    preview.drop();
    EXPECT_EQ(gpu.log(), (Events{"wait", "release p1", "release scene p1"}));
    mainView.rebind();
    EXPECT_EQ(gpu.log(), (Events{"bind main a1"}));
}

// Checks take(): the contents leave without a wait or a release, a renderer that drew them goes back
// to the slot below first, and the taken data can be set into another slot.
TEST_F(ModelSlotTest, TakeHandsOverWithoutRelease)
{
    put(modelA, "a1");
    put(preview, "p1");
    gpu.log();
    Slot::Contents taken = preview.take();
    EXPECT_EQ(gpu.log(), (Events{"bind main a1"}));
    ASSERT_TRUE(taken.scene && taken.data);
    EXPECT_EQ(taken.data->name, "p1");
    EXPECT_TRUE(preview.empty());

    unbound.set(std::move(taken.scene), std::move(taken.data));
    EXPECT_EQ(gpu.log(), Events{});
    EXPECT_EQ(unbound.data()->name, "p1");
}

// Checks that a slot that goes out of scope waits for the GPU and detaches its renderer before its
// data goes.
TEST_F(ModelSlotTest, DestructionDropsTheSlot)
{
    {
        Slot local{waitForGpuIdle, &mainView};
        put(local, "l1");
        mainRenderer.render();
        gpu.log();
    }
    EXPECT_EQ(gpu.log(), (Events{"wait", "bind main none", "release l1", "release scene l1"}));
}

// The background load's result as the App's load task hands it back.
struct FakeLoadResult
{
    std::unique_ptr<FakeScene> scene;
    std::string path;
};

using Slots = vexa::ModelSlots<FakeRenderer, FakeScene, FakeData, FakeLoadResult>;

// Checks the App's shut-down with every slot filled, frames in flight on both renderers and a
// background load still parsing: the load is waited for before any slot goes, then slot B (data,
// scene, renderer), then the main renderer is detached and the simplification result, the filter
// preview and model A go, each after a GPU wait, data before scene.
TEST(ModelSlots, DestructionWaitsForLoadThenReleasesInOrder)
{
    FakeGpu gpu;
    FakeRenderer mainRenderer{gpu, "main"};
    std::promise<void> parseMayEnd;
    std::thread opener;
    {
        Slots slots([&gpu] { gpu.waitForIdle(); });
        slots.mainView.attach(&mainRenderer);
        auto model = [&gpu](const std::string& name)
        { return std::make_pair(std::make_unique<FakeScene>(gpu, name), std::make_unique<FakeData>(gpu, name)); };
        auto [aScene, aData] = model("a");
        slots.modelA.set(std::move(aScene), std::move(aData));
        auto [pScene, pData] = model("p");
        slots.filterPreview.set(std::move(pScene), std::move(pData));
        auto [sScene, sData] = model("s");
        slots.simplified.set(std::move(sScene), std::move(sData));
        auto [bScene, bData] = model("b");
        ASSERT_TRUE(slots.compare.install(
            std::move(bScene), std::move(bData), false, [&gpu] { return std::make_unique<FakeRenderer>(gpu, "b"); },
            [](FakeRenderer&, const FakeScene&, const FakeData&) {}));
        mainRenderer.render();
        slots.compare.rendererPtr()->render();

        slots.load.begin("loaded.ply",
                         std::async(std::launch::async,
                                    [&gpu, parsed = parseMayEnd.get_future()]() mutable
                                    {
                                        parsed.wait();
                                        gpu.note("load finished");
                                        return FakeLoadResult{std::make_unique<FakeScene>(gpu, "loaded"), "loaded.ply"};
                                    }),
                         std::chrono::steady_clock::now());
        // the parse ends well after the slots would have gone had nobody waited for it
        opener = std::thread(
            [&parseMayEnd]
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                parseMayEnd.set_value();
            });
        gpu.log();
    }
    opener.join();
    EXPECT_EQ(gpu.log(), (Events{"load finished", "release scene loaded",                                     //
                                 "wait", "bind b none", "release b", "release scene b", "release renderer b", //
                                 "bind main none",                                                            //
                                 "wait", "release s", "release scene s",                                      //
                                 "wait", "release p", "release scene p",                                      //
                                 "wait", "release a", "release scene a"}));
    EXPECT_EQ(mainRenderer.bound, nullptr);
}

// Checks slot B swapping its model while a frame on its own renderer reads the old one: the renderer
// is made once and bound to each model, and the old model goes only after the GPU wait and the rebind.
TEST(ModelSlots, CompareSwapWhileFrameInFlightWaitsThenRebinds)
{
    FakeGpu gpu;
    Slots slots([&gpu] { gpu.waitForIdle(); });
    auto install = [&](const std::string& name)
    {
        return slots.compare.install(
            std::make_unique<FakeScene>(gpu, name), std::make_unique<FakeData>(gpu, name), false,
            [&gpu] { return std::make_unique<FakeRenderer>(gpu, "b"); },
            [](FakeRenderer&, const FakeScene&, const FakeData&) {});
    };
    ASSERT_TRUE(install("b1"));
    EXPECT_EQ(gpu.log(), (Events{"bind b b1"}));
    slots.compare.rendererPtr()->render();

    ASSERT_TRUE(install("b2"));
    EXPECT_EQ(gpu.log(), (Events{"wait", "bind b b2", "release b1", "release scene b1"}));
    EXPECT_EQ(slots.compare.rendererPtr()->bound, slots.compare.dataPtr());
}

// Checks that abandoning the load hands back the message of an exception that came out of the task,
// and drops the model it read.
TEST(ModelSlots, FinishLoadReportsTaskException)
{
    FakeGpu gpu;
    Slots slots([&gpu] { gpu.waitForIdle(); });
    slots.load.begin("parsed.ply",
                     std::async(std::launch::async, [&gpu]
                                { return FakeLoadResult{std::make_unique<FakeScene>(gpu, "parsed"), "parsed.ply"}; }),
                     std::chrono::steady_clock::now());
    while (slots.load.step(false) != vexa::LoadAction::ShowParsed)
        std::this_thread::yield(); // the model is read and waits for its upload
    EXPECT_EQ(slots.load.abandon(), "");
    EXPECT_EQ(gpu.log(), (Events{"release scene parsed"}));

    slots.load.begin("broken.ply",
                     std::async(std::launch::async, []() -> FakeLoadResult { throw std::runtime_error("no memory"); }),
                     std::chrono::steady_clock::now());
    EXPECT_EQ(slots.load.abandon(), "no memory");
    EXPECT_FALSE(slots.load.busy());
    EXPECT_EQ(slots.load.abandon(), "");
}

} // namespace
