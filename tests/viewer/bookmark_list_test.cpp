#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "viewer/bookmark_list.h"

namespace
{

using nlohmann::json;
using vexa::BookmarkImportAction;
using vexa::CameraBookmark;

std::vector<CameraBookmark> named(const std::vector<std::string>& names)
{
    std::vector<CameraBookmark> list;
    for (const std::string& name : names)
    {
        CameraBookmark b;
        b.name = name;
        list.push_back(b);
    }
    return list;
}

// Checks the names of new bookmarks: the first unused number, so three adds give 1, 2 and 3 and a
// deletion never leads to a name given twice.
TEST(BookmarkList, DefaultNameTakesFirstUnusedNumber)
{
    const struct
    {
        std::vector<std::string> names;
        const char* next;
    } cases[] = {
        {{}, "Bookmark View 1"},
        {{"Bookmark View 1"}, "Bookmark View 2"},
        {{"Bookmark View 1", "Bookmark View 2"}, "Bookmark View 3"},
        {{"Bookmark View 1", "Bookmark View 3"}, "Bookmark View 2"}, // after deleting the second
        {{"Bookmark View 2", "Bookmark View 3"}, "Bookmark View 1"},
        {{"Front", "Bookmark View 1 "}, "Bookmark View 1"}, // only the exact name counts
        {{"Bookmark View 1", "Bookmark View 1"}, "Bookmark View 2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vexa::bookmarkDefaultName(named(c.names), "Bookmark View"), c.next) << c.names.size();

    // three presses of "Add Current" on an empty list
    std::vector<CameraBookmark> list;
    for (int i = 0; i < 3; ++i)
        list.push_back(named({vexa::bookmarkDefaultName(list, "Bookmark View")}).front());
    EXPECT_EQ(list, named({"Bookmark View 1", "Bookmark View 2", "Bookmark View 3"}));
}

// Checks the selection after a deletion: the deleted row's selection goes, a later row moves up with
// its bookmark, an earlier one stays.
TEST(BookmarkList, SelectionAfterDelete)
{
    const struct
    {
        int32_t selected;
        size_t deleted;
        int32_t after;
    } cases[] = {{2, 2, -1}, {2, 0, 1}, {2, 1, 1}, {0, 1, 0}, {1, 3, 1}, {-1, 0, -1}, {0, 0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(vexa::selectionAfterDelete(c.selected, c.deleted), c.after) << c.selected << " " << c.deleted;
}

// Checks what an imported file does: an object (or any non-array) leaves the list alone, an array
// replaces an empty list at once and asks first before it replaces bookmarks the user has; an empty
// array is a list too (it clears the list once confirmed, leaving no selection).
TEST(BookmarkList, ImportPlan)
{
    const std::vector<CameraBookmark> mine = named({"Mine"});
    EXPECT_EQ(vexa::planBookmarkImport(json::parse(R"({"name": "A"})"), mine).action, BookmarkImportAction::NotAList);
    EXPECT_EQ(vexa::planBookmarkImport(json("text"), mine).action, BookmarkImportAction::NotAList);

    const vexa::BookmarkImport first = vexa::planBookmarkImport(json::parse(R"([{"name": "A"}, 7])"), {});
    EXPECT_EQ(first.action, BookmarkImportAction::Replace);
    EXPECT_EQ(first.bookmarks, named({"A", "View 2"}));
    EXPECT_EQ(vexa::initialBookmarkSelection(first.bookmarks), 0);

    const vexa::BookmarkImport ask = vexa::planBookmarkImport(json::parse(R"([{"name": "B"}])"), mine);
    EXPECT_EQ(ask.action, BookmarkImportAction::AskToReplace);
    EXPECT_EQ(ask.bookmarks, named({"B"}));

    const vexa::BookmarkImport empty = vexa::planBookmarkImport(json::array(), mine);
    EXPECT_EQ(empty.action, BookmarkImportAction::AskToReplace);
    EXPECT_TRUE(empty.bookmarks.empty());
    EXPECT_EQ(vexa::initialBookmarkSelection(empty.bookmarks), -1);
    EXPECT_EQ(vexa::planBookmarkImport(json::array(), {}).action, BookmarkImportAction::Replace);
}

} // namespace
