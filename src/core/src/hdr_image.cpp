#include "src/core/hdr_image.h"

#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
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

// Walks a Radiance HDR file's header and scanlines with a bounds-checked cursor, without decoding.
// stb_image reads missing bytes as zeros, so a truncated file would otherwise decode "successfully"
// with black rows. Returns "" when every scanline the header announces is complete.
std::string checkRadianceLayout(std::span<const uint8_t> bytes, uint64_t maxPixels, int& width, int& height)
{
    size_t pos = 0;
    auto readLine = [&](std::string& line)
    {
        line.clear();
        while (pos < bytes.size() && bytes[pos] != '\n')
            line.push_back(static_cast<char>(bytes[pos++]));
        if (pos >= bytes.size())
            return false;
        ++pos; // the newline
        return true;
    };

    // header lines up to the blank line, then "-Y <height> +X <width>"
    std::string line;
    if (!readLine(line) || (line != "#?RADIANCE" && line != "#?RGBE"))
        return "HDR decode failed: not a Radiance file";
    do
    {
        if (!readLine(line))
            return "HDR decode failed: header ends early";
    } while (!line.empty());
    if (!readLine(line) || std::sscanf(line.c_str(), "-Y %d +X %d", &height, &width) != 2)
        return "HDR decode failed: no \"-Y height +X width\" line";
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > maxPixels)
        return fmt::format("HDR decode failed: {}x{} pixels exceed the limit of {}", width, height, maxPixels);

    // scanlines: flat RGBE or run-length coded per component
    const size_t w = static_cast<size_t>(width);
    for (int row = 0; row < height; ++row)
    {
        const bool runLength = w >= 8 && w < 32768 && bytes.size() - pos >= 4 && bytes[pos] == 2 &&
                               bytes[pos + 1] == 2 && (bytes[pos + 2] & 0x80) == 0;
        if (!runLength)
        {
            if ((bytes.size() - pos) / 4 < w)
                return fmt::format("HDR decode failed: scanline {} of {} is truncated", row, height);
            pos += w * 4;
            continue;
        }
        if ((size_t(bytes[pos + 2]) << 8 | bytes[pos + 3]) != w)
            return fmt::format("HDR decode failed: scanline {} has the wrong width", row);
        pos += 4;
        for (int component = 0; component < 4; ++component)
            for (size_t count = 0; count < w;)
            {
                if (pos >= bytes.size())
                    return fmt::format("HDR decode failed: scanline {} of {} is truncated", row, height);
                const size_t code = bytes[pos++];
                const size_t run = code > 128 ? code - 128 : code;
                const size_t literalBytes = code > 128 ? 1 : code;
                if (run == 0 || run > w - count || bytes.size() - pos < literalBytes)
                    return fmt::format("HDR decode failed: scanline {} of {} is corrupt or truncated", row, height);
                pos += literalBytes;
                count += run;
            }
    }
    return {};
}

HdrImage decodeChecked(std::span<const uint8_t> bytes, int wantedChannels, uint64_t maxPixels)
{
    if (wantedChannels < 1 || wantedChannels > 4)
        return failure(fmt::format("HDR decode failed: {} channels asked for, 1 to 4 allowed", wantedChannels));
    if (bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return failure(
            fmt::format("HDR decode failed: {} bytes, 1 to {} allowed", bytes.size(), std::numeric_limits<int>::max()));

    // check the header and every scanline before stb allocates for them
    int width = 0;
    int height = 0;
    int fileChannels = 0;
    if (std::string problem = checkRadianceLayout(bytes, maxPixels, width, height); !problem.empty())
        return failure(std::move(problem));
    const int length = static_cast<int>(bytes.size());

    // owned at once, so an allocation failure below cannot leak stb's pixels
    std::unique_ptr<float, void (*)(void*)> decoded(
        stbi_loadf_from_memory(bytes.data(), length, &width, &height, &fileChannels, wantedChannels), stbi_image_free);
    if (!decoded)
    {
        const char* reason = stbi_failure_reason();
        return failure(fmt::format("HDR decode failed: {}", reason != nullptr ? reason : "unknown"));
    }

    HdrImage image;
    const size_t floatCount = size_t(width) * size_t(height) * size_t(wantedChannels);
    image.pixels.assign(decoded.get(), decoded.get() + floatCount);
    image.width = width;
    image.height = height;
    image.channels = wantedChannels;
    image.fileChannels = fileChannels;
    return image;
}

HdrImage readAndDecode(const std::filesystem::path& path, int wantedChannels, uint64_t maxPixels)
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
    return decodeChecked(bytes, wantedChannels, maxPixels);
}

} // namespace

HdrImage decodeHdrImage(std::span<const uint8_t> bytes, int wantedChannels, uint64_t maxPixels)
{
    // a header within the pixel limit may still ask for more memory than there is
    try
    {
        return decodeChecked(bytes, wantedChannels, maxPixels);
    }
    catch (const std::exception& exception)
    {
        return failure(fmt::format("HDR decode failed: {}", exception.what()));
    }
}

HdrImage loadHdrImage(const std::filesystem::path& path, int wantedChannels, uint64_t maxPixels)
{
    // the file buffer may be up to 2 GiB: an allocation failure is an error result, not an escape
    try
    {
        return readAndDecode(path, wantedChannels, maxPixels);
    }
    catch (const std::exception& exception)
    {
        return failure(fmt::format("HDR read failed: reading {} fails ({})", path.string(), exception.what()));
    }
}

} // namespace vexa
