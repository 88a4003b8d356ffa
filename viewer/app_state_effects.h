#pragma once

// The App's animation effect: the parameters the "Animation Effects" tab edits (their time runs while
// the effect animates) and whether it animates.

#include "src/core/render_params.h"

namespace vexa
{

struct EffectsFeature
{
    ShaderEffectParams params;
    bool animate = true;
};

} // namespace vexa
