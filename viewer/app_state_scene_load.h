#pragma once

// The App's loading of model A: the background load under way (its task and parsed model are the
// load-task and pending slots), what the user is told about the model, and the hold of a new model's
// first frame.

#include <chrono>
#include <string>

#include "ui/files_panel.h"
#include "viewer/first_draw_gate.h"
#include "viewer/scene_load_state.h"

namespace vexa
{

// The background load under way; = {} when it is dropped.
struct BackgroundLoad
{
    std::string path; // UTF-8, absolute
    SceneLoadState state;
    double parseMs = 0.0; // task start to the end of parsing, once parsed
    std::chrono::steady_clock::time_point startTime;
};

struct SceneLoadFeature
{
    BackgroundLoad background;
    std::string notice;        // about model A, over the viewport; empty: nothing to say
    LoadFailureNotice failure; // the last model that failed to open, until the next load
    FirstDrawGate firstDraw;   // a new model's first frame waits for the size the layout keeps
    std::chrono::steady_clock::time_point firstDrawLoadStart; // when the load of that model began
};

} // namespace vexa
