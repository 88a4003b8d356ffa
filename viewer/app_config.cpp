// config.json on the App's side: applying it at start-up, writing it from the live state, and the
// recent-workspaces list.

#include <system_error>

#include <spdlog/spdlog.h>

#include "settings/config_file.h"
#include "settings/config_location.h"
#include "settings/config_save_check.h"
#include "settings/device_id.h"
#include "settings/json_file.h"
#include "settings/utf8_path.h"
#include "ui/files_panel.h"
#include "ui/render_settings_panel.h"
#include "ui/text_table.h"
#include "ui/theme_style.h"
#include "viewer/app.h"
#include "viewer/recent_files.h"
#include "viewer/window.h"
#include "viewer/window_placement.h"

namespace vexa
{

void App::loadConfig()
{
    config.path = defaultConfigFilePath();
    config.recentFiles.clear();

    // a missing or unreadable file applies nothing; program entry has already moved a corrupt one aside
    const JsonFileRead read = readJsonFileChecked(config.path);
    if (read.state == JsonFileState::Object)
    {
        const RenderSettings currentRender = renderSettingsPanel ? renderSettingsPanel->settings() : RenderSettings{};
        const ModelTransform currentTransform =
            renderSettingsPanel ? renderSettingsPanel->transform() : ModelTransform{};
        const ConfigContents contents = readConfigContents(read.object, currentRender, currentTransform);

        config.recentFiles = recentListFromStored(contents.recentFiles);
        config.recentWorkspaces = recentListFromStored(contents.recentWorkspaces);
        if (window && (contents.windowSize || contents.windowPosition))
        {
            WindowPlacement wanted;
            wanted.width = window->width();
            wanted.height = window->height();
            // a size that is not positive in both directions is ignored, as Window::setSize does
            if (contents.windowSize && contents.windowSize->width > 0 && contents.windowSize->height > 0)
            {
                wanted.width = contents.windowSize->width;
                wanted.height = contents.windowSize->height;
            }
            if (contents.windowPosition)
            {
                wanted.x = contents.windowPosition->x;
                wanted.y = contents.windowPosition->y;
            }
            placeWindow(wanted);
        }
        if (renderSettingsPanel && contents.render)
            renderSettingsPanel->setRenderSettings(*contents.render);
        if (renderSettingsPanel && contents.modelTransform)
            renderSettingsPanel->setModelTransform(*contents.modelTransform);
        if (contents.theme)
        {
            theme = parseThemeName(contents.theme->c_str()); // an unknown name gives graphite
            applyTheme(theme);
        }
        if (contents.language)
            setLanguage(parseLanguageTag(*contents.language) ? UiLanguage::SimplifiedChinese : UiLanguage::English);
        if (contents.cameraBookmarks)
        {
            bookmarks.list = *contents.cameraBookmarks;
            bookmarks.selected = initialBookmarkSelection(bookmarks.list);
        }
    }
    if (filesPanel)
        filesPanel->setRecentFiles(config.recentFiles);

    // the settings are saved only when a recent list changes and at exit: a place that takes no file
    // is told now, while the user can still do something about it
    if (const std::string problem = configSaveProblem(config.path); !problem.empty())
    {
        spdlog::warn("Config cannot be saved: {}: {}", pathToUtf8(config.path), problem);
        showConfigSaveFailure(problem);
    }
}

void App::saveConfig()
{
    if (config.path.empty())
        return;             // the configuration was never loaded
    config.saveDue = false; // this save writes the lists as they are now, also when it fails

    const std::filesystem::path folder = config.path.parent_path();
    if (!folder.empty())
    {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec)
        {
            spdlog::warn("Failed to create config directory: {}", ec.message());
            showConfigSaveFailure(ec.message());
            return;
        }
    }

    ConfigSnapshot snapshot;
    snapshot.recentFiles = config.recentFiles;
    snapshot.recentWorkspaces = config.recentWorkspaces;
    if (window)
        snapshot.window = ConfigWindow{window->positionX(), window->positionY(), window->width(), window->height()};
    if (renderSettingsPanel)
        snapshot.panels =
            ConfigPanelState{renderSettingsPanel->settings(), renderSettingsPanel->transform(), bookmarks.list};
    // reads the file still on disk: keeps its id, or stores a new one (moving an unreadable file aside)
    std::filesystem::path keptAside;
    snapshot.deviceId = loadOrCreateDeviceId(config.path, &keptAside);
    if (!keptAside.empty())
        showConfigKeptAside(keptAside);
    snapshot.theme = themeConfigName(theme);
    snapshot.language = languageCode(currentLanguage());

    AtomicWriteOptions options;
    options.newFileMode = kNewConfigFileMode;
    if (const std::string error = writeJsonFile(config.path, configToJson(snapshot), options); !error.empty())
    {
        spdlog::warn("Failed to open config for write: {}", pathToUtf8(config.path));
        spdlog::warn("Config: {}", error);
        showConfigSaveFailure(writeFailureReason(config.path, error));
    }
}

void App::showConfigSaveFailure(std::string reason)
{
    if (config.saveFailureShown || !filesPanel)
        return;
    config.saveFailureShown = true;
    filesPanel->setConfigSaveFailure({pathToUtf8(config.path), std::move(reason)});
}

void App::showConfigKeptAside(const std::filesystem::path& copy)
{
    if (filesPanel)
        filesPanel->setConfigKeptAside(pathToUtf8(copy));
}

void App::addRecentWorkspace(std::string_view path)
{
    addRecentPath(config.recentWorkspaces, absoluteUtf8Path(path));
    config.saveDue = true;
}

} // namespace vexa
