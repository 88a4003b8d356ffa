#pragma once

// The usage event sent when a simplification result is applied.

#include <string>

#include "simplify/simplify_job.h"

namespace vexa
{

// The compact JSON content of "simplify_apply": the result's four counts ("source_count",
// "post_prune_count", "post_sor_count", "simplified_count"), the "ratio" and "target_sh_degree" the
// job ran with (recorded when it started, not the panel's current values) and "duration_ms".
std::string simplifyApplyEventContent(const simplify::FinishedSimplifyJob& job);

} // namespace vexa
