#pragma once

// Which environment map each renderer should hold, decided once per frame from the render settings.
// Pure bookkeeping: the caller loads files and talks to the renderers as the plan says, then reports
// the outcome back so the next frame costs two comparisons.

namespace vexa
{

struct SkyboxFrameInput
{
    bool hasMainRenderer = false;
    bool hasCompareRenderer = false;
    bool environmentBackground = false; // background mode is the environment map
    int selectedId = 0;                 // skybox id of the settings; 0 = none
    bool selectedInCatalogue = false;   // selectedId names a catalogue entry
};

struct SkyboxPlan
{
    bool clearMain = false;     // clear the main renderer's map
    bool clearCompare = false;  // clear the compare renderer's map
    int loadId = 0;             // load this skybox (0: load nothing)
    bool giveToMain = false;    // after a successful load: hand the texels to the main renderer
    bool giveToCompare = false; // ... and to the compare renderer
};

// The frame input for these renderers and settings; selectedInCatalogue comes from the skybox catalogue.
SkyboxFrameInput skyboxFrameInput(bool hasMainRenderer, bool hasCompareRenderer, bool environmentBackground,
                                  int selectedId);

class SkyboxSelection
{
public:
    // What this frame must do. Nothing when the selection is already in place, and nothing while the
    // selected skybox is one whose file failed to load, until the selection changes.
    SkyboxPlan plan(const SkyboxFrameInput& input);

    // Records the outcome of `plan` once the caller has carried it out; `loadSucceeded` matters only
    // when plan.loadId != 0. A failed load clears both maps (the caller does that) and is remembered.
    void commit(const SkyboxPlan& plan, bool loadSucceeded);

    int loadedId() const { return mainId; }
    int compareId() const { return compareSlotId; }

    // Forgets which skybox the compare renderer holds (a new compare renderer starts without one).
    void compareRendererReplaced() { compareSlotId = 0; }

private:
    int mainId = 0;        // skybox held by the main renderer; 0 = none
    int compareSlotId = 0; // skybox held by the compare renderer; 0 = none
    int failedId = 0;      // skybox whose file failed; not retried while it stays selected
};

} // namespace vexa
