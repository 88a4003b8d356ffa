#pragma once

// Strict parsing of the developer tools' option values: a value is the whole argument text, so
// "0.5x" or an empty text is refused instead of being read as far as it goes.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vexa::tools
{

// A finite decimal number (sign and exponent allowed).
std::optional<double> parseReal(std::string_view text);

// A decimal integer (a leading '-' allowed).
std::optional<int64_t> parseInteger(std::string_view text);

// Three finite numbers separated by commas, "x,y,z".
std::optional<std::array<float, 3>> parseTriple(std::string_view text);

// Walks the arguments after the program name: positional ones and "--name value" options.
class ArgumentCursor
{
public:
    explicit ArgumentCursor(std::span<const std::string_view> arguments) : arguments(arguments) {}

    bool done() const { return at >= arguments.size(); }
    std::string_view next() { return arguments[at++]; }
    // The value after an option; empty when the option is the last argument.
    std::optional<std::string_view> value()
    {
        if (done())
            return std::nullopt;
        return next();
    }

private:
    std::span<const std::string_view> arguments;
    size_t at = 0;
};

// "<tool>: <option> needs <what>, got \"<text>\"" (or "..., got nothing" when the value is missing).
std::string badValue(std::string_view tool, std::string_view option, std::string_view what,
                     std::optional<std::string_view> text);

} // namespace vexa::tools
