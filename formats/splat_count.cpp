/*
 * Works out how many splats a file claims to hold from its leading bytes and its total size, so no
 * splat is decoded. declaredSplatCount picks one rule by format key: dividing the file size,
 * loading a fixed header field, scanning header text, or reading metadata out of an archive. The
 * .splat rule uses the size alone and so yields a number for any input; an unknown key yields
 * nothing.
 */
#include "formats/splat_count.h"

#include <charconv>
#include <string>
#include <vector>

#include "formats/byte_io.h"
#include "formats/decode_budget.h"
#include "formats/ply_header.h"
#include "formats/sog_meta.h"
#include "formats/sog_reader.h"
#include "formats/spz/spz_load.h"
#include "formats/zip_archive.h"

namespace tes
{

namespace
{

constexpr size_t kSplatRecordBytes = 32;
constexpr size_t kKsplatCountOffset = 16;

// The count of the first "element vertex" line among the header's whole lines: the plain reader's
// third line, the compressed layout's vertex element.
std::optional<uint64_t> plyVertexCount(std::span<const uint8_t> bytes, uint64_t fileBytes)
{
    // A prefix cut inside a line could offer a shortened number: "element vertex 1200" cut after
    // "12" would read as 12. When the whole file is at hand, its last line counts even without a
    // newline.
    const size_t lines = bytes.size() >= fileBytes ? bytes.size() : wholeLinesBytes(bytes.data(), bytes.size());
    const uint8_t* cursor = bytes.data();
    size_t remaining = plyHeaderSearchBytes(bytes.data(), lines);
    constexpr std::string_view kVertexPrefix = "element vertex ";
    std::string_view line;
    while (readTrimmedPlyHeaderLine(cursor, remaining, line) && line != "end_header")
    {
        if (!line.starts_with(kVertexPrefix))
            continue;
        std::string_view digits = line.substr(kVertexPrefix.size());
        // With nothing but blanks left the search gives npos; the minimum turns that into removing
        // the whole text, and from_chars then fails on the empty range.
        digits.remove_prefix(std::min(digits.size(), digits.find_first_not_of(" \t")));
        // from_chars takes no leading plus, so "+12" needs this to read as 12. A minus fails for
        // an unsigned count.
        if (!digits.empty() && digits.front() == '+')
            digits.remove_prefix(1);
        uint64_t count = 0;
        const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
        // A number too large for 64 bits also gives nothing.
        return status == std::errc() ? std::optional<uint64_t>(count) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<uint64_t> sogCount(std::span<const uint8_t> bytes, uint64_t fileBytes)
{
    if (bytes.size() < fileBytes)
        return std::nullopt; // the directory lies at the end
    const uint64_t limitBytes = readDecodeLimit(ReadOptions{});
    ZipArchiveReader zip(bytes.data(), bytes.size(), limitBytes);
    SogMeta meta;
    // a count the reader refuses anyway (beyond the archive's ratio, say) declares nothing
    if (!zip.open() || !readSogMetaCount(zip, fileBytes, limitBytes, meta).empty())
        return std::nullopt;
    return uint64_t(meta.count);
}

} // namespace

std::optional<uint64_t> declaredSplatCount(std::string_view key, std::span<const uint8_t> bytes, uint64_t fileBytes)
{
    if (key == "ply" || key == "compressed.ply")
        return plyVertexCount(bytes, fileBytes);
    if (key == "splat")
        return fileBytes / kSplatRecordBytes;
    if (key == "ksplat")
    {
        // The count occupies bytes 16 to 19, so at least 20 bytes must be present.
        if (bytes.size() < kKsplatCountOffset + 4)
            return std::nullopt;
        return loadLittleEndian<uint32_t>(bytes.data() + kKsplatCountOffset);
    }
    if (key == "spz")
        return spz::declaredPointCount(bytes);
    if (key == "sog")
        return sogCount(bytes, fileBytes);
    return std::nullopt;
}

} // namespace tes
