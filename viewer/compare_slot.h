#pragma once

// Compare slot B's ownership and states, written over the renderer, scene and GPU-data types so the
// rules can be tested with small stand-ins:
//
//   never used --load--> open --close--> closed --load--> open (a new renderer)
//   open --load--> open (same renderer, the new model replaces the old one)
//
// A load that fails at any step leaves the slot exactly as it was. The renderer is made on the first
// load after the slot was empty and kept until the slot closes. The slot's model is a ModelSlot shown
// on that renderer.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "ui/files_panel_info.h"
#include "viewer/model_slot.h"

namespace vexa
{

// What the Files panel shows of slot B. `slotPath` is the slot scene's file path (empty for a
// simplification result), `modelAPath` model A's path (empty without model A). With a path: its
// file name (the whole path when that is empty) and its lower-case extension. Without one, for a
// simplification result: model A's file stem (or "model") with "_simplified", format "(simplified)".
CompareSlotInfo makeCompareSlotInfo(bool slotLoaded, const std::string& slotPath, uint32_t splatCount,
                                    uint32_t shDegree, bool holdsSimplified, const std::string& modelAPath);

enum class CompareSlotStage
{
    NeverUsed,
    Open,
    Closed,
};

template <typename RendererT, typename SceneT, typename DataT> class CompareSlot
{
public:
    // `waitForGpuIdle` blocks until the GPU has finished all submitted work (the slot's model waits
    // for it before its buffers go).
    explicit CompareSlot(std::function<void()> waitForGpuIdle) : model(std::move(waitForGpuIdle), &binding) {}
    CompareSlot(const CompareSlot&) = delete;
    CompareSlot& operator=(const CompareSlot&) = delete;
    ~CompareSlot() { close(); }

    CompareSlotStage stage() const { return current; }
    // Renderer and GPU data both exist.
    bool open() const { return renderer && model.data(); }
    // The slot holds a simplification result rather than a file.
    bool holdsSimplified() const { return simplified; }

    RendererT* rendererPtr() const { return renderer.get(); }
    SceneT* scenePtr() const { return model.scene(); }
    DataT* dataPtr() const { return model.data(); }

    // Puts a loaded model into the slot. Without a renderer, `makeRenderer()` (returning an owning
    // pointer, null on failure) creates one first; when that fails the slot is unchanged and false is
    // returned. Then the new scene and data replace the old ones (ModelSlot::set: the GPU wait, the
    // renderer bound to the new data, the old data and scene released), and `prepare(renderer, scene,
    // data)` sets the renderer up for the new model. `fromSimplify` marks a simplification result; any
    // file load clears the mark. `createdRenderer` (optional) tells whether a renderer was made. The
    // new scene and data are taken only on success: after a false result the caller still owns them
    // (a simplification result stays held that way).
    template <typename MakeRenderer, typename Prepare>
    bool install(std::unique_ptr<SceneT>&& newScene, std::unique_ptr<DataT>&& newData, bool fromSimplify,
                 MakeRenderer&& makeRenderer, Prepare&& prepare, bool* createdRenderer = nullptr)
    {
        if (createdRenderer != nullptr)
            *createdRenderer = false;
        if (!newScene || !newData)
            return false;
        if (!renderer)
        {
            std::unique_ptr<RendererT> made = makeRenderer();
            if (!made)
                return false;
            renderer = std::move(made);
            binding.attach(renderer.get());
            if (createdRenderer != nullptr)
                *createdRenderer = true;
        }
        model.set(std::move(newScene), std::move(newData));
        prepare(*renderer, *model.scene(), *model.data());
        simplified = fromSimplify;
        current = CompareSlotStage::Open;
        return true;
    }

    // Empties the slot: the GPU data, then the scene (once the GPU is done with them, the renderer
    // detached first), then the renderer. Returns whether the slot held a simplification result (the
    // caller drops that result too). A slot that was never used stays "never used".
    bool close()
    {
        const bool wasSimplified = simplified;
        const bool hadAnything = renderer || !model.empty();
        model.drop();
        binding.attach(nullptr);
        renderer.reset();
        simplified = false;
        if (hadAnything || current == CompareSlotStage::Open)
            current = CompareSlotStage::Closed;
        return wasSimplified;
    }

private:
    std::unique_ptr<RendererT> renderer;
    RendererBinding<DataT, RendererT> binding; // the slot's renderer and the data it draws
    ModelSlot<SceneT, DataT, RendererT> model;
    bool simplified = false;
    CompareSlotStage current = CompareSlotStage::NeverUsed;
};

} // namespace vexa
