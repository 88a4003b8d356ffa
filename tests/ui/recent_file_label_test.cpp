#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/drop_zone.h"
#include "ui/recent_file_label.h"

namespace
{

// Checks the single label: file-name component for both separators and a drive, the whole path when
// the component is empty.
TEST(RecentFileLabel, FileNameComponent)
{
    const struct
    {
        const char* path;
        const char* label;
    } cases[] = {
        {"/data/scenes/garden.ply", "garden.ply"},
        {"C:\\a\\scene.ply", "scene.ply"},
        {"C:scene.spz", "scene.spz"},
        {"plain.sog", "plain.sog"},
        {"/data/", "/data/"},
        {"C:\\", "C:\\"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vexa::recentFileLabel(c.path), c.label) << c.path;
}

// Checks that names shared by two or more entries get their parent folder's name appended after two
// spaces, names that occur once get nothing, and a parent without a name adds nothing.
TEST(RecentFileLabel, SharedNamesShowTheirFolder)
{
    const std::vector<std::string> paths = {"C:\\a\\scene.ply", "C:\\b\\scene.ply",   "/data/x/other.spz",
                                            "/scene.ply",       "/data/c//scene.ply", "/data/"};
    const std::vector<std::string> expected = {"scene.ply  (a)", "scene.ply  (b)", "other.spz",
                                               "scene.ply",      "scene.ply  (c)", "/data/"};
    EXPECT_EQ(vexa::recentFileLabels(paths), expected);
    EXPECT_TRUE(vexa::recentFileLabels({}).empty());
}

// Checks the drop target's hit test: borders count as inside, and a disarmed target takes nothing.
TEST(DropZone, InclusiveBordersOnlyWhileArmed)
{
    vexa::DropZone zone{true, 10.0f, 20.0f, 110.0f, 80.0f};
    const struct
    {
        float x;
        float y;
        bool inside;
    } cases[] = {
        {10.0f, 20.0f, true},   {110.0f, 80.0f, true},  {60.0f, 50.0f, true},  {9.99f, 50.0f, false},
        {60.0f, 80.01f, false}, {110.5f, 20.0f, false}, {60.0f, 19.5f, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zone.contains(c.x, c.y), c.inside) << c.x << ", " << c.y;
    zone.active = false;
    EXPECT_FALSE(zone.contains(60.0f, 50.0f));
}

} // namespace
