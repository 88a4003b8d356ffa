// The Simplify job's steps that need nothing of the App: starting it and collecting what it ended with.

#include "viewer/app_state_simplify.h"

#include <spdlog/spdlog.h>

#include "ui/simplify_texts.h"
#include "viewer/simplify_outcome_log.h"

namespace vexa
{

void SimplifyFeature::start(const tes::SplatCloud* model)
{
    if (model == nullptr || job.running())
        return;
    settings = simplify::sanitizeSimplifySettings(settings);
    last.setError({}, false);
    if (!job.start(model, settings))
    {
        spdlog::error("Simplify job could not start");
        last.setError(simplifyErrorText(""), false);
    }
}

std::optional<simplify::FinishedSimplifyJob> SimplifyFeature::poll()
{
    std::optional<simplify::FinishedSimplifyJob> finished = job.poll();
    if (!finished || simplify::simplifyJobSucceeded(finished->result))
        return finished;
    // "Cancelled" from the panel's Cancel arrives here too and is shown like any failure
    last.setError(simplifyErrorText(finished->result.error), false);
    logSimplifyWithoutResult(finished->result, last.error);
    return std::nullopt;
}

} // namespace vexa
