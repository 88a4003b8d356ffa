#include "formats/bounded_json.h"

#include <fmt/format.h>

namespace tes
{

int jsonNestingDepth(std::string_view text, int stopAbove)
{
    // The parser's depth at any point is the number of brackets opened and not yet closed outside
    // strings in what it has read. Where this count can differ from it (a bracket closing the wrong
    // kind, an escape the lexer refuses), the parser stops at that very error.
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (inString)
        {
            if (c == '\\')
                ++i; // the escaped character cannot end the string
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c)
        {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > deepest)
            {
                deepest = depth;
                if (deepest > stopAbove)
                    return deepest;
            }
            break;
        case ']':
        case '}':
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

BoundedJson parseBoundedJson(std::string_view text, const JsonBounds& bounds)
{
    BoundedJson result;
    if (text.size() > bounds.maxBytes)
    {
        result.problem = fmt::format("it holds {} bytes, more than {}", text.size(), bounds.maxBytes);
        return result;
    }
    if (jsonNestingDepth(text, bounds.maxNesting) > bounds.maxNesting)
    {
        result.problem = fmt::format("its arrays and objects nest more than {} levels deep", bounds.maxNesting);
        return result;
    }
    nlohmann::json parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false,
                                                  /*ignore_comments=*/false);
    if (parsed.is_discarded())
    {
        result.problem = "it is not valid JSON";
        return result;
    }
    result.value = std::move(parsed);
    return result;
}

} // namespace tes
