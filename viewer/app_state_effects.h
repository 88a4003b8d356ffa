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

    // Moves the effect's time on by `dt` seconds while it animates.
    void advance(float dt)
    {
        if (animate && params.mode != 0)
            params.time += dt;
    }
};

} // namespace vexa
