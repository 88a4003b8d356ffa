#pragma once

// The bookmarks section at the end of the "Camera" tab: "Add Current", "Import" and "Export", then a
// table with one row per bookmark (its name, "Go", "Set", "Delete"). The section only records what
// was clicked; the App changes the list, flies the camera and runs the file dialogs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vexa
{

struct BookmarkSectionView
{
    std::span<const std::string_view> names; // the bookmarks' names, in list order
    int32_t selected = -1;                   // the highlighted row; -1: none
    std::string_view message;                // the last import or export failure, shown in red; may be empty
};

struct BookmarkSectionRequests
{
    bool add = false;             // "Add Current"
    bool importFile = false;      // "Import"
    bool exportFile = false;      // "Export"
    std::optional<size_t> flyTo;  // a click on a row's name or "Go": select it and fly there
    std::optional<size_t> set;    // "Set": the row takes the current pose, keeping its name
    std::optional<size_t> remove; // "Delete"
};

// Draws the section into the current window. The item probe notes the buttons ("bookmarks.add",
// "bookmarks.import", "bookmarks.export") and each row ("bookmark.<i>", "bookmark.<i>.go", ".set",
// ".delete").
BookmarkSectionRequests drawCameraBookmarkSection(const BookmarkSectionView& view);

} // namespace vexa
