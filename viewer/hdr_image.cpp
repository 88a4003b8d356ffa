/*
 * Reads a whole image file into memory, has stb_image decode it to floats, and returns either the
 * pixels or a message. The checks run in order of dependence: channel count, file size, header
 * dimensions, then the decode itself. loadHdrImage wraps this work so that a standard exception,
 * such as a failed allocation, comes back as the same kind of error result.
 */
#include "viewer/hdr_image.h"

#include <fmt/format.h>
#include <fstream>
#include <limits>
#include <memory>
#include <stb_image.h>
#include <system_error>

namespace vexa
{

namespace
{

HdrImageResult fail(std::string&& message)
{
    HdrImageResult result;
    result.error = std::move(message);
    return result;
}

HdrImageResult decodeHdrFile(const std::filesystem::path& path, int wantedChannels, uint64_t maxPixels)
{
    if (wantedChannels < 1 || wantedChannels > 4)
        return fail(fmt::format("HDR image: wanted channel count ({}) is outside 1 to 4", wantedChannels));

    // Opened at the end so that tellg gives the file size; the seek back to 0 must precede the
    // read.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return fail(fmt::format("HDR image: cannot open {}", path.string()));
    const std::streamoff fileBytes = file.tellg();
    // stb_image takes the length as an int, which sets the upper bound. A failed tellg returns -1
    // and is refused here too.
    if (fileBytes < 1 || fileBytes > std::numeric_limits<int>::max())
        return fail(fmt::format("HDR image: {} has {} bytes, outside 1 to {}", path.string(),
                                static_cast<long long>(fileBytes), std::numeric_limits<int>::max()));

    std::vector<unsigned char> bytes(static_cast<size_t>(fileBytes));
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), fileBytes))
        return fail(
            fmt::format("HDR image: reading {} bytes of {} fails", static_cast<long long>(fileBytes), path.string()));

    // check the header's size before the decoder allocates for it
    int width = 0;
    int height = 0;
    int fileChannels = 0;
    const int byteCount = static_cast<int>(bytes.size());
    if (!stbi_info_from_memory(bytes.data(), byteCount, &width, &height, &fileChannels) || width <= 0 || height <= 0)
        return fail(fmt::format("HDR image: {} is not a decodable image", path.string()));
    // Widened before multiplying, since 70000 x 70000 would overflow an int. The default limit of
    // 2^26 admits exactly 8192 x 8192.
    const uint64_t pixelCount = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (pixelCount > maxPixels)
        return fail(fmt::format("HDR image: {} has {}x{} pixels, more than the limit ({})", path.string(), width,
                                height, maxPixels));

    // The deleter hands the buffer back to stb_image on every exit, including an exception while
    // the pixels are copied.
    std::unique_ptr<float, void (*)(void*)> decoded(
        stbi_loadf_from_memory(bytes.data(), byteCount, &width, &height, &fileChannels, wantedChannels),
        stbi_image_free);
    const char* reason = decoded ? nullptr : stbi_failure_reason();
    if (!decoded)
        return fail(
            fmt::format("HDR image: decoding {} fails ({})", path.string(), reason != nullptr ? reason : "unknown"));

    HdrImage image;
    image.width = width;
    image.height = height;
    image.fileChannels = fileChannels;
    image.channels = wantedChannels;
    // The decoder's buffer holds wantedChannels floats per pixel, whatever the file stores: 4 x 2
    // pixels with 3 channels make 24 floats.
    const size_t floatCount =
        static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(wantedChannels);
    image.pixels.assign(decoded.get(), decoded.get() + floatCount);

    HdrImageResult result;
    result.image = std::move(image);
    return result;
}

} // namespace

HdrImageResult loadHdrImage(const std::filesystem::path& path, int wantedChannels, uint64_t maxPixels)
{
    try
    {
        return decodeHdrFile(path, wantedChannels, maxPixels);
    }
    catch (const std::exception& exception)
    {
        return fail(fmt::format("HDR image: reading {} fails ({})", path.string(), exception.what()));
    }
}

} // namespace vexa
