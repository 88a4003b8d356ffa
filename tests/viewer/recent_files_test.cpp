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

    fs::current_path(previous);
    fs::remove_all(root);
}

} // namespace
