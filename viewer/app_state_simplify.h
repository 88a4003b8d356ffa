#pragma once

// The App's Simplify state: the settings the tab edits, the job on its own thread, and the outcome of
// the last run. The uploaded result is the simplified slot until it moves into compare slot B.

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
};

struct SimplifyFeature
{
    simplify::SimplifySettings settings; // kept from model to model
    simplify::SimplifyJob job;           // not reset: cancelAndJoin ends it
    SimplifyOutcome last;
};

} // namespace vexa
