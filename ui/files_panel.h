#pragma once

// The docked "Files" window: the Open button, the recent-files list (a click opens model A; each
// entry's context menu opens it, adds it to compare slot B or removes it), the drop hint, the notices
// of a model that failed to open and of settings that could not be read or cannot be saved, and the "Compare Slot B"
// section with its buttons, its drop target and a summary of the model there. The panel never acts:
// it records requests that the main loop takes after all panels are drawn.

#include <string>
#include <utility>
#include <vector>

#include "ui/drop_zone.h"
#include "ui/files_panel_info.h"

namespace vexa
{

class DockedWindows;

class FilesPanel
{
public:
    // Replaces the recent files (newest first) and their labels.
    void setRecentFiles(const std::vector<std::string>& paths);
    const std::vector<std::string>& recentFilePaths() const { return recentFiles; }

    void setCompareInfo(const CompareSlotInfo& info) { compareInfo = info; }
    void setLoadFailure(const LoadFailureNotice& notice) { loadFailure = notice; }
    // The copy an unreadable config.json was moved to (UTF-8), shown above the failed-load notice
    // until the user closes it; empty: nothing to show.
    void setConfigKeptAside(std::string utf8Path) { configKeptAside = std::move(utf8Path); }
    const std::string& configKeptAsidePath() const { return configKeptAside; }
    // Settings that cannot be saved, shown with the other notices until the user closes it; an empty
    // path shows nothing.
    void setConfigSaveFailure(ConfigSaveNotice notice) { configSaveFailure = std::move(notice); }
    const ConfigSaveNotice& configSaveFailureNotice() const { return configSaveFailure; }

    // Disarms the compare drop target; called every frame before the panel may be drawn, so a frame
    // in which the panel is not drawn (fullscreen viewport) takes no drops on it.
    void beginFrame() { compareDropZone.active = false; }

    // Draws the window at its node of `docks`. The item probe notes the notice of settings that cannot
    // be saved ("files.notice.configSave").
    void draw(DockedWindows& docks);

    // Move a pending path out, leaving it empty ("" when none).
    std::string takeOpenPath();
    std::string takeComparePath();
    std::string takeRemoveRecentPath();

    // True when the compare drop target was drawn and visible this frame and (x, y) is inside it.
    bool isOverCompareDropZone(float x, float y) const { return compareDropZone.contains(x, y); }
    const DropZone& compareDropTarget() const { return compareDropZone; }

    // Requests the main loop reads and clears.
    bool openDialogRequested = false;
    bool browseCompareRequested = false;
    bool clearCompareRequested = false;
    // Written by the main loop before every draw: model A is loaded (enables the compare actions).
    bool modelLoaded = false;

private:
    void drawRecentFiles();
    void drawLoadFailure();
    void drawConfigNotice();
    void drawConfigSaveNotice();
    void drawCompareSection();

    DropZone compareDropZone;
    CompareSlotInfo compareInfo;
    LoadFailureNotice loadFailure;
    std::string configKeptAside;
    ConfigSaveNotice configSaveFailure;
    std::vector<std::string> recentFiles;
    std::vector<std::string> recentLabels; // recentFileLabels(recentFiles)
    std::string pendingOpenPath;
    std::string pendingComparePath;
    std::string pendingRemovePath;
};

} // namespace vexa
