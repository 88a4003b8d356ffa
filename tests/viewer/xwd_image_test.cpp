#include <gtest/gtest.h>

#include "tests/viewer/xwd_image.h"

namespace
{

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// A 3 x 2 dump as the X server writes it: 32 bits per pixel, least significant byte first, rows
// padded to 16 bytes, two colour entries, a window name.
std::vector<uint8_t> makeDump(uint32_t colorCount = 2)
{
    const char name[] = "xwdump";
    const uint32_t headerBytes = 25 * 4 + sizeof(name);
    std::vector<uint8_t> out;
    const uint32_t fields[25] = {headerBytes, 7,        2,      24,   3, 2,   0,          0, 32, 0, 32, 32, 16,
                                 4,           0xFF0000, 0xFF00, 0xFF, 8, 256, colorCount, 3, 2,  0, 0,  0};
    for (uint32_t f : fields)
        put32(out, f);
    out.insert(out.end(), name, name + sizeof(name));
    out.resize(out.size() + colorCount * 12, 0);
    const uint32_t pixels[2][3] = {{0x00FF0000, 0x0000FF00, 0x000000FF}, {0x00102030, 0x00FFFFFF, 0x00000000}};
    for (const auto& row : pixels)
    {
        for (uint32_t p : row)
            for (int b = 0; b < 4; ++b)
                out.push_back(static_cast<uint8_t>(p >> (8 * b)));
        out.resize(out.size() + 4, 0xEE); // padding to 16 bytes
    }
    return out;
}

// Checks the pixels of a small dump, channel by channel.
TEST(XwdImage, DecodesZPixmap)
{
    const vexa::test::XwdResult result = vexa::test::readXwd(makeDump());
    ASSERT_TRUE(result.image.has_value()) << result.error;
    EXPECT_EQ(result.image->width, 3u);
    EXPECT_EQ(result.image->height, 2u);
    const std::vector<uint8_t> expected = {255, 0,  0,  255, 0,   255, 0,   255, 0, 0, 255, 255,
                                           16,  32, 48, 255, 255, 255, 255, 255, 0, 0, 0,   255};
    EXPECT_EQ(result.image->rgba, expected);
}

// Checks that every prefix of a valid dump is refused; each prefix is its own allocation.
TEST(XwdImage, RejectsEveryTruncation)
{
    const std::vector<uint8_t> dump = makeDump();
    for (size_t n = 0; n < dump.size(); ++n)
    {
        const std::vector<uint8_t> prefix(dump.begin(), dump.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(vexa::test::readXwd(prefix).image.has_value()) << "prefix length " << n;
    }
}

// Checks that hostile header fields are refused before anything is allocated from them.
TEST(XwdImage, RejectsHostileHeaders)
{
    struct Case
    {
        size_t field;
        uint32_t value;
    };
    const Case cases[] = {{0, 0xFFFFFFF0u},  {0, 8},          {2, 1}, {11, 16}, {12, 4}, {4, 0}, {5, 0},
                          {19, 0x7FFFFFFFu}, {5, 0xFFFFFFFFu}};
    for (const Case& c : cases)
    {
        std::vector<uint8_t> dump = makeDump();
        for (int b = 0; b < 4; ++b)
            dump[c.field * 4 + b] = static_cast<uint8_t>(c.value >> (24 - 8 * b));
        EXPECT_FALSE(vexa::test::readXwd(dump).image.has_value()) << "field " << c.field << " = " << c.value;
    }
}

} // namespace
