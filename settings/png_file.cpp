#include "settings/png_file.h"

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <stb_image_write.h>

#include "settings/atomic_file.h"

namespace vexa
{
namespace
{

// The stb_image_write callback: appends the chunk to the encoded bytes.
void writePngChunk(void* context, void* data, int size)
{
    if (size <= 0)
        return;
    auto* encoded = static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    encoded->insert(encoded->end(), bytes, bytes + size);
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

    std::vector<uint8_t> encoded;
    if (stbi_write_png_to_func(writePngChunk, &encoded, static_cast<int>(width), static_cast<int>(height), 4,
                               rgba.data(), static_cast<int>(width * 4)) == 0)
        return fail(fmt::format("{}: PNG encoding fails", what));
    const std::filesystem::path target(std::u8string(utf8Path.begin(), utf8Path.end()));
    std::string written = writeFileAtomically(target, encoded);
    return written.empty() || fail(std::move(written));
}

} // namespace vexa
