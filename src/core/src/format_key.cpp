/*
 * Derives a lower-case format key from the end of a path. The two-part ending is tested first,
 * because the last dot alone would give "ply" for it.
 */
#include "src/core/format_key.h"

namespace vexa
{

std::string formatKeyFromPath(std::string_view path)
{
    std::string lower(path);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');

    constexpr std::string_view kCompressed = ".compressed.ply";
    if (lower.ends_with(kCompressed)) // implies more than 14 bytes
        return "compressed.ply";
    const size_t dot = lower.rfind('.');
    if (dot == std::string::npos)
        return std::string();
    return lower.substr(dot + 1);
}

} // namespace vexa
