#include "viewer/process_logger.h"

#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace vexa
{

std::shared_ptr<spdlog::logger> makeProcessLogger(bool toStderr)
{
    if (!toStderr)
    {
        auto logger = std::make_shared<spdlog::logger>("null", std::make_shared<spdlog::sinks::null_sink_st>());
        logger->set_level(spdlog::level::off);
        return logger;
    }
    // the _mt sink holds a mutex while it formats and writes a message
    auto logger = std::make_shared<spdlog::logger>("null", std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
    logger->set_level(spdlog::level::debug);
    return logger;
}

} // namespace vexa
