#pragma once

// The card drawn over the whole window while a model is read and uploaded: a dimmed backdrop that
// takes the mouse, a spinner, a title, a detail text and an optional progress bar.

#include <string>

namespace vexa
{

struct LoadingOverlayState
{
    std::string title;     // UTF-8, next to the spinner
    std::string detail;    // UTF-8, wrapped under the title
    float progress = 0.0f; // fraction done, used when determinate
    bool determinate = false;
    bool showBar = false;
};

class LoadingOverlay
{
public:
    // Makes the overlay visible with the texts and values of `state`.
    void show(const LoadingOverlayState& state);
    // Hidden, texts empty, progress 0, determinate and bar off.
    void hide();
    // Draws the overlay when visible; call last in the frame, after every panel.
    void draw() const;

    bool visible() const { return shown; }
    const LoadingOverlayState& state() const { return current; }

private:
    bool shown = false;
    LoadingOverlayState current;
};

} // namespace vexa
