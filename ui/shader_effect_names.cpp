/*
 * Keeps the effects' names and their menu order in two fixed tables, and looks names up by mode
 * number because the numbers skip 3 and 4.
 */
#include "ui/shader_effect_names.h"

#include <array>

#include "ui/text_table.h"

namespace vexa
{
namespace
{

struct EffectName
{
    uint32_t mode;
    const char* name; // English key of the text table
};

constexpr std::array<EffectName, 7> kEffects = {{
    {0, "None"},
    {1, "Waves"},
    {2, "Disintegrate"},
    {5, "Electronic"},
    {6, "Deep Meditation"},
    {7, "Flare"},
    {8, "Magic"},
}};

// A mode added here also needs a row in kEffects, or the combo lists it as "None".
constexpr std::array<uint32_t, 7> kMenuModes = {0, 1, 2, 5, 6, 7, 8};

} // namespace

std::span<const uint32_t> shaderEffectMenuModes()
{
    return kMenuModes;
}

const char* shaderEffectDisplayName(uint32_t mode)
{
    for (const EffectName& effect : kEffects)
        if (effect.mode == mode)
            return translate(effect.name);
    return translate("None");
}

uint32_t panelShaderEffectMode(uint32_t mode)
{
    return mode == 3 || mode == 4 ? 0 : mode;
}

} // namespace vexa
