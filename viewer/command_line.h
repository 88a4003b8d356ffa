#pragma once

// The viewer's command line: an optional model path (the last one wins) and "--screenshot" with a
// comma-separated list of frame numbers (the last option wins).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexa
{

struct CommandLine
{
    std::string modelPath;                 // UTF-8, empty when no file is named
    std::vector<int32_t> screenshotFrames; // frame numbers counted from 1, in the given order
    std::vector<std::string> warnings;     // one line per item of a frame list that was skipped
};

// Reads the items of a "--screenshot" value. Empty items are skipped silently; an item is read as a
// decimal integer after leading blanks, with an optional sign and anything after the digits ignored.
// Items that give no positive 32-bit value are skipped with a warning appended to `warnings`.
std::vector<int32_t> parseScreenshotFrames(std::string_view text, std::vector<std::string>* warnings = nullptr);

// Interprets the arguments after the program path (args[0] is never read). "--screenshot" followed by
// another argument takes that argument as its value; every other argument, a final "--screenshot"
// included, is the model path.
CommandLine parseCommandLine(const std::vector<std::string>& args);

} // namespace vexa
