#pragma once

// The App's side of its model loads besides the load machine itself (which the model slots hold):
// where a load puts its model and what differs from road to road, and what the user is told about
// model A's loads.

#include <chrono>
#include <string>
#include <string_view>

#include "ui/files_panel_info.h"

namespace vexa
{

// Where a load puts the model it read.
enum class LoadTarget
{
    ModelA,
    CompareSlot,
};

// What differs between the loads App::finishLoad ends. Model A's loads log and send their failures
// ("model_open_failed") and send "model_open"; compare slot B's tell a failure in the Files panel
// only and send "compare_load_slot_b".
struct LoadRoad
{
    LoadTarget target = LoadTarget::ModelA;
    std::chrono::steady_clock::time_point start; // when the load began
    bool parseTimed = false; // the parse ran on its own thread (the background load): the log line and
                             // the event tell its time apart from the whole load's
};

struct SceneLoadFeature
{
    std::string notice;        // about model A, over the viewport; empty: nothing to say
    LoadFailureNotice failure; // the last model that failed to open, until the next load starts

    // Records a failed load of `path` with the reason the reader or the loader gave ("unknown error"
    // when it gave none).
    void noteFailure(std::string_view path, std::string_view reason)
    {
        failure.path = path;
        failure.message = reason.empty() ? std::string("unknown error") : std::string(reason);
    }
};

} // namespace vexa
