/*
 * Gives the name-table templates plain functions: a mode to its JSON name, and text to a value or
 * the caller's fallback.
 */
#include "settings/render_enum_names.h"

namespace vexa
{

const char* renderModeName(RenderMode mode)
{
    return jsonName(mode);
}

RenderMode parseRenderMode(std::string_view text, RenderMode fallback)
{
    return findByJsonName<RenderMode>(text).value_or(fallback);
}

SkyboxId parseSkyboxId(std::string_view text, SkyboxId fallback)
{
    return findByJsonName<SkyboxId>(text).value_or(fallback);
}

} // namespace vexa
