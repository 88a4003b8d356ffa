/*
 * Decodes an X window dump into tightly packed RGBA. readXwd reads the big-endian header, checks
 * sizes in file order so that each check makes the next subtraction or division valid, then
 * converts the pixels through the header's colour masks. On failure the result holds no image and
 * a message; on success the message is empty.
 */
#include "tests/viewer/xwd_image.h"

#include <bit>

namespace vexa::test
{
namespace
{

constexpr size_t kHeaderFields = 25;
constexpr uint32_t kZPixmap = 2;
constexpr size_t kColorEntryBytes = 12;

// The caller has to make sure that offset + 4 bytes exist.
uint32_t bigEndian32(std::span<const uint8_t> bytes, size_t offset)
{
    return (uint32_t(bytes[offset]) << 24) | (uint32_t(bytes[offset + 1]) << 16) | (uint32_t(bytes[offset + 2]) << 8) |
           uint32_t(bytes[offset + 3]);
}

// The 8-bit value of the channel under `mask` in `pixel`.
uint8_t channel(uint32_t pixel, uint32_t mask)
{
    // A zero mask would give a shift of 32 below, which is undefined for a 32-bit value.
    if (mask == 0)
        return 0;
    const uint32_t shift = static_cast<uint32_t>(std::countr_zero(mask));
    const uint32_t bits = static_cast<uint32_t>(std::popcount(mask));
    const uint32_t value = (pixel & mask) >> shift;
    // Wider channels lose their low bits and narrower ones move up: 10 bits, 1023 >> 2 = 255; 5
    // bits, 31 << 3 = 248.
    return static_cast<uint8_t>(bits >= 8 ? value >> (bits - 8) : value << (8 - bits));
}

XwdResult fail(std::string message)
{
    return XwdResult{std::nullopt, "xwd: " + message};
}

} // namespace

XwdResult readXwd(std::span<const uint8_t> bytes)
{
    if (bytes.size() < kHeaderFields * 4)
        return fail("file shorter than the header");
    uint32_t field[kHeaderFields];
    for (size_t i = 0; i < kHeaderFields; ++i)
        field[i] = bigEndian32(bytes, i * 4);
    const uint32_t headerBytes = field[0];
    const uint32_t format = field[2];
    const uint32_t width = field[4];
    const uint32_t height = field[5];
    const bool msbFirst = field[7] != 0;
    const uint32_t bitsPerPixel = field[11];
    const uint32_t bytesPerLine = field[12];
    const uint32_t masks[3] = {field[14], field[15], field[16]};
    const uint32_t colorCount = field[19];

    // The upper bound also keeps bytes.size() - offset from wrapping below zero.
    if (headerBytes < kHeaderFields * 4 || headerBytes > bytes.size())
        return fail("header size does not fit the file");
    if (format != kZPixmap || (bitsPerPixel != 24 && bitsPerPixel != 32))
        return fail("only 24- and 32-bit ZPixmap dumps are read");
    const size_t pixelBytes = bitsPerPixel / 8;
    // With width at least 1, passing this also means bytesPerLine is not zero, which the row check
    // divides by.
    if (width == 0 || height == 0 || bytesPerLine / pixelBytes < width)
        return fail("row length does not hold the width");
    size_t offset = headerBytes;
    if (colorCount > (bytes.size() - offset) / kColorEntryBytes)
        return fail("colour table runs past the end");
    // The colour table is skipped, as the masks alone give the colours.
    offset += size_t(colorCount) * kColorEntryBytes;
    if (height > (bytes.size() - offset) / bytesPerLine) // divide: the product could overflow
        return fail("image rows run past the end");

    XwdImage image;
    image.width = width;
    image.height = height;
    // The rows are known to fit the file by now, so this is at most 4/3 of the file's size.
    image.rgba.resize(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
    {
        // Steps by bytesPerLine, not by width, because rows may end in padding.
        const uint8_t* row = bytes.data() + offset + size_t(y) * bytesPerLine;
        for (uint32_t x = 0; x < width; ++x)
        {
            const uint8_t* p = row + size_t(x) * pixelBytes;
            uint32_t pixel = 0;
            // Bytes 12 34 56 (hex) become 0x123456 with msbFirst and 0x563412 without.
            for (size_t b = 0; b < pixelBytes; ++b)
                pixel |= uint32_t(p[b]) << (msbFirst ? 8 * (pixelBytes - 1 - b) : 8 * b);
            uint8_t* out = image.rgba.data() + (size_t(y) * width + x) * 4;
            out[0] = channel(pixel, masks[0]);
            out[1] = channel(pixel, masks[1]);
            out[2] = channel(pixel, masks[2]);
            // Any bits outside the three masks are ignored, so the image is always opaque.
            out[3] = 255;
        }
    }
    return XwdResult{std::move(image), {}};
}

} // namespace vexa::test
