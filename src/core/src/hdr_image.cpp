#include "src/core/hdr_image.h"

#include <fstream>
#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <stb/stb_image.h>

namespace vexa
{

namespace
{

HdrImage failure(std::string message)
{
    HdrImage image;
    image.error = std::move(message);
    return image;
}

} // namespace

HdrImage decodeHdrImage(std::span<const uint8_t> bytes, int wantedChannels)
{
    if (wantedChannels < 1 || wantedChannels > 4)
        return failure(fmt::format("HDR decode failed: {} channels asked for, 1 to 4 allowed", wantedChannels));
    if (bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return failure(fmt::format("HDR decode failed: {} bytes, 1 to {} allowed", bytes.size(),
                                   std::numeric_limits<int>::max()));

    // check the header's size before stb allocates for it
    int width = 0;
    int height = 0;
    int fileChannels = 0;
    const int length = static_cast<int>(bytes.size());
    if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &fileChannels))
        return failure(fmt::format("HDR decode failed: {}", stbi_failure_reason()));
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > kMaxHdrPixels)
        return failure(fmt::format("HDR decode failed: {}x{} pixels exceed the limit of {}", width, height,
                                   kMaxHdrPixels));

    float* decoded = stbi_loadf_from_memory(bytes.data(), length, &width, &height, &fileChannels, wantedChannels);
    if (!decoded)
        return failure(fmt::format("HDR decode failed: {}", stbi_failure_reason()));

    HdrImage image;
    const size_t floatCount = size_t(width) * size_t(height) * size_t(wantedChannels);
    image.pixels.assign(decoded, decoded + floatCount);
    stbi_image_free(decoded);
    image.width = width;
    image.height = height;
    image.channels = wantedChannels;
    image.fileChannels = fileChannels;
    return image;
}

HdrImage loadHdrImage(const std::filesystem::path& path, int wantedChannels)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return failure(fmt::format("HDR read failed: {} is not a regular file", path.string()));
    const uintmax_t sizeBytes = std::filesystem::file_size(path, ec);
    if (ec || sizeBytes == 0 || sizeBytes > kMaxHdrFileBytes)
        return failure(fmt::format("HDR read failed: {} has {} bytes, 1 to {} allowed", path.string(),
                                   ec ? 0 : sizeBytes, kMaxHdrFileBytes));

    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes(static_cast<size_t>(sizeBytes));
    if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())) ||
        static_cast<uintmax_t>(file.gcount()) != sizeBytes)
        return failure(fmt::format("HDR read failed: could not read {} bytes of {}", sizeBytes, path.string()));
    return decodeHdrImage(bytes, wantedChannels);
}

} // namespace vexa
