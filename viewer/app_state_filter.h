#pragma once

// The App's Splat Filter state: the options the tab edits and what the last filter kept. The preview
// model itself is the filter-preview slot, which alone says whether it is on screen.

#include "simplify/splat_filter.h"

namespace vexa
{

struct FilterPreviewFeature
{
    simplify::SplatFilterOptions options;
    simplify::SplatFilterResult result; // of the last filter run; a new model A resets it
};

} // namespace vexa
