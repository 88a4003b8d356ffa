#include "formats/ply_compressed_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "formats/byte_io.h"
#include "formats/decode_budget.h"
#include "formats/format_guard.h"
#include "formats/parallel_blocks.h"
#include "formats/ply_compressed_layout.h"
#include "formats/ply_header.h"

namespace tes
{

namespace
{

constexpr std::string_view kFailurePrefix = "compressed ply read failed";
constexpr std::string_view kNoEndHeader = "header has no end_header line";

ReadResult fail(std::string_view reason)
{
    return ReadResult::fromError(fmt::format("{}: {}", kFailurePrefix, reason));
}

struct HeaderProperty
{
    std::string_view type;
    std::string_view name;
};

struct HeaderElement
{
    std::string_view name;
    int64_t count = 0;
    std::vector<HeaderProperty> properties;
};

// The header's elements in file order, and the byte offset where the body starts.
struct CompressedHeader
{
    std::vector<HeaderElement> elements;
    size_t bodyOffset = 0;
};

// Splits "<first> <rest>" at the first blank; false when there is none.
bool splitAtBlank(std::string_view text, std::string_view& first, std::string_view& rest)
{
    const size_t blank = text.find(' ');
    if (blank == std::string_view::npos)
        return false;
    first = text.substr(0, blank);
    rest = text.substr(blank + 1);
    return true;
}

bool parseElementCount(std::string_view text, int64_t& count)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, count);
    return ec == std::errc() && ptr == end;
}

// Reads the header lines up to "end_header"; returns "" or the reason it cannot be read.
std::string parseHeader(const uint8_t* data, size_t size, CompressedHeader& header)
{
    // the header is looked for in the first kMaxPlyHeaderBytes only
    const uint8_t* cursor = data;
    size_t remaining = plyHeaderSearchBytes(data, size);
    std::string_view line;
    if (!readTrimmedPlyHeaderLine(cursor, remaining, line) || line != "ply")
        return "not a ply file";
    if (!readTrimmedPlyHeaderLine(cursor, remaining, line) || line != "format binary_little_endian 1.0")
        return "unsupported format";

    while (readTrimmedPlyHeaderLine(cursor, remaining, line))
    {
        if (line == "end_header")
        {
            header.bodyOffset = size_t(cursor - data);
            return {};
        }
        std::string_view first;
        std::string_view rest;
        if (line.starts_with("element "))
        {
            HeaderElement element;
            if (!splitAtBlank(line.substr(8), element.name, rest) || !parseElementCount(rest, element.count))
                return "invalid element line";
            header.elements.push_back(std::move(element));
        }
        else if (line.starts_with("property "))
        {
            if (header.elements.empty())
                return "property line before any element";
            if (!splitAtBlank(line.substr(9), first, rest))
                return "invalid property line";
            header.elements.back().properties.push_back({first, rest});
        }
        // other lines (obj_info and the like) carry nothing the layout needs
    }
    if (size > kMaxPlyHeaderBytes)
        return fmt::format("header runs past {} without end_header", formatByteSize(kMaxPlyHeaderBytes));
    return std::string(kNoEndHeader);
}

// "" when the element has exactly `names` of `type`, in that order.
std::string checkProperties(const HeaderElement& element, std::span<const std::string_view> names,
                            std::string_view type)
{
    if (element.properties.size() != names.size())
        return fmt::format("{} has {} properties, expect {}", element.name, element.properties.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i)
    {
        const HeaderProperty& property = element.properties[i];
        if (property.type != type || property.name != names[i])
            return fmt::format("{} property {} is \"{} {}\", expect \"{} {}\"", element.name, i, property.type,
                               property.name, type, names[i]);
    }
    return {};
}

std::string checkShProperties(const HeaderElement& sh)
{
    const size_t count = sh.properties.size();
    if (count != 9 && count != 24 && count != 45)
        return fmt::format("sh has {} properties, expect 9, 24 or 45", count);
    for (size_t i = 0; i < count; ++i)
    {
        const HeaderProperty& property = sh.properties[i];
        const std::string expected = fmt::format("f_rest_{}", i);
        if (property.type != "uchar" || property.name != expected)
            return fmt::format("sh property {} is \"{} {}\", expect \"uchar {}\"", i, property.type, property.name,
                               expected);
    }
    return {};
}

// "" when the elements are chunk, vertex and optionally sh, in that order, with the decoded properties.
std::string checkLayout(const std::vector<HeaderElement>& elements)
{
    const bool namesMatch = (elements.size() == 2 || elements.size() == 3) && elements[0].name == "chunk" &&
                            elements[1].name == "vertex" && (elements.size() == 2 || elements[2].name == "sh");
    if (!namesMatch)
    {
        std::string order;
        for (const HeaderElement& element : elements)
            order += fmt::format("{}{}", order.empty() ? "" : " ", element.name);
        return fmt::format("element order is \"{}\", expect \"chunk vertex\" or \"chunk vertex sh\"", order);
    }
    if (std::string message = checkProperties(elements[0], kCompressedChunkProperties, "float"); !message.empty())
        return message;
    if (std::string message = checkProperties(elements[1], kCompressedVertexProperties, "uint"); !message.empty())
        return message;
    if (elements.size() == 3)
        return checkShProperties(elements[2]);
    return {};
}

float lerp(float lo, float hi, float t)
{
    return (1.0f - t) * lo + t * hi;
}

// The 18 floats of one chunk record: position, log-scale and display-colour ranges.
struct ChunkRanges
{
    float minPosition[3];
    float maxPosition[3];
    float minScale[3];
    float maxScale[3];
    float minColor[3];
    float maxColor[3];
};

ChunkRanges loadChunk(const uint8_t* record)
{
    float values[18];
    for (size_t k = 0; k < 18; ++k)
        values[k] = loadLittleEndian<float>(record + k * sizeof(float));
    ChunkRanges chunk;
    for (size_t a = 0; a < 3; ++a)
    {
        chunk.minPosition[a] = values[a];
        chunk.maxPosition[a] = values[3 + a];
        chunk.minScale[a] = values[6 + a];
        chunk.maxScale[a] = values[9 + a];
        chunk.minColor[a] = values[12 + a];
        chunk.maxColor[a] = values[15 + a];
    }
    return chunk;
}

// Every decoded quantity depends on one bit field alone, so it is computed once per field value,
// with the same single-precision arithmetic a per-splat computation would use.
struct DecodeTables
{
    std::array<float, 2048> fraction11; // f / 2047
    std::array<float, 1024> fraction10; // f / 1023
    std::array<float, 1024> rotation10; // (f / 1023 - 0.5) * sqrt(2)
    std::array<float, 256> fraction8;   // b / 255
    std::array<float, 256> alpha8;      // logit of b / 255 limited to [0.001, 0.999]
    std::array<float, 256> sh8;         // bin centre of b over [-4, 4), the end bytes at the ends
};

void fillDecodeTables(DecodeTables& tables)
{
    constexpr float kSqrt2 = 1.41421356f;
    for (size_t f = 0; f < 2048; ++f)
        tables.fraction11[f] = float(f) / 2047.0f;
    for (size_t f = 0; f < 1024; ++f)
    {
        tables.fraction10[f] = float(f) / 1023.0f;
        tables.rotation10[f] = (float(f) / 1023.0f - 0.5f) * kSqrt2;
    }
    for (size_t b = 0; b < 256; ++b)
    {
        tables.fraction8[b] = float(b) / 255.0f;
        // the limits keep the logit finite for bytes 0 and 255
        const float opacity = std::clamp(float(b) / 255.0f, 0.001f, 0.999f);
        tables.alpha8[b] = -std::log(1.0f / opacity - 1.0f);
        const float t = b == 0 ? 0.0f : b == 255 ? 1.0f : (float(b) + 0.5f) / 256.0f;
        tables.sh8[b] = (t - 0.5f) * 8.0f;
    }
}

// Three fields of 11, 10 and 11 bits (x high, z low) as fractions of their ranges.
void unpack111011(const DecodeTables& tables, uint32_t word, float (&t)[3])
{
    t[0] = tables.fraction11[word >> 21];
    t[1] = tables.fraction10[(word >> 11) & 0x3FFu];
    t[2] = tables.fraction11[word & 0x7FFu];
}

// Writes w, x, y, z: three stored components in that order around the largest, rebuilt from unit length.
void unpackRotation(const DecodeTables& tables, uint32_t word, float* rotation)
{
    const float stored[3] = {tables.rotation10[(word >> 20) & 0x3FFu], tables.rotation10[(word >> 10) & 0x3FFu],
                             tables.rotation10[word & 0x3FFu]};
    const float largest =
        std::sqrt(std::max(0.0f, 1.0f - (stored[0] * stored[0] + stored[1] * stored[1] + stored[2] * stored[2])));
    const uint32_t largestIndex = word >> 30;
    for (uint32_t k = 0, next = 0; k < 4; ++k)
        rotation[k] = k == largestIndex ? largest : stored[next++];
}

void decodeSplat(const DecodeTables& tables, const ChunkRanges& chunk, const uint8_t* record, size_t i,
                 SplatCloud& cloud)
{
    const uint32_t position = loadLittleEndian<uint32_t>(record);
    const uint32_t rotation = loadLittleEndian<uint32_t>(record + 4);
    const uint32_t scale = loadLittleEndian<uint32_t>(record + 8);
    const uint32_t color = loadLittleEndian<uint32_t>(record + 12);

    float t[3];
    unpack111011(tables, position, t);
    for (size_t a = 0; a < 3; ++a)
        cloud.positions[i * 3 + a] = lerp(chunk.minPosition[a], chunk.maxPosition[a], t[a]);
    unpack111011(tables, scale, t);
    for (size_t a = 0; a < 3; ++a)
        cloud.scales[i * 3 + a] = lerp(chunk.minScale[a], chunk.maxScale[a], t[a]);
    for (size_t a = 0; a < 3; ++a)
    {
        const float fraction = tables.fraction8[(color >> (24 - 8 * a)) & 0xFFu];
        cloud.colors[i * 3 + a] = (lerp(chunk.minColor[a], chunk.maxColor[a], fraction) - 0.5f) / kShC0;
    }
    cloud.alphas[i] = tables.alpha8[color & 0xFFu];
    unpackRotation(tables, rotation, cloud.rotations.data() + i * 4);
}

// Where the body's three parts lie, as the header says.
struct CompressedLayout
{
    CompressedHeader header;
    uint64_t vertexCount = 0;
    uint64_t chunkCount = 0;
    uint64_t shBytesPerSplat = 0;
};

// The header at the start of the first `available` bytes of a file of `fileBytes` bytes, its counts
// against the decode limit and the body against the file's size; "" or the reason. A header that
// runs past `available` gives kNoEndHeader.
std::string readLayout(const uint8_t* data, size_t available, uint64_t fileBytes, uint64_t limitBytes,
                       CompressedLayout& layout)
{
    if (fileBytes == 0)
        return "empty input";

    // header: the exact layout, then counts
    CompressedHeader& header = layout.header;
    if (std::string reason = parseHeader(data, available, header); !reason.empty())
        return reason;
    if (std::string reason = checkLayout(header.elements); !reason.empty())
        return reason;
    const int64_t vertexCount = header.elements[1].count;
    if (vertexCount <= 0 || vertexCount > std::numeric_limits<int32_t>::max())
        return "invalid vertex count";
    const uint64_t n = uint64_t(vertexCount);
    layout.vertexCount = n;
    layout.chunkCount = compressedPlyChunkCount(n);
    if (header.elements[0].count != int64_t(layout.chunkCount))
        return "chunk count mismatch";
    layout.shBytesPerSplat = header.elements.size() == 3 ? header.elements[2].properties.size() : 0;
    if (header.elements.size() == 3 && header.elements[2].count != vertexCount)
        return fmt::format("sh has {} rows, expect {}", header.elements[2].count, vertexCount);

    // what the declared count needs, then the body sizes, before anything is allocated (each product
    // stays below 2^38)
    if (std::string reason = cloudDecodeLimitError(n, shDegreeFromRestCount(layout.shBytesPerSplat), 0, limitBytes);
        !reason.empty())
        return reason;
    uint64_t bodyBytes = fileBytes - header.bodyOffset;
    const uint64_t parts[] = {layout.chunkCount * kCompressedChunkRecordBytes, n * kCompressedVertexRecordBytes,
                              n * layout.shBytesPerSplat};
    const char* const shortOf[] = {"insufficient data for chunks", "insufficient data for vertices",
                                   "insufficient data for SH"};
    for (size_t p = 0; p < 3; ++p)
    {
        if (parts[p] > bodyBytes)
            return shortOf[p];
        bodyBytes -= parts[p];
    }
    return {};
}

ReadResult readCompressedPly(const uint8_t* data, size_t size, const ReadOptions& options)
{
    CompressedLayout layout;
    if (std::string reason = readLayout(data, size, data ? size : 0, readDecodeLimit(options), layout); !reason.empty())
        return fail(reason);
    const int64_t vertexCount = int64_t(layout.vertexCount);
    const uint64_t n = layout.vertexCount;
    const uint64_t chunkCount = layout.chunkCount;
    const uint64_t shBytesPerSplat = layout.shBytesPerSplat;
    // cannot fail: the sizes are checked above
    ByteCursor body(data + layout.header.bodyOffset, size - layout.header.bodyOffset);
    const std::span<const uint8_t> chunkData = body.take(chunkCount * kCompressedChunkRecordBytes);
    const std::span<const uint8_t> vertexData = body.take(n * kCompressedVertexRecordBytes);
    const std::span<const uint8_t> shData = body.take(n * shBytesPerSplat);

    const int shDegree = shDegreeFromRestCount(shBytesPerSplat);
    const size_t shRest = size_t(shRestCount(shDegree));

    SplatCloud cloud = makeSizedCloud(static_cast<int32_t>(vertexCount), shDegree, "compressed.ply");

    const auto tables = std::make_unique<DecodeTables>();
    fillDecodeTables(*tables);

    // vertices, chunk by chunk
    constexpr size_t kChunksPerBlock = kParallelBlockSplats / kCompressedChunkSplats;
    forEachBlock(chunkCount, kChunksPerBlock,
                 [&](size_t firstChunk, size_t lastChunk)
                 {
                     for (size_t c = firstChunk; c < lastChunk; ++c)
                     {
                         const ChunkRanges chunk = loadChunk(chunkData.data() + c * kCompressedChunkRecordBytes);
                         const size_t last = std::min<size_t>(n, (c + 1) * kCompressedChunkSplats);
                         for (size_t i = c * kCompressedChunkSplats; i < last; ++i)
                             decodeSplat(*tables, chunk, vertexData.data() + i * kCompressedVertexRecordBytes, i,
                                         cloud);
                     }
                 });

    // SH: channel-major bytes in the file, coefficient-major floats in the cloud
    if (shRest > 0)
    {
        const std::array<float, 256>& table = tables->sh8;
        forEachBlock(n, kParallelBlockSplats,
                     [&](size_t first, size_t last)
                     {
                         for (size_t i = first; i < last; ++i)
                         {
                             const uint8_t* bytes = shData.data() + i * shBytesPerSplat;
                             float* out = cloud.sh.data() + i * shRest * 3;
                             for (size_t j = 0; j < shRest; ++j)
                                 for (size_t c = 0; c < 3; ++c)
                                     out[j * 3 + c] = table[bytes[c * shRest + j]];
                         }
                     });
    }

    return finishRead(std::move(cloud), options);
}

} // namespace

std::string checkCompressedPlyHeader(std::span<const uint8_t> prefix, uint64_t fileBytes, const ReadOptions& options)
{
    // whole lines only: a line the prefix cuts would read as another. A prefix longer than the longest
    // header holds every line the reader looks at, and decides as the whole file does.
    const bool whole = prefix.size() >= fileBytes;
    const bool decisive = whole || prefix.size() > kMaxPlyHeaderBytes;
    const size_t lines = decisive ? prefix.size() : wholeLinesBytes(prefix.data(), prefix.size());
    if (!decisive)
    {
        // the first two lines, once the prefix holds them, decide; a first line it cuts may already not
        // be "ply"
        const uint8_t* cursor = prefix.data();
        size_t remaining = lines;
        std::string_view line;
        if (!readTrimmedPlyHeaderLine(cursor, remaining, line))
            return cutLineMayReadPly(prefix.data() + lines, prefix.size() - lines)
                       ? std::string()
                       : fmt::format("{}: not a ply file", kFailurePrefix);
        // blank and comment lines may stand between the two
        if (line == "ply" && !readTrimmedPlyHeaderLine(cursor, remaining, line))
            return {}; // the format line is still to come
    }
    CompressedLayout layout;
    const std::string reason = readLayout(prefix.data(), lines, fileBytes, readDecodeLimit(options), layout);
    if (reason.empty() || (reason == kNoEndHeader && !whole))
        return {};
    return fmt::format("{}: {}", kFailurePrefix, reason);
}

int shDegreeFromRestCount(size_t propertyCount)
{
    switch (propertyCount)
    {
    case 9:
        return 1;
    case 24:
        return 2;
    case 45:
        return 3;
    default:
        return 0;
    }
}

ReadResult PlyCompressedReader::read(const uint8_t* data, size_t size, const ReadOptions& options) const
{
    return guardFormatCall<ReadResult>(kFailurePrefix, [&] { return readCompressedPly(data, size, options); });
}

} // namespace tes
