#pragma once

// A one-line progress bar for the tools' standard error, redrawn in place: "[#####.....]  45% stage".
// Only drawn on a terminal; a redirected stderr gets no bar, only the tool's final lines.

#include <cstdio>
#include <string>
#include <string_view>

namespace vexa::tools
{

// The bar's text for `fraction` (clamped to [0, 1], NaN as 0) and a stage, `barWidth` cells wide,
// without a line end: '#' for the done cells, '.' for the rest, the whole percentage, the stage.
std::string progressLine(float fraction, std::string_view stage, size_t barWidth);

class ProgressBar
{
public:
    // Draws to `out` when `enabled` (normally: `out` is a terminal).
    ProgressBar(std::FILE* out, bool enabled) : out(out), enabled(enabled) {}

    // Redraws when the line would change; cheap otherwise.
    void update(float fraction, std::string_view stage);

    // Ends the bar's line, so what follows starts on a fresh one.
    void finish();

private:
    std::FILE* out;
    bool enabled;
    std::string shown;
};

} // namespace vexa::tools
