#pragma once

// Reading a Radiance HDR (or any float image stb_image decodes) from a file into linear floats.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vexa
{

struct HdrImage
{
    int width = 0;
    int height = 0;
    int fileChannels = 0;      // channel count stored in the file
    int channels = 0;          // channels per pixel in `pixels`
    std::vector<float> pixels; // row-major, top row first, `channels` linear floats per pixel
};

// Exactly one of `image` and `error` is present.
struct [[nodiscard]] HdrImageResult
{
    std::optional<HdrImage> image;
    std::optional<std::string> error;

    bool ok() const { return image.has_value(); }
};

// Decodes the image file at `path` with `wantedChannels` (1 to 4) channels per pixel. Files of 0 bytes
// or more than 2,147,483,647 bytes, unreadable files, undecodable bytes and images with more than
// `maxPixels` pixels are refused with a message naming the path.
HdrImageResult loadHdrImage(const std::filesystem::path& path, int wantedChannels, uint64_t maxPixels = 1u << 26);

} // namespace vexa
