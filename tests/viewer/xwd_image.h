#pragma once

// Reading the screen dumps of xwd (X Window Dump, ZPixmap with 24 or 32 bits per pixel) so the window
// tests can keep a picture of the whole window for a person to look at.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vexa::test
{

struct XwdImage
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba; // width * height * 4, top row first, alpha 255
};

struct XwdResult
{
    std::optional<XwdImage> image;
    std::string error; // set when image is empty
};

// Decodes an xwd file. Truncated or inconsistent files (header size, colour count, row length or
// image size beyond the bytes present) give an error, never an over-read or a header-sized allocation.
XwdResult readXwd(std::span<const uint8_t> bytes);

} // namespace vexa::test
