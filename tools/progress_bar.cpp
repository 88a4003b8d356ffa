/*
 * Formats a fraction and a stage as one line of text and repaints it only when that text differs
 * from `shown`, the last line drawn.
 */
#include "tools/progress_bar.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace vexa::tools
{

std::string progressLine(float fraction, std::string_view stage, size_t barWidth)
{
    // NaN is caught first: std::clamp would pass it through, and converting it to an integer is
    // undefined.
    const float clamped = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    // Rounds down: 0.99 of 30 cells fills 29.
    const size_t done = std::min(barWidth, static_cast<size_t>(clamped * static_cast<float>(barWidth)));
    const int percent = static_cast<int>(clamped * 100.0f);
    return fmt::format("[{}{}] {:3d}% {}", std::string(done, '#'), std::string(barWidth - done, '.'), percent, stage);
}

void ProgressBar::update(float fraction, std::string_view stage)
{
    if (!enabled)
        return;
    const std::string line = progressLine(fraction, stage, 30);
    if (line == shown)
        return;
    // "\r" returns to the start of the line, "\x1b[K" clears what a longer earlier line left
    std::fprintf(out, "\r%s\x1b[K", line.c_str());
    std::fflush(out);
    shown = line;
}

void ProgressBar::finish()
{
    if (!enabled || shown.empty())
        return;
    std::fputc('\n', out);
    std::fflush(out);
    // Lets the next update draw even an identical line.
    shown.clear();
}

} // namespace vexa::tools
