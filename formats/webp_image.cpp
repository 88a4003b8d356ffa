/*
 * Wraps libwebp's one-call encoder and decoder for RGBA pixels held in vectors. Decoding first
 * reads the size from the header, allocates the pixels from it, and fills the caller's image only
 * once libwebp has succeeded.
 */
#include "formats/webp_image.h"

#include <webp/decode.h>
#include <webp/encode.h>

namespace tes
{

std::vector<uint8_t> encodeWebpLossless(std::span<const uint8_t> pixels, int32_t width, int32_t height)
{
    // Dividing the byte count avoids a product that could overflow: 10 x 3 texels need 120 bytes,
    // and 119 / 4 / 10 gives 2, below 3.
    if (width <= 0 || height <= 0 || width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION ||
        pixels.size() / 4 / size_t(width) < size_t(height))
        return {};
    uint8_t* output = nullptr;
    const size_t size = WebPEncodeLosslessRGBA(pixels.data(), width, height, width * 4, &output);
    if (size == 0 || !output)
    {
        WebPFree(output);
        return {};
    }
    // libwebp allocated output, so it is copied and released with WebPFree.
    std::vector<uint8_t> bytes(output, output + size);
    WebPFree(output);
    return bytes;
}

bool readWebpSize(std::span<const uint8_t> bytes, int32_t& width, int32_t& height)
{
    int w = 0;
    int h = 0;
    if (bytes.empty() || !WebPGetInfo(bytes.data(), bytes.size(), &w, &h) || w <= 0 || h <= 0)
        return false;
    width = w;
    height = h;
    return true;
}

bool decodeWebpRgba(std::span<const uint8_t> bytes, RgbaImage& image)
{
    int32_t width = 0;
    int32_t height = 0;
    if (!readWebpSize(bytes, width, height))
        return false;
    const size_t stride = size_t(width) * 4;
    std::vector<uint8_t> pixels(stride * size_t(height));
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), pixels.data(), pixels.size(), static_cast<int>(stride)))
        return false;
    image.pixels = std::move(pixels);
    image.width = width;
    image.height = height;
    return true;
}

} // namespace tes
