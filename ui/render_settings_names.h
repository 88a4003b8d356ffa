#pragma once

// The translated labels the Render Settings panel shows for the render settings' enumerations, taken
// from the enumerations' name tables. Every value without a label of its own shows as the value-0
// label.

#include "settings/render_enum_names.h"
#include "ui/text_table.h"

namespace vexa
{

// The translated label of `value`: "Beauty", "Depth", ... for the render modes, "None", "Sunrise", ...
// for the skyboxes, as the name tables list them.
template <NamedEnum Enum> const char* enumDisplayName(Enum value)
{
    return translate(enumNameRow(value).label);
}

} // namespace vexa
