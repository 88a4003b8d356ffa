/*
 * Cuts PLY header text into lines and decides from them whether a file has the compressed layout.
 * One raw splitter advances a cursor and its remaining count together, and two line readers loop
 * over it to skip blank and comment lines: one trims both ends and returns a view, the other keeps
 * trailing blanks and returns a copy. The layout test limits itself to whole lines within the
 * header size cap, collects the elements with their properties, then matches these against the
 * expected names and counts. No state is kept between calls.
 */
#include "formats/ply_header.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

namespace tes
{

namespace
{

constexpr std::string_view kSpaceChars = " \t\r\n";

// Looks at the first seven characters alone, so a line starting with "comments" is skipped too. A
// shorter line is simply compared whole.
bool isCommentLine(std::string_view line)
{
    return line.substr(0, 7) == "comment";
}

// Splits off the next raw line (without its '\n') or returns false at the end of the bytes.
bool nextRawLine(const uint8_t*& cursor, size_t& remaining, std::string_view& line)
{
    if (remaining == 0)
        return false;
    const char* text = reinterpret_cast<const char*>(cursor);
    const void* newline = std::memchr(text, '\n', remaining);
    // Without a newline the remaining bytes form the line, so a final line cut short is still
    // returned. For "ply\nfo" the first call gives length 3 and consumes 4, the second gives
    // length 2 and consumes 2. Each successful call consumes at least one byte, which is what ends
    // the loops over it.
    const size_t length = newline ? size_t(static_cast<const char*>(newline) - text) : remaining;
    const size_t consumed = newline ? length + 1 : length;
    line = std::string_view(text, length);
    cursor += consumed;
    remaining -= consumed;
    return true;
}

std::string_view trimBoth(std::string_view s)
{
    const size_t first = s.find_first_not_of(kSpaceChars);
    // An all-blank line has to leave here, because substr throws when its start is npos.
    if (first == std::string_view::npos)
        return {};
    const size_t last = s.find_last_not_of(kSpaceChars);
    return s.substr(first, last - first + 1);
}

// Both strings are views into the header bytes, so the element list must not outlive them.
struct HeaderProperty
{
    std::string_view type;
    std::string_view name;
};

struct HeaderElement
{
    std::string_view name;
    uint64_t count = 0;
    std::vector<HeaderProperty> properties;
};

const HeaderElement* findElement(const std::vector<HeaderElement>& elements, std::string_view name)
{
    for (const HeaderElement& element : elements)
        if (element.name == name)
            return &element;
    return nullptr;
}

bool hasProperty(const HeaderElement& element, std::string_view type, std::string_view name)
{
    return std::any_of(element.properties.begin(), element.properties.end(),
                       [&](const HeaderProperty& p) { return p.type == type && p.name == name; });
}

// The whole text must be digits: from_chars takes no leading blank or plus sign, an overflowing
// number sets ec, and the pointer test refuses trailing text such as "12a".
bool parseCount(std::string_view text, uint64_t& count)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, count);
    return ec == std::errc() && ptr == end;
}

bool isValidShElement(const HeaderElement& sh, uint64_t vertexCount)
{
    const size_t propertyCount = sh.properties.size();
    // Three colour channels times the 3, 8 or 15 higher coefficients of degree 1, 2 or 3.
    if (propertyCount != 9 && propertyCount != 24 && propertyCount != 45)
        return false;
    if (sh.count != vertexCount)
        return false;
    // Names must be exactly f_rest_0 .. f_rest_(P-1), each once, in any order.
    std::vector<bool> seen(propertyCount, false);
    for (const HeaderProperty& property : sh.properties)
    {
        if (property.type != "uchar" || property.name.substr(0, 7) != "f_rest_")
            return false;
        uint64_t index = 0;
        // P properties with indices below P and no repeats must fill every slot, so seen needs no
        // final scan. With P = 9, f_rest_9 is out of range and a second f_rest_4 finds its slot
        // taken.
        if (!parseCount(property.name.substr(7), index) || index >= propertyCount || seen[index])
            return false;
        seen[index] = true;
    }
    return true;
}

} // namespace

// The compressed layout trims both ends, so CRLF headers are recognised.
bool readTrimmedPlyHeaderLine(const uint8_t*& cursor, size_t& remaining, std::string_view& line)
{
    std::string_view raw;
    while (nextRawLine(cursor, remaining, raw))
    {
        const std::string_view trimmed = trimBoth(raw);
        if (!trimmed.empty() && !isCommentLine(trimmed))
        {
            line = trimmed;
            return true;
        }
    }
    return false;
}

bool readPlyHeaderLine(const uint8_t*& cursor, size_t& remaining, std::string& line)
{
    std::string_view raw;
    while (nextRawLine(cursor, remaining, raw))
    {
        const size_t first = raw.find_first_not_of(kSpaceChars);
        if (first == std::string_view::npos)
            continue;
        raw.remove_prefix(first);
        if (isCommentLine(raw))
            continue;
        // Other trailing blanks stay, so a caller comparing whole lines does not take "ply " for
        // "ply", while the trimmed reader's callers do.
        if (raw.ends_with('\r'))
            raw.remove_suffix(1); // a CRLF line end
        line.assign(raw);
        return true;
    }
    return false;
}

std::optional<size_t> findPlyHeaderEnd(const uint8_t* data, size_t size)
{
    const uint8_t* cursor = data;
    size_t remaining = size;
    std::string_view raw;
    while (data && nextRawLine(cursor, remaining, raw))
    {
        // The cursor has moved at least one byte past data here, so cursor[-1] is inside the
        // buffer.
        const bool ended = cursor[-1] == '\n'; // not a line the bytes cut short
        if (ended && trimBoth(raw) == "end_header")
            return size_t(cursor - data);
    }
    return std::nullopt;
}

bool cutLineMayReadPly(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), data ? size : 0);
    // find_first_not_of gives npos for all-blank text; the min turns that into the full length,
    // which leaves the text empty.
    text.remove_prefix(std::min(text.size(), text.find_first_not_of(kSpaceChars)));
    // Compares only as many characters as both strings have: "pl" and "ply" agree on two, so "pl"
    // may still become "ply", while "plx" already differs.
    const auto startsAs = [&](std::string_view word)
    { return text.substr(0, word.size()) == word.substr(0, std::min(word.size(), text.size())); };
    if (text.empty() || startsAs("comment"))
        return true;
    // "ply", then nothing but the blanks and '\r' that one reader or the other trims
    return startsAs("ply") && (text.size() <= 3 || text.find_first_not_of(" \t\r", 3) == std::string_view::npos);
}

size_t plyHeaderSearchBytes(const uint8_t* data, size_t size)
{
    // Longer data is cut back to a line end, since a line split at the cap could otherwise pass
    // for a complete, shorter one.
    return size <= kMaxPlyHeaderBytes ? size : wholeLinesBytes(data, kMaxPlyHeaderBytes);
}

size_t wholeLinesBytes(const uint8_t* data, size_t size)
{
    for (size_t n = size; n > 0; --n)
        if (data[n - 1] == '\n')
            return n;
    return 0;
}

bool isCompressedPlyHeader(const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return false;

    const uint8_t* cursor = data;
    size_t remaining = plyHeaderSearchBytes(data, size);
    std::string_view line;
    if (!readTrimmedPlyHeaderLine(cursor, remaining, line) || line != "ply")
        return false;
    if (!readTrimmedPlyHeaderLine(cursor, remaining, line) || line != "format binary_little_endian 1.0")
        return false;

    std::vector<HeaderElement> elements;
    while (readTrimmedPlyHeaderLine(cursor, remaining, line) && line != "end_header")
    {
        if (line.size() >= 8 && line.substr(0, 8) == "element ")
        {
            const std::string_view rest = line.substr(8);
            // Splits at the first blank only. A second blank before the count stays in front of
            // the digits, and parseCount then refuses it.
            const size_t blank = rest.find(' ');
            if (rest.empty() || blank == std::string_view::npos)
                return false;
            HeaderElement element;
            element.name = rest.substr(0, blank);
            if (!parseCount(rest.substr(blank + 1), element.count))
                return false;
            elements.push_back(std::move(element));
        }
        else if (line.size() > 8 && line.substr(0, 9) == "property " && !elements.empty())
        {
            const std::string_view rest = line.substr(9);
            // Everything after the type becomes the name, so "property list uchar int x" gets type
            // "list" and matches none of the expected properties.
            const size_t blank = rest.find(' ');
            if (rest.empty() || blank == std::string_view::npos)
                return false;
            elements.back().properties.push_back({rest.substr(0, blank), rest.substr(blank + 1)});
        }
    }

    if (elements.size() != 2 && elements.size() != 3)
        return false;

    static constexpr std::string_view kChunkNames[] = {
        "min_x",       "min_y",       "min_z",       "max_x",       "max_y",       "max_z",
        "min_scale_x", "min_scale_y", "min_scale_z", "max_scale_x", "max_scale_y", "max_scale_z",
        "min_r",       "min_g",       "min_b",       "max_r",       "max_g",       "max_b"};
    const HeaderElement* chunk = findElement(elements, "chunk");
    if (!chunk || chunk->properties.size() != 18)
        return false;
    // Exactly 18 properties and 18 distinct names that must all be found leave no room for an
    // extra or repeated one; their order is not checked here.
    for (std::string_view name : kChunkNames)
        if (!hasProperty(*chunk, "float", name))
            return false;

    static constexpr std::string_view kVertexNames[] = {"packed_position", "packed_rotation", "packed_scale",
                                                        "packed_color"};
    const HeaderElement* vertex = findElement(elements, "vertex");
    if (!vertex || vertex->properties.size() != 4)
        return false;
    for (std::string_view name : kVertexNames)
        if (!hasProperty(*vertex, "uint", name))
            return false;

    // Rounds up without adding to the count first, which could wrap near the 64-bit maximum: 256
    // vertices need 1 chunk, 257 need 1 + 1 = 2.
    if (chunk->count != vertex->count / 256 + (vertex->count % 256 != 0))
        return false;
    if (elements.size() == 2)
        return true;

    // With three elements, the one that is neither chunk nor vertex has to be sh; a repeated
    // chunk, for example, leaves this lookup null.
    const HeaderElement* sh = findElement(elements, "sh");
    return sh && isValidShElement(*sh, vertex->count);
}

} // namespace tes
