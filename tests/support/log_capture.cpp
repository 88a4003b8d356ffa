#include "tests/support/log_capture.h"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

namespace vexa::test
{

LogCapture::LogCapture() : stream(std::make_shared<std::ostringstream>()), previous(spdlog::default_logger())
{
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_st>(*stream);
    sink->set_pattern("%l: %v");
    auto logger = std::make_shared<spdlog::logger>("capture", sink);
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
}

LogCapture::~LogCapture()
{
    spdlog::set_default_logger(previous);
}

std::string LogCapture::text() const
{
    return stream->str();
}

size_t LogCapture::count(std::string_view needle) const
{
    const std::string all = text();
    size_t found = 0;
    for (size_t at = all.find(needle); !needle.empty() && at != std::string::npos; at = all.find(needle, at + 1))
        ++found;
    return found;
}

} // namespace vexa::test
