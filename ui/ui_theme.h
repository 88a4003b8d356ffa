#pragma once

// The three colour themes by value and by name. Applying a theme to ImGui lives in theme_style.h.

namespace vexa
{

// 0 graphite (the default), 1 midnight, 2 light; config.json stores the config name.
// Values outside 0..2 can arrive from a config file; every function below gives them the graphite
// answer.
enum class UiTheme : int
{
    Graphite = 0,
    Midnight = 1,
    Light = 2,
};

// "midnight" for 1, "light" for 2, "graphite" for every other value.
const char* themeConfigName(UiTheme theme);

// Exactly "midnight" gives 1, exactly "light" gives 2; anything else (other case, empty, unknown,
// null) gives 0.
UiTheme parseThemeName(const char* name);

// "Midnight" for 1, "Drafting Light" for 2, "Graphite" otherwise: the Interface Style menu's items.
const char* themeDisplayName(UiTheme theme);

} // namespace vexa
