#include <gtest/gtest.h>

#include "ui/ui_theme.h"

namespace
{

using vexa::UiTheme;

// Checks the config and display names of every value, out-of-range values included.
TEST(UiTheme, NamesOfValues)
{
    struct Case
    {
        int value;
        const char* configName;
        const char* displayName;
    };
    const Case cases[] = {
        {0, "graphite", "Graphite"}, {1, "midnight", "Midnight"},  {2, "light", "Drafting Light"},
        {7, "graphite", "Graphite"}, {-1, "graphite", "Graphite"}, {3, "graphite", "Graphite"},
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(vexa::themeConfigName(static_cast<UiTheme>(c.value)), c.configName) << c.value;
        EXPECT_STREQ(vexa::themeDisplayName(static_cast<UiTheme>(c.value)), c.displayName) << c.value;
    }
}

// Checks that only the exact config names parse, and that everything else is graphite.
TEST(UiTheme, ParsesExactNamesOnly)
{
    struct Case
    {
        const char* name;
        UiTheme theme;
    };
    const Case cases[] = {
        {"midnight", UiTheme::Midnight}, {"light", UiTheme::Light},
        {"graphite", UiTheme::Graphite}, {"Midnight", UiTheme::Graphite},
        {"LIGHT", UiTheme::Graphite},    {"light ", UiTheme::Graphite},
        {"", UiTheme::Graphite},         {"Drafting Light", UiTheme::Graphite},
        {"dark", UiTheme::Graphite},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vexa::parseThemeName(c.name), c.theme) << '"' << c.name << '"';
    EXPECT_EQ(vexa::parseThemeName(nullptr), UiTheme::Graphite);

    // every value survives a round trip through its config name
    for (const UiTheme theme : {UiTheme::Graphite, UiTheme::Midnight, UiTheme::Light})
        EXPECT_EQ(vexa::parseThemeName(vexa::themeConfigName(theme)), theme);
}

} // namespace
