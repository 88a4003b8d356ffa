#pragma once

// Radiance HDR files made in memory for tests, through stb_image_write's HDR writer.

#include <cstdint>
#include <vector>

#include <stb/stb_image_write.h>

namespace vexa::test
{

// The bytes of a width x height HDR file holding `rgb` (3 floats per pixel, row-major).
inline std::vector<uint8_t> makeHdrFile(int width, int height, const std::vector<float>& rgb)
{
    std::vector<uint8_t> bytes;
    auto append = [](void* context, void* data, int size)
    {
        std::vector<uint8_t>* out = static_cast<std::vector<uint8_t>*>(context);
        const uint8_t* begin = static_cast<const uint8_t*>(data);
        out->insert(out->end(), begin, begin + size);
    };
    stbi_write_hdr_to_func(append, &bytes, width, height, 3, rgb.data());
    return bytes;
}

} // namespace vexa::test
