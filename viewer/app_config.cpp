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
#include "ui/render_settings_panel.h"
#include "ui/text_table.h"
#include "ui/theme_style.h"
#include "viewer/app.h"
#include "viewer/recent_files.h"
#include "viewer/window.h"

namespace vexa
{

void App::loadConfig()
{
    configPath = defaultConfigFilePath();
    recentFiles.clear();

    // a missing or unreadable file applies nothing; program entry has already moved a corrupt one aside
    const JsonFileRead read = readJsonFileChecked(configPath);
    if (read.state == JsonFileState::Object)
    {
        const RenderSettings currentRender = renderSettingsPanel ? renderSettingsPanel->settings() : RenderSettings{};
        const ModelTransform currentTransform =
            renderSettingsPanel ? renderSettingsPanel->transform() : ModelTransform{};
        const ConfigContents contents = readConfigContents(read.object, currentRender, currentTransform);

        recentFiles = recentListFromStored(contents.recentFiles);
        recentWorkspaces = recentListFromStored(contents.recentWorkspaces);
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
        filesPanel->setRecentFiles(recentFiles);

    // the settings are saved only when a recent list changes and at exit: a place that takes no file
    // is told now, while the user can still do something about it
    if (const std::string problem = configSaveProblem(configPath); !problem.empty())
    {
        spdlog::warn("Config cannot be saved: {}: {}", pathToUtf8(configPath), problem);
        showConfigSaveFailure(problem);
    }
}

void App::saveConfig()
{
    if (configPath.empty())
        return; // the configuration was never loaded

    const std::filesystem::path folder = configPath.parent_path();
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
    snapshot.recentFiles = recentFiles;
    snapshot.recentWorkspaces = recentWorkspaces;
    if (window)
        snapshot.window = ConfigWindow{window->positionX(), window->positionY(), window->width(), window->height()};
    if (renderSettingsPanel)
        snapshot.panels =
            ConfigPanelState{renderSettingsPanel->settings(), renderSettingsPanel->transform(), bookmarks.list};
    // reads the file still on disk: keeps its id, or stores a new one (moving an unreadable file aside)
    std::filesystem::path keptAside;
    snapshot.deviceId = loadOrCreateDeviceId(configPath, &keptAside);
    if (!keptAside.empty())
        showConfigKeptAside(keptAside);
    snapshot.theme = themeConfigName(theme);
    snapshot.language = languageCode(currentLanguage());

    AtomicWriteOptions options;
    options.newFileMode = kNewConfigFileMode;
    if (const std::string error = writeJsonFile(configPath, configToJson(snapshot), options); !error.empty())
    {
        spdlog::warn("Failed to open config for write: {}", pathToUtf8(configPath));
        spdlog::warn("Config: {}", error);
        showConfigSaveFailure(writeFailureReason(configPath, error));
    }
}

void App::showConfigSaveFailure(std::string reason)
{
    if (configSaveFailureShown || !filesPanel)
        return;
    configSaveFailureShown = true;
    filesPanel->setConfigSaveFailure({pathToUtf8(configPath), std::move(reason)});
}

void App::showConfigKeptAside(const std::filesystem::path& copy)
{
    if (filesPanel)
        filesPanel->setConfigKeptAside(pathToUtf8(copy));
}

void App::addRecentWorkspace(std::string_view path)
{
    addRecentPath(recentWorkspaces, absoluteUtf8Path(path));
    saveConfig();
}

} // namespace vexa
