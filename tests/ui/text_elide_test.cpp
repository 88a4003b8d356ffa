#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ui/text_elide.h"

namespace
{

// One unit per code point (UTF-8 lead byte or lone byte), like a monospaced font.
float codePoints(std::string_view text)
{
    float count = 0.0f;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0u) != 0x80u ? 1.0f : 0.0f;
    return count;
}

// Checks the shortening table: a text that fits is kept; a longer one keeps its start and its end
// around the ellipsis (the end getting the larger half), so "Bookmark View 1" and "Bookmark View 2"
// still read apart at any width; cuts fall between code points; a width too small for one code point
// at each end gives the ellipsis alone.
TEST(TextElide, KeepsBothEnds)
{
    const struct
    {
        const char* text;
        float width;
        const char* shown;
    } cases[] = {
        {"Bookmark View 1", 15.0f, "Bookmark View 1"},
        {"Bookmark View 1", 14.0f, "Bookma… View 1"},
        {"Bookmark View 2", 14.0f, "Bookma… View 2"},
        {"Bookmark View 12", 9.0f, "Book…w 12"},
        {"Bookmark View 1", 4.0f, "B… 1"},
        {"Bookmark View 1", 3.0f, "B…1"},
        {"Bookmark View 1", 2.0f, "…"},
        {"Ansicht Süd-Ost 3", 8.0f, "Ans…st 3"},
        {"视图一二三四五六", 5.0f, "视图…五六"},
        {"ab", 1.0f, "…"},
        {"", 0.0f, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vexa::elideMiddle(c.text, c.width, "…", codePoints), c.shown) << c.text << " in " << c.width;
}

// Checks that every shortening fits its width and that a longer width never shows less.
TEST(TextElide, FitsAndGrowsWithTheWidth)
{
    const std::string name = "Kitchen, north window, late afternoon 4";
    size_t previous = 0;
    for (float width = 5.0f; width < 45.0f; width += 1.0f)
    {
        const std::string shown = vexa::elideMiddle(name, width, "...", codePoints);
        EXPECT_LE(codePoints(shown), width) << shown;
        EXPECT_GE(shown.size(), previous) << shown;
        EXPECT_EQ(shown.back(), '4') << "the end that tells the names apart is gone: " << shown;
        previous = shown.size();
    }
}

} // namespace
