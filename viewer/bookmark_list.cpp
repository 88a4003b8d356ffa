/*
 * Works out names, selections and import plans from the values passed in and returns them, leaving
 * the caller's list untouched.
 */
#include "viewer/bookmark_list.h"

#include <algorithm>

namespace vexa
{

std::string bookmarkDefaultName(const std::vector<CameraBookmark>& bookmarks, std::string_view prefix)
{
    // among n + 1 numbers at least one is free, so the search ends within the list's size
    for (size_t number = 1;; ++number)
    {
        // With "View 1" and "View 3" in the list and the prefix "View", the second pass returns
        // "View 2".
        std::string name = std::string(prefix) + " " + std::to_string(number);
        const bool taken = std::any_of(bookmarks.begin(), bookmarks.end(),
                                       [&name](const CameraBookmark& b) { return b.name == name; });
        if (!taken)
            return name;
    }
}

int32_t selectionAfterDelete(int32_t selected, size_t deleted)
{
    // Must come before the cast: -1 would turn into a huge index and come out as -2.
    if (selected < 0)
        return selected;
    const size_t index = static_cast<size_t>(selected);
    if (index == deleted)
        return -1;
    // With row 3 selected, deleting row 1 gives 2, while deleting row 5 leaves 3.
    return index > deleted ? selected - 1 : selected;
}

BookmarkImport planBookmarkImport(const nlohmann::json& value, const std::vector<CameraBookmark>& current)
{
    BookmarkImport plan;
    if (!value.is_array())
        return plan;
    plan.bookmarks = cameraBookmarksFromJson(value, current);
    plan.action = current.empty() ? BookmarkImportAction::Replace : BookmarkImportAction::AskToReplace;
    return plan;
}

} // namespace vexa
