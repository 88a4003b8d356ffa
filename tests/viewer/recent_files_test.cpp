#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "viewer/recent_files.h"

namespace
{

namespace fs = std::filesystem;

// Checks the list rules: newest first, a re-opened file moves to the front, never more than 10, and
// removing reports whether anything changed.
TEST(RecentFiles, NewestFirstUniqueCapped)
{
    std::vector<std::string> list;
    for (int i = 0; i < 12; ++i)
        vexa::addRecentPath(list, "/f" + std::to_string(i) + ".ply");
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list.front(), "/f11.ply");
    EXPECT_EQ(list.back(), "/f2.ply");

    vexa::addRecentPath(list, "/f9.ply"); // third in the list
    EXPECT_EQ(list.size(), 10u);
    EXPECT_EQ(list[0], "/f9.ply");
    EXPECT_EQ(list[1], "/f11.ply");
    EXPECT_EQ(list[2], "/f10.ply");
    EXPECT_EQ(std::count(list.begin(), list.end(), "/f9.ply"), 1);

    EXPECT_FALSE(vexa::removeRecentPath(list, "/missing.ply"));
    EXPECT_EQ(list.size(), 10u);
    EXPECT_TRUE(vexa::removeRecentPath(list, "/f9.ply"));
    EXPECT_EQ(list.size(), 9u);
    EXPECT_EQ(list[0], "/f11.ply");
}

// Checks the path form: relative paths become absolute, "." and ".." go, links of the existing part
// are resolved, and a missing tail is kept in normal form.
TEST(RecentFiles, AbsolutePathForm)
{
    const fs::path root = fs::temp_directory_path() / ("vexa_recent_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "real");
    std::ofstream(root / "real" / "scene.ply") << "x";
    fs::create_directory_symlink(root / "real", root / "link");
    const fs::path previous = fs::current_path();
    fs::current_path(root);

    const std::string real = (fs::canonical(root) / "real" / "scene.ply").string();
    EXPECT_EQ(vexa::absoluteUtf8Path("real/scene.ply"), real);
    EXPECT_EQ(vexa::absoluteUtf8Path("./real/../real/scene.ply"), real);
    EXPECT_EQ(vexa::absoluteUtf8Path((root / "link" / "scene.ply").string()), real);
    EXPECT_EQ(vexa::absoluteUtf8Path("real/missing/../new.ply"), (fs::canonical(root) / "real" / "new.ply").string());
    // nothing of it exists: still absolute
    EXPECT_EQ(vexa::absoluteUtf8Path("none/./x.ply"), (fs::canonical(root) / "none" / "x.ply").string());

    fs::current_path(previous);
    fs::remove_all(root);
}

// Checks pushUniqueCapped: a new path is appended at the end in its absolute form, one already there
// (also when given in another form) keeps its place, and the list is cut to the cap.
TEST(RecentFiles, PushUniqueCappedAppendsOnce)
{
    const fs::path root = fs::temp_directory_path() / ("vexa_recent_push_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path previous = fs::current_path();
    fs::current_path(root);
    const std::string base = fs::canonical(root).string();

    std::vector<std::string> list;
    vexa::pushUniqueCapped(list, "a.ply", 3);
    vexa::pushUniqueCapped(list, base + "/b.ply", 3);
    vexa::pushUniqueCapped(list, "./x/../a.ply", 3); // the same file as the first entry
    EXPECT_EQ(list, (std::vector<std::string>{base + "/a.ply", base + "/b.ply"}));
    vexa::pushUniqueCapped(list, "c.ply", 3);
    vexa::pushUniqueCapped(list, "d.ply", 3);
    EXPECT_EQ(list, (std::vector<std::string>{base + "/a.ply", base + "/b.ply", base + "/c.ply"}));

    fs::current_path(previous);
    fs::remove_all(root);
}

// Checks the list made from a stored one: 15 distinct existing files give the first 10 in stored
// order; the same file stored twice (relative and absolute) appears once.
TEST(RecentFiles, StoredListKeepsFirstTenUnique)
{
    const fs::path root = fs::temp_directory_path() / ("vexa_recent_stored_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path previous = fs::current_path();
    fs::current_path(root);
    const std::string base = fs::canonical(root).string();

    std::vector<std::string> stored;
    std::vector<std::string> expected;
    for (int i = 0; i < 15; ++i)
    {
        const std::string name = "scene" + std::to_string(i) + ".ply";
        std::ofstream(root / name) << "x";
        stored.push_back(i % 2 == 0 ? name : base + "/" + name);
        if (i < 10)
            expected.push_back(base + "/" + name);
    }
    EXPECT_EQ(vexa::recentListFromStored(stored), expected);

    const std::vector<std::string> twice = {"scene3.ply", base + "/scene3.ply", base + "/./scene4.ply"};
    EXPECT_EQ(vexa::recentListFromStored(twice),
              (std::vector<std::string>{base + "/scene3.ply", base + "/scene4.ply"}));
    EXPECT_TRUE(vexa::recentListFromStored({}).empty());

    fs::current_path(previous);
    fs::remove_all(root);
}

} // namespace
