#pragma once

// Compare slot B's ownership and states, written over the renderer, scene and GPU-data types so the
// rules can be tested with small stand-ins:
//
//   never used --load--> open --close--> closed --load--> open (a new renderer)
//   open --load--> open (same renderer, the new model replaces the old one)
//
// A load that fails at any step leaves the slot exactly as it was. The renderer is made on the first
// load after the slot was empty and kept until the slot closes.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "ui/files_panel.h"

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
    CompareSlot() = default;
    CompareSlot(const CompareSlot&) = delete;
    CompareSlot& operator=(const CompareSlot&) = delete;
    ~CompareSlot() { release(); }

    CompareSlotStage stage() const { return current; }
    // Renderer and GPU data both exist.
    bool open() const { return renderer && data; }
    // The slot holds a simplification result rather than a file.
    bool holdsSimplified() const { return simplified; }

    RendererT* rendererPtr() const { return renderer.get(); }
    SceneT* scenePtr() const { return scene.get(); }
    DataT* dataPtr() const { return data.get(); }

    // Puts a loaded model into the slot. Without a renderer, `makeRenderer()` (returning an owning
    // pointer, null on failure) creates one first; when that fails the slot is unchanged and false is
    // returned. Then `bind(renderer, scene, data)` attaches the new buffers, and the new scene and
    // data replace the old ones (destroyed here: data, then scene). `fromSimplify` marks a
    // simplification result; any file load clears the mark. `createdRenderer` (optional) tells
    // whether a renderer was made. The new scene and data are taken only on success: after a false
    // result the caller still owns them (a simplification result stays held that way).
    template <typename MakeRenderer, typename Bind>
    bool install(std::unique_ptr<SceneT>&& newScene, std::unique_ptr<DataT>&& newData, bool fromSimplify,
                 MakeRenderer&& makeRenderer, Bind&& bind, bool* createdRenderer = nullptr)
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
            if (createdRenderer != nullptr)
                *createdRenderer = true;
        }
        bind(*renderer, *newScene, *newData);
        std::unique_ptr<DataT> oldData = std::exchange(data, std::move(newData));
        std::unique_ptr<SceneT> oldScene = std::exchange(scene, std::move(newScene));
        oldData.reset();
        oldScene.reset();
        simplified = fromSimplify;
        current = CompareSlotStage::Open;
        return true;
    }

    // Empties the slot: the renderer, then the GPU data, then the scene. Returns whether the slot
    // held a simplification result (the caller drops that result too). A slot that was never used
    // stays "never used".
    bool close()
    {
        const bool wasSimplified = simplified;
        const bool hadAnything = renderer || data || scene;
        release();
        simplified = false;
        if (hadAnything || current == CompareSlotStage::Open)
            current = CompareSlotStage::Closed;
        return wasSimplified;
    }

  private:
    void release()
    {
        renderer.reset();
        data.reset();
        scene.reset();
    }

    std::unique_ptr<RendererT> renderer;
    std::unique_ptr<SceneT> scene;
    std::unique_ptr<DataT> data;
    bool simplified = false;
    CompareSlotStage current = CompareSlotStage::NeverUsed;
};

} // namespace vexa
