#pragma once

// The App's models in one place: model A and the Splat Filter preview, both drawn by the main
// renderer; compare slot B with its own renderer; the uploaded simplification result until it moves
// into slot B; and the load of the next model A, which holds that model until it is installed.
// Written over the renderer, scene, GPU-data and load-result types so the rules can be tested with
// stand-ins. Main thread only (the load's task touches nothing here but its own result).

#include <functional>

#include "viewer/compare_slot.h"
#include "viewer/model_load.h"
#include "viewer/model_slot.h"

namespace vexa
{

template <typename RendererT, typename SceneT, typename DataT, typename LoadResultT> struct ModelSlots
{
    using Slot = ModelSlot<SceneT, DataT, RendererT>;

    // `waitForGpuIdle` blocks until the GPU has finished all submitted work; every slot waits for it
    // before its GPU data goes.
    explicit ModelSlots(const std::function<void()>& waitForGpuIdle)
        : modelA(waitForGpuIdle, &mainView), filterPreview(waitForGpuIdle, &mainView, &modelA),
          simplified(waitForGpuIdle), compare(waitForGpuIdle)
    {
    }
    ModelSlots(const ModelSlots&) = delete;
    ModelSlots& operator=(const ModelSlots&) = delete;
    ~ModelSlots() { release(); }

    // Empties everything in the order of shut-down: the load is abandoned first (its task waited for,
    // the model it read dropped), then slot B goes (its data, its scene, its renderer), the main
    // renderer is detached, and the simplification result, the filter preview and model A go, each data
    // before its scene. The main renderer itself is the caller's: it may be destroyed once this has
    // returned.
    void release()
    {
        load.abandon();
        compare.close();
        mainView.bind(nullptr); // the slots below then go without rebinding it
        simplified.drop();
        filterPreview.drop();
        modelA.drop();
        mainView.attach(nullptr);
    }

    RendererBinding<DataT, RendererT> mainView; // the main renderer: model A, or the filter preview over it
    Slot modelA;
    Slot filterPreview; // drawn instead of model A while held; dropping it shows model A again
    Slot simplified;    // the uploaded simplification result until it moves into slot B; never drawn here
    CompareSlot<RendererT, SceneT, DataT> compare;
    ModelLoad<LoadResultT> load; // the next model A, from its request to its first frame
};

} // namespace vexa
