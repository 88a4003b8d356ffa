/*
 * Turns option text into numbers for the command line tools and words the message for values that
 * don't parse. parseReal and parseInteger hand the text to std::from_chars, then check that it was
 * used up to the last character. parseTriple cuts its text at the commas and sends the pieces
 * through parseReal, so a triple follows the same rules as a single number.
 */
#include "tools/tool_arguments.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace vexa::tools
{

std::optional<double> parseReal(std::string_view text)
{
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops without an error at the first character it can't use, so "0.5x" leaves ptr
    // before end. It also reads "inf" and "nan", which the finite test turns away.
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int64_t> parseInteger(std::string_view text)
{
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::optional<std::array<float, 3>> parseTriple(std::string_view text)
{
    std::array<float, 3> values{};
    for (size_t k = 0; k < 3; ++k)
    {
        // The third piece takes the rest of the text, so in "1,2,3,4" it is "3,4" and parseReal
        // refuses it.
        const size_t comma = k < 2 ? text.find(',') : std::string_view::npos;
        if (k < 2 && comma == std::string_view::npos)
            return std::nullopt;
        const std::optional<double> value = parseReal(text.substr(0, comma));
        // Keeps the cast to float in range: a double such as 1e39 is finite but too large for a
        // float.
        if (!value || std::fabs(*value) > 3.0e38)
            return std::nullopt;
        values[k] = static_cast<float>(*value);
        text = k < 2 ? text.substr(comma + 1) : std::string_view();
    }
    return values;
}

std::string badValue(std::string_view tool, std::string_view option, std::string_view what,
                     std::optional<std::string_view> text)
{
    if (!text)
        return fmt::format("{}: {} needs {}, got nothing", tool, option, what);
    return fmt::format("{}: {} needs {}, got \"{}\"", tool, option, what, *text);
}

} // namespace vexa::tools
