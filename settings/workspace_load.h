#pragma once

// The decisions of a workspace load that follow model A's load: whether the camera pose is applied,
// whether the Splat Filter preview starts or ends, and which model compare slot B gets. Also the
// check that a path stored in a workspace names a file a model can be read from. No window, no GPU.

#include <filesystem>
#include <string>

#include "settings/workspace_file.h"

namespace vexa
{

// Why `path` cannot be read as a model, or empty when it names a regular file (links followed). A
// FIFO or a device is refused: reading one blocks for as long as nobody writes to it.
std::string modelFileProblem(const std::filesystem::path& path);

struct WorkspaceAfterModel
{
    bool applyCamera = false;        // w.cameraState goes on the camera
    bool startFilterPreview = false; // else the preview ends
    std::string comparePath;         // loaded into slot B after it was closed; empty: slot B stays empty
};

// The steps after model A's load for the state `w` read from `workspaceFile`, with `modelLoaded` saying
// whether model A is loaded by then: the preview and slot B need model A, and slot B's path is resolved
// against the workspace's folder (resolveWorkspaceModelPath).
WorkspaceAfterModel planWorkspaceAfterModel(const WorkspaceState& w, const std::filesystem::path& workspaceFile,
                                            bool modelLoaded);

} // namespace vexa
