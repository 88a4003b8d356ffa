#pragma once

// Captures everything logged through spdlog's default logger while it lives, for tests that check
// log texts, also lines logged by other threads. The previous default logger is restored on
// destruction; no other thread may log while the capture is created or destroyed.

#include <memory>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

namespace vexa::test
{

class LogCapture
{
public:
    LogCapture();
    ~LogCapture();

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // All lines so far, each "<level>: <message>\n" (level as spdlog names it: "error", "warning", ...).
    std::string text() const;
    bool contains(std::string_view needle) const { return text().find(needle) != std::string::npos; }
    // How many times `needle` occurs in the captured text.
    size_t count(std::string_view needle) const;

private:
    class Sink;
    std::shared_ptr<Sink> sink;
    std::shared_ptr<spdlog::logger> previous;
};

} // namespace vexa::test
