/*
 * Flattens a finished simplify job into one JSON object, with counts, settings and duration side
 * by side at the top level, and returns it as text through the shared dump helper.
 */
#include "viewer/simplify_event.h"

#include <nlohmann/json.hpp>

#include "src/core/shared_helpers.h"

namespace vexa
{

std::string simplifyApplyEventContent(const simplify::FinishedSimplifyJob& job)
{
    nlohmann::json content = nlohmann::json::object();
    content["source_count"] = job.result.sourceCount;
    content["post_prune_count"] = job.result.postPruneCount;
    content["post_sor_count"] = job.result.postSorCount;
    content["simplified_count"] = job.result.simplifiedCount;
    content["ratio"] = job.settings.ratio;
    content["target_sh_degree"] = job.settings.targetShDegree;
    content["duration_ms"] = job.durationMs;
    return safeDumpJson(content);
}

} // namespace vexa
