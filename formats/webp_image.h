#pragma once

// Lossless WebP encoding and RGBA decoding of 8-bit RGBA images (libwebp).

#include <cstdint>
#include <span>
#include <vector>

namespace tes
{

// A decoded image: width * height texels of R, G, B, A, rows top to bottom.
struct RgbaImage
{
    std::vector<uint8_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
};

// Encodes width * height RGBA texels (rows of width * 4 bytes) as lossless WebP. Empty when libwebp
// fails, for instance for a side beyond 16383 texels or an empty image. RGB of fully transparent
// texels may change (libwebp's default for lossless); every other texel is kept exactly.
std::vector<uint8_t> encodeWebpLossless(std::span<const uint8_t> pixels, int32_t width, int32_t height);

// Reads the width and height from a WebP header without decoding; false when it is not WebP.
bool readWebpSize(std::span<const uint8_t> bytes, int32_t& width, int32_t& height);

// Decodes WebP bytes into RGBA; false (image unchanged) for empty input, a header libwebp rejects or a
// failed decode.
bool decodeWebpRgba(std::span<const uint8_t> bytes, RgbaImage& image);

} // namespace tes
