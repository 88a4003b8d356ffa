/*
 * Reads a binary float PLY into a splat cloud in two stages that can also be called apart. The
 * header stage demands a fixed order of lines, maps property names to float indices within a
 * record, picks the SH degree, and checks the declared count against the decode limit and the file
 * size before a cloud is made. The record stage uses those indices to copy the stored values in
 * parallel blocks. The layout is what links the two, so it must come from a successful header
 * parse, and the cloud must be sized from that same layout.
 */
#include "formats/ply_reader.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "formats/byte_io.h"
#include "formats/decode_budget.h"
#include "formats/format_guard.h"
#include "formats/parallel_blocks.h"
#include "formats/ply_header.h"

namespace tes
{

namespace
{

// Parses the vertex count as a decimal integer: leading blanks and a sign allowed, text after the
// digits ignored. Returns false (with a reason) for no number or one beyond the 32-bit range.
bool parseVertexCount(std::string_view text, int64_t& count, std::string& reason)
{
    const size_t first = text.find_first_not_of(" \t\r\n\v\f");
    text.remove_prefix(first == std::string_view::npos ? text.size() : first);
    // from_chars accepts a minus sign but not a plus, so the plus is dropped by hand. Negative
    // counts parse here and are refused by the caller.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // Parsing into 32 bits is what bounds the count: 3000000000 is reported as out of range here,
    // and the later cast to int32_t in readPly cannot lose anything.
    int32_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range)
    {
        reason = "vertex count is out of range";
        return false;
    }
    if (ec != std::errc())
    {
        reason = "vertex count is not a number";
        return false;
    }
    count = value;
    return true;
}

// Looks up a group of properties; false when one is missing.
template <size_t Count>
bool findGroup(const std::unordered_map<std::string, int>& properties, const char* const (&names)[Count],
               int (&indices)[Count])
{
    for (size_t i = 0; i < Count; ++i)
    {
        // Indices are written as they are found, so after a false return the array may be partly
        // filled.
        indices[i] = findPlyProperty(properties, names[i]);
        if (indices[i] < 0)
            return false;
    }
    return true;
}

// Takes coefficients per channel and rounds down to the highest degree they complete: 15 or more
// give 3, 10 give 2, and 2 give 0.
int shDegreeFromRestCount(size_t restPerChannel)
{
    if (restPerChannel >= 15)
        return 3;
    if (restPerChannel >= 8)
        return 2;
    if (restPerChannel >= 3)
        return 1;
    return 0;
}

std::string failure(std::string_view reason)
{
    return fmt::format("{}: {}", kPlyReadFailure, reason);
}

// The header part of readPlyLayout; returns "" or the failure message.
std::string parseHeader(const uint8_t* data, size_t size, uint64_t fileBytes, uint64_t decodeLimitBytes,
                        PlyRecordLayout& layout)
{
    if (!data || size == 0)
        return failure("empty input");

    // the header is looked for in the first kMaxPlyHeaderBytes only
    const uint8_t* cursor = data;
    size_t remaining = plyHeaderSearchBytes(data, size);
    std::string line;
    if (!readPlyHeaderLine(cursor, remaining, line) || line != "ply")
        return failure("not ply");
    if (!readPlyHeaderLine(cursor, remaining, line) || line != "format binary_little_endian 1.0")
        return failure("unsupported format");
    constexpr std::string_view kVertexPrefix = "element vertex ";
    // The vertex element has to be the first significant line after the format line; an element
    // declared before it ends the read here.
    if (!readPlyHeaderLine(cursor, remaining, line) || line.compare(0, kVertexPrefix.size(), kVertexPrefix) != 0)
        return failure("missing vertex count");

    int64_t vertexCount = 0;
    std::string reason;
    if (!parseVertexCount(std::string_view(line).substr(kVertexPrefix.size()), vertexCount, reason))
        return failure(reason);
    if (vertexCount <= 0)
        return failure("invalid vertex count");

    std::unordered_map<std::string, int> properties;
    int propertyCount = 0;
    constexpr std::string_view kFloatPrefix = "property float ";
    for (;;)
    {
        if (!readPlyHeaderLine(cursor, remaining, line))
        {
            // Two different ends: data longer than the cap has no end_header within it, so more
            // bytes would not help, whereas a shorter prefix gets the fixed message that a caller
            // can recognise as a header cut short.
            if (size > kMaxPlyHeaderBytes)
                return failure(
                    fmt::format("header runs past {} without end_header", formatByteSize(kMaxPlyHeaderBytes)));
            return std::string(kPlyHeaderEndMissing);
        }
        if (line == "end_header")
            break;
        // After the vertex line only float properties may follow, so a second element line is
        // refused here as well. This keeps each record a plain row of 4-byte floats.
        if (line.compare(0, kFloatPrefix.size(), kFloatPrefix) != 0)
            return failure("unsupported property type");
        // The counter rises for every line, even a repeated name, because each line takes four
        // bytes in the record. The map's size would be too small in that case.
        properties[line.substr(kFloatPrefix.size())] = propertyCount++; // a repeated name keeps its last index
    }

    // required properties
    static const char* const kPosition[] = {"x", "y", "z"};
    static const char* const kScale[] = {"scale_0", "scale_1", "scale_2"};
    static const char* const kRotation[] = {"rot_0", "rot_1", "rot_2", "rot_3"};
    static const char* const kColor[] = {"f_dc_0", "f_dc_1", "f_dc_2"};
    if (!findGroup(properties, kPosition, layout.position))
        return "missing position fields";
    if (!findGroup(properties, kScale, layout.scale))
        return "missing scale fields";
    if (!findGroup(properties, kRotation, layout.rotation))
        return "missing rot fields";
    if (!findGroup(properties, kColor, layout.color))
        return "missing color fields";
    layout.opacity = findPlyProperty(properties, "opacity");
    if (layout.opacity < 0)
        return "missing opacity field";
    layout.rest.clear();
    // The list's own size is the next number to look for, so the loop stops at the first missing
    // name: with f_rest_0 to f_rest_8 and f_rest_10, nine indices are kept.
    for (int index; (index = findPlyProperty(properties, fmt::format("f_rest_{}", layout.rest.size()))) >= 0;)
        layout.rest.push_back(index);

    // The file holds K' = R / 3 coefficients per channel; the degree they reach fixes the cloud's
    // stride K, and coefficients beyond K are dropped.
    layout.restInFile = layout.rest.size() / 3;
    layout.shDegree = shDegreeFromRestCount(layout.restInFile);

    // what the declared count needs, then the body size, both before anything is allocated
    if (std::string reason = cloudDecodeLimitError(uint64_t(vertexCount), layout.shDegree, 0, decodeLimitBytes);
        !reason.empty())
        return failure(reason);
    // The cursor stands just past the newline of end_header, which is where the first record
    // begins.
    layout.headerBytes = size_t(cursor - data);
    layout.recordBytes = size_t(propertyCount) * sizeof(float);
    // The required groups need 14 distinct properties, so recordBytes is at least 56 and never
    // zero. With 560 body bytes and 56-byte records the quotient is 10, so 10 vertices pass and 11
    // fail. Bytes left over after the last record are accepted.
    if (uint64_t(vertexCount) > (fileBytes - layout.headerBytes) / layout.recordBytes) // divide: no overflow
        return failure("insufficient data");
    layout.vertexCount = static_cast<size_t>(vertexCount);
    return {};
}

ReadResult readPly(const uint8_t* data, size_t size, const ReadOptions& options)
{
    PlyRecordLayout layout;
    // The buffer is the whole file here, so its size serves as both the prefix length and the file
    // size. That makes the body check cover all the records decoded below.
    if (std::string message = readPlyLayout(data, size, size, layout, readDecodeLimit(options)); !message.empty())
        return ReadResult::fromError(std::move(message));
    SplatCloud cloud = makeSizedCloud(static_cast<int32_t>(layout.vertexCount), layout.shDegree, "ply");
    decodePlyRecords(layout, data + layout.headerBytes, 0, layout.vertexCount, cloud);
    return finishRead(std::move(cloud), options);
}

} // namespace

// The layout is filled step by step, so use it only when the returned message is empty.
std::string readPlyLayout(const uint8_t* data, size_t size, uint64_t fileBytes, PlyRecordLayout& layout,
                          uint64_t decodeLimitBytes)
{
    // the caller's prefix never reaches past the file
    return parseHeader(data, size, std::max<uint64_t>(fileBytes, size), decodeLimitBytes, layout);
}

void decodePlyRecords(const PlyRecordLayout& layout, const uint8_t* records, size_t first, size_t count,
                      SplatCloud& cloud)
{
    const size_t shRest = size_t(shRestCount(layout.shDegree));
    // The file's stride per channel can exceed the cloud's: with 10 coefficients in the file and 8
    // kept, green starts at rest[10], not rest[8].
    const size_t restInFile = layout.restInFile;
    forEachBlock(count, kParallelBlockSplats,
                 [&](size_t begin, size_t end)
                 {
                     // Blocks cover separate ranges of r and each r writes only its own splat's
                     // slots, so the blocks need no locking.
                     for (size_t r = begin; r < end; ++r)
                     {
                         // Records are addressed from the start of this piece, the cloud from the
                         // start of the file: with first = 1000, r = 5 reads the sixth record
                         // given and fills splat 1005.
                         const uint8_t* record = records + r * layout.recordBytes;
                         const auto value = [record](int index)
                         { return loadLittleEndian<float>(record + size_t(index) * sizeof(float)); };
                         const size_t i = first + r;
                         for (int a = 0; a < 3; ++a)
                         {
                             cloud.positions[i * 3 + a] = value(layout.position[a]);
                             cloud.scales[i * 3 + a] = value(layout.scale[a]);
                             cloud.colors[i * 3 + a] = value(layout.color[a]);
                         }
                         for (int a = 0; a < 4; ++a)
                             cloud.rotations[i * 4 + a] = value(layout.rotation[a]);
                         cloud.alphas[i] = value(layout.opacity);
                         // channel-major in the file, coefficient-major in the cloud
                         float* sh = cloud.sh.data() + i * shRest * 3;
                         // With 15 coefficients per channel, j = 2 and c = 1 take f_rest_17 (1 *
                         // 15 + 2) into sh[7] (2 * 3 + 1).
                         for (size_t j = 0; j < shRest; ++j)
                             for (size_t c = 0; c < 3; ++c)
                                 sh[j * 3 + c] = value(layout.rest[c * restInFile + j]);
                     }
                 });
}

int findPlyProperty(const std::unordered_map<std::string, int>& properties, std::string_view name)
{
    // The map is keyed by std::string and has no lookup by view, so a temporary string is built
    // for each search.
    auto it = properties.find(std::string(name));
    return it == properties.end() ? -1 : it->second;
}

ReadResult PlyReader::read(const uint8_t* data, size_t size, const ReadOptions& options) const
{
    // Building strings, the property map and the cloud can throw, so the whole read runs inside
    // the guard.
    return guardFormatCall<ReadResult>(kPlyReadFailure, [&] { return readPly(data, size, options); });
}

} // namespace tes
