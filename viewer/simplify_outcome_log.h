#pragma once

// The log line of a simplify job that ended without a result.

#include <string_view>

#include "simplify/simplify_job.h"

namespace vexa
{

// Logs how a job without a result ended: "Simplify cancelled" (information) when the user cancelled
// it, else "Simplify failed: <shownText>" (a warning), `shownText` being what the panel shows for it.
void logSimplifyWithoutResult(const simplify::SimplifyJobResult& result, std::string_view shownText);

} // namespace vexa
