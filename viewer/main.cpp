// The viewer's process entry: logger, banner, command line, the App's run and the shut-down order.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "online/api_client.h"
#include "online/http_transport.h"
#include "online/online_settings.h"
#include "online/track_event.h"
#include "settings/device_id.h"
#include "src/core/shared_helpers.h"
#include "viewer/app.h"
#include "viewer/command_line.h"
#include "viewer/process_logger.h"

namespace
{

// The process-wide logger: it discards everything unless VEXA_LOG_STDERR is enabled (for diagnosing a
// run), which sends the messages to standard error instead.
std::shared_ptr<spdlog::logger> installDefaultLogger()
{
    std::shared_ptr<spdlog::logger> logger = vexa::makeProcessLogger(vexa::envFlagEnabled("VEXA_LOG_STDERR"));
    spdlog::set_default_logger(logger);
    return logger;
}

// On Linux the narrow arguments already are the UTF-8 texts the program works with.
std::vector<std::string> commandLineArgsUtf8(int argc, char** argv)
{
    std::vector<std::string> args;
    args.reserve(static_cast<size_t>(argc > 0 ? argc : 0));
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return args;
}

// libcurl is set up once for the whole run and released after every request has ended.
class HttpTransportScope
{
public:
    HttpTransportScope() : ready(vexa::initHttpTransport())
    {
        if (!ready)
            spdlog::warn("HTTP transport unavailable: libcurl could not be initialised");
    }
    ~HttpTransportScope()
    {
        if (ready)
            vexa::shutdownHttpTransport();
    }
    HttpTransportScope(const HttpTransportScope&) = delete;
    HttpTransportScope& operator=(const HttpTransportScope&) = delete;

private:
    bool ready;
};

// The event client's settings: the program's name and version, the device id (read from config.json,
// or made and stored there on a first run; an unreadable config.json is moved to `configKeptAside`
// first), the service of the settings.
vexa::ApiConfig eventClientConfig(const vexa::OnlineSettings& online, std::filesystem::path& configKeptAside)
{
    vexa::ApiConfig config;
    config.appId = "PellixViewerDesktop";
    config.appVersion = "0.3.0";
    config.deviceId = vexa::loadDeviceId(&configKeptAside);
    config.baseUrl = online.eventBaseUrl;
    config.extraCaFile = online.extraCaFile;
    return config;
}

} // namespace

int main(int argc, char** argv)
{
    const std::shared_ptr<spdlog::logger> logger = installDefaultLogger();
    // first, while the process has one thread: it takes the feedback token out of the environment
    vexa::OnlineSettingsRead online = vexa::onlineSettingsFromEnvironment();
    spdlog::info("{} v{}", "Pellix Viewer", "0.3.0");

    const vexa::CommandLine options = vexa::parseCommandLine(commandLineArgsUtf8(argc, argv));
    for (const std::string& warning : options.warnings)
        spdlog::warn("{}", warning);
    for (const std::string& warning : online.warnings)
        spdlog::warn("{}", warning);
    spdlog::info("{}", vexa::describeOnlineSettings(online.settings));

    const HttpTransportScope transport;
    std::filesystem::path configKeptAside;
    vexa::ApiClient::instance().init(eventClientConfig(online.settings, configKeptAside));
    vexa::trackEvent("app_start", "");
    std::unique_ptr<vexa::App> app = vexa::App::create(std::move(online.settings));
    if (!app)
    {
        spdlog::error("Failed to initialize application");
        vexa::trackEvent("app_init_failed", "");
        vexa::ApiClient::instance().shutdown();
        return 1;
    }

    if (!configKeptAside.empty())
        app->showConfigKeptAside(configKeptAside); // its settings are the defaults now: say so once

    // a file that fails to open leaves the viewer empty; the run goes on
    if (!options.modelPath.empty())
        app->loadSceneSync(options.modelPath);
    if (!options.screenshotFrames.empty())
        app->setScreenshotFrames(options.screenshotFrames);
    app->run();
    const int exitCode = app->exitCode();

    vexa::ApiClient::instance().shutdown(); // events still queued are discarded
    spdlog::info("Viewer shutdown");
    // the App logs while it is destroyed (released resources, a failed save), so the logging library
    // is shut down only after it is gone
    app.reset();
    spdlog::shutdown();
    return exitCode;
}
