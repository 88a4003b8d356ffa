#pragma once

// Radiance HDR environment images: decoding from memory and from a file, as float RGB pixels.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vexa
{

struct HdrImage
{
    std::vector<float> pixels; // width * height * channels floats, row-major, linear
    int width = 0;
    int height = 0;
    int channels = 0;      // channels per pixel in `pixels` (the count asked for)
    int fileChannels = 0;  // channels the file itself holds
    std::string error;     // empty on success
    bool ok() const { return error.empty(); }
};

// Largest file accepted by loadHdrImage, in bytes.
inline constexpr uint64_t kMaxHdrFileBytes = 2147483647;

// Largest decoded image accepted, in pixels (a 16k x 8k panorama).
inline constexpr uint64_t kMaxHdrPixels = uint64_t(16384) * 8192;

// Decodes an image held in memory with stb_image's float loader, asking for `wantedChannels` (1 to 4).
// Bad or hostile bytes give an error result, never a crash or a header-sized allocation.
HdrImage decodeHdrImage(std::span<const uint8_t> bytes, int wantedChannels);

// Reads a regular file of 1 to kMaxHdrFileBytes bytes whole and decodes it as decodeHdrImage does.
HdrImage loadHdrImage(const std::filesystem::path& path, int wantedChannels);

} // namespace vexa
