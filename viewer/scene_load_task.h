#pragma once

// The reading of a model file, the part of a load that may run on a pool thread: the result it hands
// back, and the task itself. Every load of a model, of either road and for either slot, reads its file
// through loadSceneTask.

#include <memory>
#include <string>

#include "src/core/scene.h"

namespace vexa
{

// What the task hands back (through the background load's future, or at once).
struct SceneLoadResult
{
    std::unique_ptr<Scene> scene; // null on failure
    std::string path;             // UTF-8
    std::string failedStage;      // "load_scene" on failure, else empty
    std::string error;            // why it failed, without the path (failure only)
    bool exception = false;       // the read ended with an exception, whose message `error` holds
    double parseMs = 0.0;         // task start to the end of parsing (success only)
};

// Reads and parses `path` within `limits` on the calling thread. Never throws: an exception inside
// the load becomes the failure result.
SceneLoadResult loadSceneTask(std::string path, SceneLoadLimits limits);

} // namespace vexa
