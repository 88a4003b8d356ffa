#pragma once

// One owner per model slot: a scene and its GPU data, owned together, released together and never
// while the GPU may still read them. A renderer keeps only a non-owning pointer to the data it draws
// (bindSplats), so a slot shown on a renderer rebinds that renderer itself whenever its contents
// change: the pointer never outlives the data. Written over the scene, GPU-data and renderer types so
// the rules can be tested with stand-ins.
//
// Every change runs in one order: the GPU wait (only when GPU data is about to be released), the
// renderer bound to what it shows next, then the old data released, then the old scene.

#include <functional>
#include <memory>
#include <utility>

namespace vexa
{

// A renderer and the GPU data it was last given. The slots that draw through one renderer share one
// binding, so each slot can tell whether the renderer shows its data.
template <typename DataT, typename RendererT> class RendererBinding
{
public:
    // The renderer the binding drives; null while there is none (nothing is bound then). Forgets what
    // was bound: a new renderer starts without data.
    void attach(RendererT* target)
    {
        renderer = target;
        shown = nullptr;
    }
    RendererT* target() const { return renderer; }
    // The data the renderer draws; null when it draws nothing.
    const DataT* bound() const { return shown; }

    // Gives the renderer `data` (null detaches it).
    void bind(const DataT* data)
    {
        shown = data;
        if (renderer)
            renderer->bindSplats(data);
    }
    // Gives the renderer what it shows once more.
    void rebind() { bind(shown); }

private:
    RendererT* renderer = nullptr;
    const DataT* shown = nullptr;
};

template <typename SceneT, typename DataT, typename RendererT> class ModelSlot
{
public:
    using Binding = RendererBinding<DataT, RendererT>;

    // What a slot holds; either part may be null.
    struct Contents
    {
        std::unique_ptr<SceneT> scene;
        std::unique_ptr<DataT> data;
    };

    // `waitForGpuIdle` blocks until the GPU has finished all submitted work. `slotBinding` (may be
    // null: the slot's data is never drawn) is the renderer the slot shows its data on; `slotBelow`
    // (may be null) is the slot that renderer shows again when this one leaves it (the filter preview
    // over model A). Without a slot below, the renderer is detached then.
    explicit ModelSlot(std::function<void()> waitForGpuIdle, Binding* slotBinding = nullptr,
                       const ModelSlot* slotBelow = nullptr)
        : waitForGpu(std::move(waitForGpuIdle)), binding(slotBinding), below(slotBelow)
    {
    }
    ModelSlot(const ModelSlot&) = delete;
    ModelSlot& operator=(const ModelSlot&) = delete;
    ~ModelSlot() { drop(); }

    SceneT* scene() const { return heldScene.get(); }
    DataT* data() const { return heldData.get(); }
    bool empty() const { return !heldScene && !heldData; }
    // The slot's renderer draws this slot's data.
    bool shown() const { return binding && heldData && binding->bound() == heldData.get(); }

    // Replaces the contents by `newScene` and `newData` (either may be null) and, with a renderer,
    // shows the new data on it (a slot without new data leaves the renderer as drop() does).
    void set(std::unique_ptr<SceneT> newScene, std::unique_ptr<DataT> newData)
    {
        if (heldData)
            waitForGpu(); // submitted frames may still read the data about to go
        if (binding && newData)
            binding->bind(newData.get());
        else
            leaveRenderer();
        std::unique_ptr<DataT> oldData = std::exchange(heldData, std::move(newData));
        std::unique_ptr<SceneT> oldScene = std::exchange(heldScene, std::move(newScene));
        oldData.reset();
        oldScene.reset();
    }

    // Empties the slot: the renderer that showed it goes back to the slot below (or is detached), and
    // the data and then the scene are released once the GPU is done with them.
    void drop()
    {
        if (heldData)
            waitForGpu();
        leaveRenderer();
        heldData.reset();
        heldScene.reset();
    }

    // Hands the contents over without releasing them (so without a GPU wait); a renderer that showed
    // them goes back to the slot below first.
    Contents take()
    {
        leaveRenderer();
        return Contents{std::move(heldScene), std::move(heldData)};
    }

    // Shows this slot's data on its renderer, also when the renderer shows it already.
    void show()
    {
        if (binding)
            binding->bind(heldData.get());
    }

private:
    // A renderer that draws this slot's data is given the slot below's, or nothing.
    void leaveRenderer()
    {
        if (shown())
            binding->bind(below ? below->data() : nullptr);
    }

    std::function<void()> waitForGpu;
    Binding* binding;
    const ModelSlot* below;
    std::unique_ptr<SceneT> heldScene;
    std::unique_ptr<DataT> heldData;
};

} // namespace vexa
