/*
 * Turns the program's arguments into a model path, a frame list and warnings. One walk over the
 * arguments hands the screenshot value to the list parser, which splits it at commas and reads the
 * items one by one. A bad item costs only itself and the parse goes on.
 */
#include "viewer/command_line.h"

#include <charconv>

#include <fmt/format.h>

namespace vexa
{

namespace
{

// Reads one item as the standard string-to-int conversion would, without exceptions.
bool parseFrameItem(std::string_view item, int32_t& value)
{
    const size_t first = item.find_first_not_of(" \t\n\v\f\r");
    if (first == std::string_view::npos)
        return false;
    item.remove_prefix(first);
    // std::from_chars accepts a minus sign but no plus. A lone "+" leaves an empty range, which it
    // reports as an error.
    if (item.front() == '+')
        item.remove_prefix(1);
    auto [ptr, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
    // ptr is not checked, so "12abc" reads as 12; a number too large for int32_t sets ec and
    // fails.
    return ec == std::errc();
}

} // namespace

std::vector<int32_t> parseScreenshotFrames(std::string_view text, std::vector<std::string>* warnings)
{
    std::vector<int32_t> frames;
    size_t start = 0;
    while (start <= text.size())
    {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos)
            comma = text.size();
        const std::string_view item = text.substr(start, comma - start);
        // After the last item this is size + 1, which ends the loop.
        start = comma + 1;
        if (item.empty())
            continue;
        int32_t value = 0;
        if (parseFrameItem(item, value) && value > 0)
            frames.push_back(value);
        else if (warnings)
            warnings->push_back(fmt::format("Ignoring screenshot frame \"{}\": not a positive frame number", item));
    }
    return frames;
}

CommandLine parseCommandLine(const std::vector<std::string>& args)
{
    CommandLine result;
    for (size_t i = 1; i < args.size(); ++i)
    {
        if (args[i] == "--screenshot" && i + 1 < args.size())
        {
            result.screenshotFrames = parseScreenshotFrames(args[i + 1], &result.warnings);
            // Steps over the value, which would otherwise become the model path.
            ++i;
        }
        else
        {
            result.modelPath = args[i];
        }
    }
    return result;
}

} // namespace vexa
