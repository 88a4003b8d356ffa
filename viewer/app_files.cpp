// The Files panel's side of the App: what it is shown, the requests it recorded, the recent files
// (each change is saved to config.json at the start of the next frame).

#include "src/core/scene.h"
#include "ui/files_panel.h"
#include "viewer/app.h"
#include "viewer/recent_files.h"

namespace vexa
{

void App::drawFilesPanel()
{
    const Scene* slotScene = models.compare.scenePtr();
    const bool slotLoaded = models.compare.open() && slotScene->isLoaded();
    const std::string noPath;
    filesPanel->setCompareInfo(makeCompareSlotInfo(
        slotLoaded, slotLoaded ? slotScene->filePath() : noPath, slotLoaded ? slotScene->splatCount() : 0u,
        slotLoaded ? static_cast<uint32_t>(slotScene->shDegree()) : 0u, models.compare.holdsSimplified(),
        sceneLoaded() ? models.modelA.scene()->filePath() : noPath));
    filesPanel->modelLoaded = sceneLoaded();
    filesPanel->setLoadFailure(sceneLoad.failure);
    filesPanel->draw(docks);
}

void App::processFilesPanelRequests()
{
    // each request only while the viewport is still not fullscreen: a dialog may have switched it
    if (!viewportFullscreen && filesPanel->openDialogRequested)
    {
        filesPanel->openDialogRequested = false;
        openModelDialog();
    }
    if (!viewportFullscreen)
    {
        if (const std::string path = filesPanel->takeOpenPath(); !path.empty())
            loadSceneAsync(path);
    }
    if (!viewportFullscreen)
    {
        if (const std::string path = filesPanel->takeComparePath(); !path.empty())
            openCompareFile(path);
    }
    if (!viewportFullscreen)
    {
        if (const std::string path = filesPanel->takeRemoveRecentPath(); !path.empty())
            removeRecentFile(path);
    }
    if (!viewportFullscreen && filesPanel->browseCompareRequested)
    {
        filesPanel->browseCompareRequested = false;
        browseCompareFile();
    }
    if (!viewportFullscreen && filesPanel->clearCompareRequested)
    {
        filesPanel->clearCompareRequested = false;
        closeCompareSlot();
    }
}

void App::addRecentFile(std::string_view path)
{
    addRecentPath(config.recentFiles, absoluteUtf8Path(path));
    if (filesPanel)
        filesPanel->setRecentFiles(config.recentFiles);
    config.saveDue = true;
}

void App::removeRecentFile(std::string_view path)
{
    if (!removeRecentPath(config.recentFiles, absoluteUtf8Path(path)))
        return; // nothing changed: the file is not written
    if (filesPanel)
        filesPanel->setRecentFiles(config.recentFiles);
    config.saveDue = true;
}

} // namespace vexa
