/*
 * Pixels go through stb_image_write into a ".partial" file beside the target, which is renamed
 * onto it at the end. The encoder's callback returns nothing, so a short write is remembered in
 * the PngSink on the caller's stack and read once encoding is over. Flush and close come before
 * the rename, because either can still fail and the target must not be replaced until both have
 * succeeded.
 */
#include "viewer/png_file.h"

#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

#include <stb_image_write.h>

namespace vexa
{
namespace
{

struct PngSink
{
    std::FILE* file = nullptr;
    bool failed = false;
};

// The stb_image_write callback: appends the chunk, remembering a short write.
void writePngChunk(void* context, void* data, int size)
{
    PngSink* sink = static_cast<PngSink*>(context);
    if (sink->failed || size <= 0)
        return;
    if (std::fwrite(data, 1, static_cast<size_t>(size), sink->file) != static_cast<size_t>(size))
        sink->failed = true;
}

} // namespace

bool writePngFile(std::string_view utf8Path, uint32_t width, uint32_t height, std::span<const uint8_t> rgba)
{
    // The row stride width * 4 is passed as an int: 536870911 * 4 = 2147483644 still fits a 32-bit
    // one.
    constexpr uint32_t kMaxSide = static_cast<uint32_t>(std::numeric_limits<int>::max() / 4);
    if (utf8Path.empty() || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return false;
    // Counts whole pixels, then whole rows: 47 bytes at width 4 are 11 pixels, 2 rows, so height 3
    // is refused.
    if (rgba.size() / 4 / width < height) // divide: the product could overflow
        return false;

    const std::filesystem::path target(std::u8string(utf8Path.begin(), utf8Path.end()));
    std::filesystem::path partial = target;
    partial += ".partial";

    PngSink sink;
    sink.file = std::fopen(partial.c_str(), "wb");
    if (sink.file == nullptr)
        return false;
    const int encoded = stbi_write_png_to_func(writePngChunk, &sink, static_cast<int>(width), static_cast<int>(height),
                                               4, rgba.data(), static_cast<int>(width * 4));
    // buffered bytes reach the disk only now: a full disk shows up here, not in fwrite
    const bool flushed = std::fflush(sink.file) == 0 && std::ferror(sink.file) == 0;
    const bool closed = std::fclose(sink.file) == 0;

    std::error_code ec;
    if (encoded == 0 || sink.failed || !flushed || !closed)
    {
        std::filesystem::remove(partial, ec);
        return false;
    }
    std::filesystem::rename(partial, target, ec);
    if (ec)
    {
        std::filesystem::remove(partial, ec);
        return false;
    }
    return true;
}

} // namespace vexa
