// The viewer's process entry: logger, banner, command line, the App's run and the shut-down order.

#include <memory>
#include <string>
#include <vector>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "viewer/app.h"
#include "viewer/command_line.h"
#include "viewer/shared_helpers.h"
#include "viewer/track_event.h"

namespace
{

// The process-wide logger: named "null", on a sink that discards everything, level off. With
// VEXA_LOG_STDERR enabled (for diagnosing a run) the messages go to standard error instead.
std::shared_ptr<spdlog::logger> installDefaultLogger()
{
    std::shared_ptr<spdlog::logger> logger;
    if (vexa::envFlagEnabled("VEXA_LOG_STDERR"))
    {
        logger = std::make_shared<spdlog::logger>("null", std::make_shared<spdlog::sinks::stderr_color_sink_st>());
        logger->set_level(spdlog::level::debug);
    }
    else
    {
        logger = std::make_shared<spdlog::logger>("null", std::make_shared<spdlog::sinks::null_sink_st>());
        logger->set_level(spdlog::level::off);
    }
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

} // namespace

int main(int argc, char** argv)
{
    const std::shared_ptr<spdlog::logger> logger = installDefaultLogger();
    spdlog::info("{} v{}", "Pellix Viewer", "0.3.0");

    const vexa::CommandLine options = vexa::parseCommandLine(commandLineArgsUtf8(argc, argv));
    for (const std::string& warning : options.warnings)
        spdlog::warn("{}", warning);

    vexa::trackEvent("app_start", "");
    std::unique_ptr<vexa::App> app = vexa::App::create();
    if (!app)
    {
        spdlog::error("Failed to initialize application");
        vexa::trackEvent("app_init_failed", "");
        return 1;
    }

    // a file that fails to open leaves the viewer empty; the run goes on
    if (!options.modelPath.empty())
        app->loadSceneSync(options.modelPath);
    if (!options.screenshotFrames.empty())
        app->setScreenshotFrames(options.screenshotFrames);
    app->run();
    const int exitCode = app->exitCode();

    spdlog::info("Viewer shutdown");
    // the App logs while it is destroyed (released resources, a failed save), so the logging library
    // is shut down only after it is gone
    app.reset();
    spdlog::shutdown();
    return exitCode;
}
