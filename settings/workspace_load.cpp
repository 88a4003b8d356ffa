/*
 * Checks a model file before loading and plans what a workspace still applies once model A's load
 * has ended.
 */
#include "settings/workspace_load.h"

#include <system_error>

namespace vexa
{

std::string modelFileProblem(const std::filesystem::path& path)
{
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    // This test precedes the one of ec, because a missing file can set ec too and would then give
    // the system's message.
    if (status.type() == std::filesystem::file_type::not_found)
        return "the file does not exist";
    if (ec)
        return ec.message();
    if (status.type() != std::filesystem::file_type::regular)
        return "not a regular file";
    return {};
}

WorkspaceAfterModel planWorkspaceAfterModel(const WorkspaceState& w, const std::filesystem::path& workspaceFile,
                                            bool modelLoaded)
{
    WorkspaceAfterModel plan;
    plan.applyCamera = w.hasCameraState;
    plan.startFilterPreview = w.filterActive && modelLoaded;
    // Without model A the compare path stays empty.
    if (modelLoaded)
        plan.comparePath = resolveWorkspaceModelPath(w.comparePath, workspaceFile);
    return plan;
}

} // namespace vexa
