/*
 * Pins down the plain-value helpers that turn user text and surface capabilities into display
 * settings: parsing and naming a present mode, choosing a mode and a surface format from what the
 * surface lists, and building the adapter line. Modes, formats and backends are passed as uint32_t
 * values and lists as vectors, so no test creates a GPU device or surface. The tests share no
 * state and can run in any order.
 */
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/core/adapter_description.h"
#include "src/core/surface_choice.h"

namespace
{

using namespace vexa;

struct ParseCase
{
    const char* text;
    uint32_t mode;
    // Tells a requested Fifo from a fallback Fifo, since both give the same mode.
    bool recognised;
};

// Checks that the present-mode text is read case-insensitively and that every other word falls back to Fifo.
TEST(PresentModeParse, ReadsTheThreeWordsInAnyCase)
{
    // Empty text counts as a recognised request for Fifo. The match covers the whole text without
    // trimming, so a leading space or a suffix makes it unrecognised. The row with bytes above
    // 0x7F covers characters that are negative where char is signed.
    const ParseCase cases[] = {
        {"", kPresentModeFifo, true},
        {"immediate", kPresentModeImmediate, true},
        {"IMMEDIATE", kPresentModeImmediate, true},
        {"MailBox", kPresentModeMailbox, true},
        {"MAILBOX", kPresentModeMailbox, true},
        {"fifo", kPresentModeFifo, true},
        {"FiFo", kPresentModeFifo, true},
        {"fifo-relaxed", kPresentModeFifo, false},
        {"vsync", kPresentModeFifo, false},
        {" mailbox", kPresentModeFifo, false},
        {"mailbox\xC3\xA9", kPresentModeFifo, false},
        {"0", kPresentModeFifo, false},
    };
    for (const ParseCase& c : cases)
    {
        const PresentModeParse parsed = parsePresentMode(c.text);
        EXPECT_EQ(parsed.mode, c.mode) << '"' << c.text << '"';
        EXPECT_EQ(parsed.recognised, c.recognised) << '"' << c.text << '"';
    }
}

// Checks the names used in log lines.
TEST(PresentModeName, NamesTheThreeModes)
{
    EXPECT_STREQ(presentModeName(kPresentModeFifo), "Fifo");
    EXPECT_STREQ(presentModeName(kPresentModeImmediate), "Immediate");
    EXPECT_STREQ(presentModeName(kPresentModeMailbox), "Mailbox");
    // A real mode value still reads as Unknown here, in line with the parser not recognising
    // "fifo-relaxed".
    EXPECT_STREQ(presentModeName(kPresentModeFifoRelaxed), "Unknown");
    EXPECT_STREQ(presentModeName(0), "Unknown");
}

// Checks that a mode the surface lists is kept and any other gives Fifo.
TEST(ChoosePresentMode, FallsBackToFifoWhenNotListed)
{
    const std::vector<uint32_t> all = {kPresentModeImmediate, kPresentModeMailbox, kPresentModeFifo};
    const std::vector<uint32_t> fifoOnly = {kPresentModeFifo};
    EXPECT_EQ(choosePresentMode(kPresentModeMailbox, all), kPresentModeMailbox);
    EXPECT_EQ(choosePresentMode(kPresentModeImmediate, all), kPresentModeImmediate);
    EXPECT_EQ(choosePresentMode(kPresentModeMailbox, fifoOnly), kPresentModeFifo);
    EXPECT_EQ(choosePresentMode(kPresentModeImmediate, fifoOnly), kPresentModeFifo);
    // Fifo comes back even from an empty list, so the result need not be a listed mode.
    EXPECT_EQ(choosePresentMode(kPresentModeMailbox, {}), kPresentModeFifo);
}

struct FormatCase
{
    // In the surface's order, which decides between equally good formats.
    std::vector<uint32_t> formats;
    uint32_t chosen;
};

// Checks that an 8-bit non-sRGB format wins over an earlier sRGB one, and the first format is kept otherwise.
TEST(ChooseSurfaceFormat, PrefersEightBitNonSrgb)
{
    const uint32_t kRgba16Float = 0x28;
    // With two eligible formats the earlier one wins, as in the third row. An 8-bit sRGB format
    // earns no preference, so the sixth row keeps its first entry. An empty list gives 0.
    const FormatCase cases[] = {
        {{kFormatBgra8UnormSrgb, kFormatBgra8Unorm}, kFormatBgra8Unorm},
        {{kFormatRgba8UnormSrgb, kFormatBgra8UnormSrgb, kFormatRgba8Unorm}, kFormatRgba8Unorm},
        {{kFormatBgra8Unorm, kFormatRgba8Unorm}, kFormatBgra8Unorm},
        {{kRgba16Float, kFormatRgba8Unorm}, kFormatRgba8Unorm},
        {{kFormatBgra8UnormSrgb}, kFormatBgra8UnormSrgb},
        {{kRgba16Float, kFormatBgra8UnormSrgb}, kRgba16Float},
        {{}, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(chooseSurfaceFormat(cases[i].formats), cases[i].chosen) << "case " << i;
    EXPECT_TRUE(isSrgbFormat(kFormatBgra8UnormSrgb));
    EXPECT_TRUE(isSrgbFormat(kFormatRgba8UnormSrgb));
    EXPECT_FALSE(isSrgbFormat(kFormatBgra8Unorm));
}

// Checks the adapter line with and without vendor, with an empty device name, and every backend name.
TEST(DescribeAdapter, FormatsVendorDeviceAndBackend)
{
    // An empty device name becomes "GPU", and an empty vendor leaves no leading space.
    EXPECT_EQ(describeAdapterText("", "", 4), "GPU (D3D12)");
    EXPECT_EQ(describeAdapterText("mesa", "", 4), "mesa GPU (D3D12)");
    EXPECT_EQ(describeAdapterText("mesa", "llvmpipe", 6), "mesa llvmpipe (Vulkan)");
    EXPECT_EQ(describeAdapterText("", "llvmpipe", 6), "llvmpipe (Vulkan)");
    // The index is the backend value, so 4 gives D3D12 and 6 gives Vulkan. Entries 9 and 10 lie
    // past the last named backend and check the fallback.
    const std::array<const char*, 11> names = {"Unknown", "Unknown", "WebGPU",   "D3D11",   "D3D12",  "Metal",
                                               "Vulkan",  "OpenGL",  "OpenGLES", "Unknown", "Unknown"};
    for (uint32_t value = 0; value < names.size(); ++value)
        EXPECT_STREQ(backendTypeName(value), names[value]) << value;
}

} // namespace
