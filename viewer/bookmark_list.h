#pragma once

// The rules of the Camera panel's bookmark list: names for new bookmarks, the selection after a row
// is deleted, and what an imported bookmark file does to the list. Pure: the App applies them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings/camera_bookmark.h"

namespace vexa
{

// `prefix` (the translated "Bookmark View"), a blank and the smallest number from 1 that no bookmark
// of `bookmarks` is named with, so names never repeat after a deletion.
std::string bookmarkDefaultName(const std::vector<CameraBookmark>& bookmarks, std::string_view prefix);

// The selection once row `deleted` is gone: -1 when it was the selected row, one less when the
// selected row came after it, else unchanged.
int32_t selectionAfterDelete(int32_t selected, size_t deleted);

enum class BookmarkImportAction
{
    NotAList,    // the file does not hold a JSON array: the list stays as it is
    Replace,     // the list was empty: `bookmarks` replaces it at once
    AskToReplace // the list has bookmarks: ask before `bookmarks` replaces them
};

struct BookmarkImport
{
    BookmarkImportAction action = BookmarkImportAction::NotAList;
    std::vector<CameraBookmark> bookmarks; // the file's list (Replace, AskToReplace)
};

// What importing the parsed file `value` does to `current`: an array is read as a whole new list
// (cameraBookmarksFromJson), which replaces a non-empty list only once the user agrees.
BookmarkImport planBookmarkImport(const nlohmann::json& value, const std::vector<CameraBookmark>& current);

} // namespace vexa
