#include "viewer/simplify_outcome_log.h"

#include <spdlog/spdlog.h>

namespace vexa
{

void logSimplifyWithoutResult(const simplify::SimplifyJobResult& result, std::string_view shownText)
{
    // a cancel is the user's choice, not a fault
    if (simplify::simplifyJobCancelled(result))
        spdlog::info("Simplify cancelled");
    else
        spdlog::warn("Simplify failed: {}", shownText);
}

} // namespace vexa
