#pragma once

// When a newly installed model is drawn for the first time. The render size of a frame comes from the
// viewport panel as the interface measured it in the frame before; while the layout is still being
// built (the program's first frames) that size changes from one frame to the next, and a model drawn
// then would be drawn again, at the size the layout keeps, a frame later. A large model costs seconds
// per frame on a software GPU, so its first frame waits until the panel has measured the same size in
// three interface frames running (on a loaded machine the layout's first guess was seen to last two).
// A model installed while the layout is steady is drawn at once.
//
//   modelInstalled() -> waiting; panelMeasured() every interface frame; mayDraw() before rendering;
//   drawn() after the first render of the model.

#include <cstdint>

namespace vexa
{

class FirstDrawGate
{
public:
    static constexpr int kSettledMeasurements = 3;

    // A model was installed: hold its first frame until the panel size is settled.
    void modelInstalled() { waitingForFirst = true; }

    // The panel's content size the interface measured this frame (0 x 0 when it has no area).
    void panelMeasured(uint32_t width, uint32_t height);

    // True when the frame about to render may draw model A: no first frame is waiting, or the last
    // kSettledMeasurements measurements agree on a size with an area.
    bool mayDraw() const { return !waitingForFirst || settled; }

    // Model A was drawn; later frames follow the panel as it changes.
    void drawn() { waitingForFirst = false; }

    // A model was installed and has not been drawn yet.
    bool waiting() const { return waitingForFirst; }

private:
    uint32_t lastWidth = 0;
    uint32_t lastHeight = 0;
    int sameInARow = 0; // measurements of the last size, the last one included
    bool settled = false;
    bool waitingForFirst = false;
};

} // namespace vexa
