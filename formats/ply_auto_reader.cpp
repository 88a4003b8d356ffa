#include "formats/ply_auto_reader.h"

#include <string_view>

#include "formats/decode_budget.h"
#include "formats/format_guard.h"
#include "formats/ply_compressed_reader.h"
#include "formats/ply_header.h"
#include "formats/ply_reader.h"

namespace tes
{

ReadResult PlyAutoReader::read(const uint8_t* data, size_t size, const ReadOptions& options) const
{
    // the layout test gathers the header's elements, so it can run out of memory before either reader starts
    return guardFormatCall<ReadResult>(kPlyReadFailure,
                                       [&]
                                       {
                                           if (isCompressedPlyHeader(data, size))
                                               return PlyCompressedReader().read(data, size, options);
                                           return PlyReader().read(data, size, options);
                                       });
}

} // namespace tes

namespace tes
{

std::string checkPlyHeader(std::span<const uint8_t> prefix, uint64_t fileBytes, const ReadOptions& options)
{
    if (fileBytes == 0)
        return fmt::format("{}: empty input", kPlyReadFailure);
    // whole lines only: a line the prefix cuts would read as another. A prefix longer than the longest
    // header holds every line the readers look at, and decides as the whole file does.
    const bool whole = prefix.size() >= fileBytes;
    const bool decisive = whole || prefix.size() > kMaxPlyHeaderBytes;
    const size_t lines = decisive ? prefix.size() : wholeLinesBytes(prefix.data(), prefix.size());
    PlyRecordLayout layout;
    if (decisive || findPlyHeaderEnd(prefix.data(), lines))
    {
        // the same lines the readers see in the whole file
        if (isCompressedPlyHeader(prefix.data(), lines))
            return checkCompressedPlyHeader(prefix.subspan(0, lines), fileBytes, options);
        std::string message = readPlyLayout(prefix.data(), lines, fileBytes, layout, readDecodeLimit(options));
        return message == kPlyHeaderEndMissing && !whole ? std::string() : message;
    }

    // The header runs on: its first two lines, trimmed as the layout test trims them, must be "ply" and
    // the format, or neither layout can follow; the plain reader then says which line fails. A first
    // line the prefix cuts may already be no "ply".
    const uint8_t* cursor = prefix.data();
    size_t remaining = lines;
    std::string_view line;
    bool first = true;
    for (std::string_view expected : {std::string_view("ply"), std::string_view("format binary_little_endian 1.0")})
    {
        if (!readTrimmedPlyHeaderLine(cursor, remaining, line))
        {
            if (first && !cutLineMayReadPly(prefix.data() + lines, prefix.size() - lines))
                return fmt::format("{}: not ply", kPlyReadFailure);
            return {};
        }
        if (line != expected)
            return readPlyLayout(prefix.data(), lines, fileBytes, layout, readDecodeLimit(options));
        first = false;
    }
    return {};
}

} // namespace tes
