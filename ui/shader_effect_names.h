#pragma once

// The animation effects as the "Animation Effects" tab lists them: their order and display names.
// No ImGui.

#include <cstdint>
#include <span>

namespace vexa
{

// The effect modes of the Effect combo, in its order: None, Waves, Disintegrate, Electronic, Deep
// Meditation, Flare, Magic (0, 1, 2, 5, 6, 7, 8).
std::span<const uint32_t> shaderEffectMenuModes();

// The translated name of `mode`; "None" for 0 and for every value the menu does not list.
const char* shaderEffectDisplayName(uint32_t mode);

// The mode the tab keeps: 3 and 4, which no effect uses, become 0 (None); every other value stays (an
// unknown one shows as "None" without being changed).
uint32_t panelShaderEffectMode(uint32_t mode);

} // namespace vexa
