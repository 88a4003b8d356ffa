/*
 * Translates between themes and their names, with Graphite as the answer to anything unrecognised.
 * Config names survive a round trip; the display name "Drafting Light" does not parse back to
 * Light.
 */
#include "ui/ui_theme.h"

#include <cstring>

namespace vexa
{

const char* themeConfigName(UiTheme theme)
{
    switch (theme)
    {
    case UiTheme::Midnight:
        return "midnight";
    case UiTheme::Light:
        return "light";
    default:
        return "graphite";
    }
}

UiTheme parseThemeName(const char* name)
{
    // Must come first: strcmp on a null pointer is undefined behaviour.
    if (name == nullptr)
        return UiTheme::Graphite;
    if (std::strcmp(name, "midnight") == 0)
        return UiTheme::Midnight;
    if (std::strcmp(name, "light") == 0)
        return UiTheme::Light;
    return UiTheme::Graphite;
}

const char* themeDisplayName(UiTheme theme)
{
    switch (theme)
    {
    case UiTheme::Midnight:
        return "Midnight";
    case UiTheme::Light:
        return "Drafting Light";
    default:
        return "Graphite";
    }
}

} // namespace vexa
