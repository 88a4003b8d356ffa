#include "settings/png_file.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <zlib.h>

#include "settings/atomic_file.h"

namespace vexa
{
namespace
{

void appendBigEndian(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// One chunk: length, type, data, CRC of type and data.
void appendChunk(std::vector<uint8_t>& out, const char (&type)[5], std::span<const uint8_t> data)
{
    appendBigEndian(out, static_cast<uint32_t>(data.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), out.data() + typeAt, static_cast<uInt>(4 + data.size()));
    appendBigEndian(out, static_cast<uint32_t>(crc));
}

// The image as 8-bit RGBA PNG. Every row is filtered with Sub (each byte less the one a pixel to its
// left), which suits rendered images, and deflated at zlib's fastest level: a screenshot of a large
// model then takes tens of milliseconds where a search over the five filters took hundreds, and comes
// out no larger. Empty when zlib fails.
std::vector<uint8_t> encodePng(uint32_t width, uint32_t height, std::span<const uint8_t> rgba)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, adaptive filtering, no interlace
    appendChunk(png, "IHDR", header);

    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_SPEED) != Z_OK)
        return {};
    constexpr size_t kChunkBytes = size_t(1) << 18; // IDAT chunks of at most 256 KiB
    std::vector<uint8_t> compressed(kChunkBytes);
    const size_t rowBytes = size_t(width) * 4;
    std::vector<uint8_t> row(rowBytes + 1);
    row[0] = 1; // Sub
    stream.next_out = compressed.data();
    stream.avail_out = static_cast<uInt>(compressed.size());
    // deflates what is in stream's input; a full output buffer becomes an IDAT chunk, and so does the
    // rest once the stream is finished
    const auto deflateInto = [&](int flush)
    {
        while (true)
        {
            const int result = deflate(&stream, flush);
            if (result == Z_STREAM_ERROR)
                return false;
            const bool ended = result == Z_STREAM_END;
            const bool filled = stream.avail_out == 0;
            if (filled || ended)
            {
                appendChunk(png, "IDAT", std::span(compressed.data(), compressed.size() - stream.avail_out));
                stream.next_out = compressed.data();
                stream.avail_out = static_cast<uInt>(compressed.size());
            }
            if (ended)
                return true;
            if (!filled) // deflate stopped with room left: the row is taken in, or (finishing) no progress
                return flush == Z_NO_FLUSH;
        }
    };
    bool ok = true;
    for (uint32_t y = 0; y < height && ok; ++y)
    {
        const uint8_t* source = rgba.data() + size_t(y) * rowBytes;
        std::copy(source, source + std::min<size_t>(4, rowBytes), row.begin() + 1);
        for (size_t x = 4; x < rowBytes; ++x)
            row[1 + x] = static_cast<uint8_t>(source[x] - source[x - 4]);
        stream.next_in = row.data();
        stream.avail_in = static_cast<uInt>(row.size());
        ok = deflateInto(Z_NO_FLUSH);
    }
    ok = ok && deflateInto(Z_FINISH);
    deflateEnd(&stream);
    if (!ok)
        return {};
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace

bool writePngFile(std::string_view utf8Path, uint32_t width, uint32_t height, std::span<const uint8_t> rgba,
                  std::string* error)
{
    const auto fail = [&](std::string reason)
    {
        if (error != nullptr)
            *error = std::move(reason);
        return false;
    };
    constexpr uint32_t kMaxSide = static_cast<uint32_t>(std::numeric_limits<int>::max() / 4);
    if (utf8Path.empty())
        return fail("cannot write an empty path");
    const std::string what = fmt::format("cannot write {}", utf8Path);
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return fail(fmt::format("{}: an image of {} x {} pixels has no PNG form", what, width, height));
    if (rgba.size() / 4 / width < height) // divide: the product could overflow
        return fail(fmt::format("{}: {} bytes of pixels do not fill {} x {}", what, rgba.size(), width, height));

    const std::vector<uint8_t> encoded = encodePng(width, height, rgba);
    if (encoded.empty())
        return fail(fmt::format("{}: PNG encoding fails", what));
    const std::filesystem::path target(std::u8string(utf8Path.begin(), utf8Path.end()));
    std::string written = writeFileAtomically(target, encoded);
    return written.empty() || fail(std::move(written));
}

} // namespace vexa
