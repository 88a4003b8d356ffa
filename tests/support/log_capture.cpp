/*
 * Replaces spdlog's default logger with one that formats each message into a string in memory, and
 * puts the earlier logger back when the capture ends. Queries copy that string under the sink's
 * lock and search the copy.
 */
#include "tests/support/log_capture.h"

#include <mutex>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace vexa::test
{

// Collects the formatted lines under the sink's own mutex, so that lines logged by worker threads
// and a test reading them do not race.
class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex>
{
public:
    std::string text()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return buffer;
    }

protected:
    // base_sink already holds mutex_ when it calls this, so locking it here again would deadlock.
    void sink_it_(const spdlog::details::log_msg& message) override
    {
        spdlog::memory_buf_t formatted;
        formatter_->format(message, formatted);
        buffer.append(formatted.data(), formatted.size());
    }
    void flush_() override {}

private:
    std::string buffer;
};

LogCapture::LogCapture() : sink(std::make_shared<Sink>()), previous(spdlog::default_logger())
{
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
    return sink->text();
}

size_t LogCapture::count(std::string_view needle) const
{
    const std::string all = text();
    size_t found = 0;
    // Stepping by one counts overlapping hits, so "aa" is found twice in "aaa"; an empty needle
    // gives 0.
    for (size_t at = all.find(needle); !needle.empty() && at != std::string::npos; at = all.find(needle, at + 1))
        ++found;
    return found;
}

} // namespace vexa::test
