#pragma once

// The App's camera bookmarks: the list (kept in config.json), the selected row, the fly-to, an
// imported list waiting for "Replace" and the line about the last import or export.

#include <cstdint>
#include <vector>

#include "settings/camera_bookmark.h"
#include "viewer/bookmark_list.h"
#include "viewer/camera_flight.h"
#include "viewer/file_notice.h"

namespace vexa
{

struct BookmarksFeature
{
    std::vector<CameraBookmark> list;
    int32_t selected = -1; // index into list; -1: none
    CameraFlight flight;
    std::vector<CameraBookmark> pendingImport;
    FileNotice notice;

    // Puts `replacement` in place of the list, with its first row selected, and ends the line about an
    // earlier import or export.
    void replace(std::vector<CameraBookmark> replacement)
    {
        list = std::move(replacement);
        selected = initialBookmarkSelection(list);
        notice = {};
    }
};

} // namespace vexa
