// Camera bookmarks on the App's side: the section of the Camera tab, the fly-to between poses, the
// instant application of a pose, and the bookmark files (export, import with its confirmation).

#include <string_view>
#include <utility>

#include <spdlog/spdlog.h>

#include "settings/json_file.h"
#include "settings/utf8_path.h"
#include "ui/camera_bookmarks_section.h"
#include "ui/camera_panel.h"
#include "ui/popups.h"
#include "ui/text_table.h"
#include "viewer/app.h"
#include "viewer/bookmark_list.h"
#include "viewer/camera_controller.h"
#include "viewer/dialog_flows.h"

namespace vexa
{
namespace
{

// "<translated what>: <why>" for the section's red line.
std::string failureText(const char* what, std::string_view why)
{
    return std::string(translate(what)) + ": " + std::string(why);
}

} // namespace

// ---- Section ----

void App::drawCameraBookmarks()
{
    if (!cameraController)
        return;
    // These views borrow the characters of the names in the list, so the list must not change
    // until the section has been drawn.
    std::vector<std::string_view> names;
    names.reserve(bookmarks.list.size());
    for (const CameraBookmark& bookmark : bookmarks.list)
        names.push_back(bookmark.name);
    BookmarkSectionView view;
    view.names = names;
    view.selected = bookmarks.selected;
    view.message = bookmarks.notice.text;
    const BookmarkSectionRequests requests = drawCameraBookmarkSection(view);

    // carried out after the table was drawn, so every row drawn matched the list; a deletion goes last
    // because it moves the rows after it
    if (requests.add)
    {
        std::string name = bookmarkDefaultName(bookmarks.list, translate("Bookmark View"));
        bookmarks.list.push_back(makeCameraBookmark(camera, *cameraController, std::move(name)));
        // The new entry sits at the end: adding to a list of three makes the size 4 and selects
        // index 3.
        bookmarks.selected = static_cast<int32_t>(bookmarks.list.size()) - 1;
    }
    // Each row index is checked against the list as it is now. An add earlier in this call only
    // appends, so an index of 2 still means the row that was drawn as 2.
    if (requests.flyTo && *requests.flyTo < bookmarks.list.size())
    {
        bookmarks.selected = static_cast<int32_t>(*requests.flyTo);
        flyToBookmark(bookmarks.list[*requests.flyTo]);
    }
    if (requests.set && *requests.set < bookmarks.list.size())
    {
        CameraBookmark& target = bookmarks.list[*requests.set];
        // The old name is moved into the new bookmark before the assignment overwrites the entry,
        // so the row keeps its name and takes the current camera pose.
        target = makeCameraBookmark(camera, *cameraController, std::move(target.name));
    }
    if (requests.remove && *requests.remove < bookmarks.list.size())
    {
        bookmarks.list.erase(bookmarks.list.begin() + static_cast<std::ptrdiff_t>(*requests.remove));
        // Takes the selection as it was before the erase, together with the removed index.
        bookmarks.selected = selectionAfterDelete(bookmarks.selected, *requests.remove);
    }
    if (requests.importFile)
        importCameraBookmarks();
    if (requests.exportFile)
        exportCameraBookmarks();
}

// ---- Poses ----

void App::flyToBookmark(const CameraBookmark& bookmark)
{
    if (!cameraController)
        return;
    setCursorCaptured(false);
    setCameraMode(CameraMode::Orbit);
    // The panel has to change too: drawCameraPanel copies the panel's mode to the controller right
    // after the panel is drawn, and a stale mode there would undo the switch to Orbit.
    if (cameraPanel)
        cameraPanel->setMode(kCameraPanelOrbit);
    cameraController->resetMotion();
    // The start pose is read from the live camera, after the mode switch and the motion reset
    // above.
    bookmarks.flight.start(makeCameraBookmark(camera, *cameraController, "Current"), withOrbitDistance(bookmark));
}

void App::applyCameraState(const CameraBookmark& pose)
{
    if (!cameraController)
        return;
    const CameraBookmark bookmark = withOrbitDistance(pose); // never an orbit about the eye itself
    camera.setPosition(bookmark.position);
    cameraController->setPose(bookmark.position, bookmark.focalPoint);
    camera.setOrientation(bookmark.rotation); // replaces the look-at orientation setPose computed
    camera.setFov(bookmark.fov);
    // drawCameraPanel writes the panel's field of view to the camera each time it runs. With 45
    // left in the panel, a bookmark's 60 would be lost at the next draw.
    if (cameraPanel)
        cameraPanel->setFov(bookmark.fov);
}

// ---- Files ----

void App::exportCameraBookmarks()
{
    const std::optional<std::string> path = chooseFileToSave(fileDialogs, bookmarkFileSaveRequest(), ".json");
    if (!path)
        return;
    // An empty string from the write means success. A failure leaves its notice in the section,
    // and a later successful export clears it.
    if (const std::string error = writeJsonFile(pathFromUtf8(*path), cameraBookmarksToJson(bookmarks.list));
        !error.empty())
    {
        spdlog::warn("Camera bookmarks not exported: {}", error);
        bookmarks.notice = {failureText("Failed to export camera bookmarks", error), true};
        return;
    }
    bookmarks.notice = {};
}

void App::importCameraBookmarks()
{
    const std::optional<std::string> path = chooseFileToOpen(fileDialogs, bookmarkFileOpenRequest());
    if (!path)
        return;
    // Any root value is accepted here, so that planBookmarkImport judges the content and a wrong
    // shape gets its own message.
    const JsonFileRead read = readJsonFileChecked(pathFromUtf8(*path), JsonRoot::AnyValue);
    if (read.state != JsonFileState::Object)
    {
        // A missing file gets a fixed text; other failures carry the reader's own description.
        const std::string why = read.state == JsonFileState::Missing ? "the file does not exist" : read.problem;
        spdlog::warn("Camera bookmarks not imported from {}: {}", *path, why);
        bookmarks.notice = {failureText("Failed to import camera bookmarks", why), true};
        return;
    }
    BookmarkImport plan = planBookmarkImport(read.object, bookmarks.list);
    switch (plan.action)
    {
    case BookmarkImportAction::NotAList:
        bookmarks.notice = {failureText("Failed to import camera bookmarks",
                                        translate("the file does not hold a list of camera bookmarks")),
                            true};
        return;
    case BookmarkImportAction::Replace:
        bookmarks.replace(std::move(plan.bookmarks));
        return;
    case BookmarkImportAction::AskToReplace:
        // the list the user built is not thrown away without asking
        bookmarks.pendingImport = std::move(plan.bookmarks);
        // The imported list waits in pendingImport, and the current one stays in use until
        // drawReplaceBookmarksPopup gets a yes.
        popupRequests.replaceBookmarks = true;
        return;
    }
}

// The vexa:: qualifier selects the free function; unqualified, the name would find this method. On
// confirmation the exchange hands over the waiting list and leaves pendingImport empty; otherwise
// both lists stay as they are.
void App::drawReplaceBookmarksPopup()
{
    if (vexa::drawReplaceBookmarksPopup(popupRequests.replaceBookmarks, bookmarks.list.size(),
                                        bookmarks.pendingImport.size()))
        bookmarks.replace(std::exchange(bookmarks.pendingImport, {}));
}

} // namespace vexa
