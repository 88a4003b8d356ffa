#pragma once

// The App's Simplify state: the settings the tab edits, the job on its own thread, and the outcome of
// the last run, with the steps of the job that need nothing of the App (viewer/app_state_simplify.cpp).
// The uploaded result is the simplified slot until it moves into compare slot B.

#include <optional>
#include <string>

#include "simplify/simplify_job.h"

namespace vexa
{

// What the last simplification left: a new model A resets it with = {}.
struct SimplifyOutcome
{
    simplify::SimplifyJobResult result; // the last successful result, kept for export
    std::string error;                  // the panel's message; empty: none
    bool errorFromExport = false;       // the message is an export's, which a successful export ends

    // Replaces the panel's message; `fromExport`: it is an export's.
    void setError(std::string text, bool fromExport)
    {
        error = std::move(text);
        errorFromExport = fromExport && !error.empty();
    }
};

struct SimplifyFeature
{
    simplify::SimplifySettings settings; // kept from model to model
    simplify::SimplifyJob job;           // not reset: cancelAndJoin ends it
    SimplifyOutcome last;

    // Starts a job on `model` (null: nothing is loaded, nothing starts; the caller keeps it alive while
    // the job runs) with the settings sanitised, unless one runs already; a job that cannot start is
    // logged and told in the panel.
    void start(const tes::SplatCloud* model);
    // Collects a finished job without waiting. A failed or cancelled one is told in the panel and
    // logged, and nothing comes back; a successful one comes back for the App to upload and show.
    std::optional<simplify::FinishedSimplifyJob> poll();
};

} // namespace vexa
