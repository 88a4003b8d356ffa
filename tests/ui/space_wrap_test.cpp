#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/space_wrap.h"

namespace
{

// Checks the line breaks with one unit per byte: only at spaces, spaces at a break dropped, '\n' kept
// as a break; only a word wider than a whole line is cut, from the start of a line, where it is full.
TEST(SpaceWrap, BreaksOnlyAtSpaces)
{
    const auto bytes = [](std::string_view text) { return static_cast<float>(text.size()); };
    struct Case
    {
        const char* text;
        float width;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"Failed to open model: random.spz", 25, {"Failed to open model:", "random.spz"}},
        {"Failed to open model: random.spz", 40, {"Failed to open model: random.spz"}},
        {"Failed to open model: random.spz", 28, {"Failed to open model:", "random.spz"}}, // not "random."
        {"open: random.compressed.ply now", 14, {"open:", "random.compres", "sed.ply now"}},
        {"open: random.compressed.ply now", 20, {"open:", "random.compressed.pl", "y now"}},
        {"a  b", 1, {"a", "b"}},
        {"  lead", 10, {"lead"}},
        {"one\ntwo three", 20, {"one", "two three"}},
        {"one\n\ntwo", 20, {"one", "", "two"}},
        {"", 10, {}},
        {"word", 0, {"w", "o", "r", "d"}},                                             // at least one character a line
        {"\xE6\xA8\xA1\xE5\x9E\x8B.ply", 4, {"\xE6\xA8\xA1", "\xE5\x9E\x8B.", "ply"}}, // never inside a character
    };
    for (const Case& c : cases)
        EXPECT_EQ(vexa::wrapAtSpaces(c.text, c.width, bytes), c.lines) << '"' << c.text << "\" in " << c.width;
}

} // namespace
