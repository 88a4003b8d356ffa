#include "formats/spz/spz_load.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>
#include <zlib.h>
#include <zstd.h>

#include "formats/byte_io.h"
#include "formats/decode_budget.h"
#include "formats/parallel_blocks.h"
#include "formats/spz/spz_attributes.h"

namespace spz
{

namespace
{

constexpr size_t kLegacyHeaderBytes = 16;
constexpr size_t kHeaderBytes = 32; // version 4
constexpr size_t kTocEntryBytes = 16;
constexpr uint32_t kCoordinateSystemExtension = 0xADBE0003;
constexpr uint32_t kLargestFrameCode = 16;

// Extension records are a few bytes each; a gzip payload running further past its arrays is refused
// rather than inflated without end.
constexpr size_t kMaxTrailingBytes = size_t(1) << 20;
// Smallest step by which an inflate buffer grows, so a tiny file cannot ask for a large buffer.
constexpr size_t kMinInflateStep = size_t(64) << 10;

const char* const kArrayNames[kArrayCount] = {"positions", "alphas", "colors", "scales", "rotations", "sh"};

struct Failure
{
    std::string reason;
};

// Header fields common to both containers, checked the same way.
std::optional<Failure> checkCounts(uint32_t numPoints, int shDegree)
{
    if (numPoints == 0)
        return Failure{"the file holds no points"};
    if (numPoints > uint32_t(std::numeric_limits<int32_t>::max()))
        return Failure{fmt::format("point count {} exceeds {}", numPoints, std::numeric_limits<int32_t>::max())};
    if (shDegree > kMaxShDegree)
        return Failure{fmt::format("SH degree {} is above {}", shDegree, kMaxShDegree)};
    return std::nullopt;
}

// What `numPoints` at `shDegree` need: the packed arrays, the record, and the caller's converted copy
// of it; a failure when that exceeds the limit, or when the arrays' `arrayBytes` would inflate from
// `compressedBytes` beyond the ratio no .spz file reaches.
std::optional<Failure> checkBudget(uint32_t numPoints, int shDegree, uint64_t arrayBytes, uint64_t compressedBytes,
                                   const UnpackOptions& options)
{
    const int cloudDegree = std::min(shDegree, 3);
    const std::optional<uint64_t> recordBytes = tes::cloudDecodeBytes(numPoints, cloudDegree);
    const std::optional<uint64_t> extraBytes = recordBytes && *recordBytes <= UINT64_MAX - arrayBytes
                                                   ? std::optional<uint64_t>(*recordBytes + arrayBytes)
                                                   : std::nullopt;
    if (!extraBytes)
        return Failure{
            tes::decodeLimitError(fmt::format("{} points", numPoints), std::nullopt, options.decodeLimitBytes)};
    std::string reason = tes::cloudDecodeLimitError(numPoints, cloudDegree, *extraBytes, options.decodeLimitBytes);
    if (reason.empty())
        reason = tes::inflationError(fmt::format("the payload of {} points", numPoints), arrayBytes, compressedBytes,
                                     tes::kMaxInflationRatio, UINT64_MAX);
    if (!reason.empty())
        return Failure{std::move(reason)};
    return std::nullopt;
}

// The frame named by the extension records, Rub when none names one (code 0 also means Rub).
uint32_t storedFrame(std::span<const uint8_t> records)
{
    uint32_t frame = uint32_t(CoordinateSystem::Rub);
    tes::ByteCursor cursor(records.data(), records.size());
    uint32_t type = 0;
    uint32_t length = 0;
    while (cursor.read(type) && cursor.read(length))
    {
        std::span<const uint8_t> payload = cursor.take(length);
        if (payload.size() != length)
            break; // a length past the end stops parsing
        if (type == kCoordinateSystemExtension && length >= 4)
        {
            const uint32_t code = tes::loadLittleEndian<uint32_t>(payload.data());
            if (code <= kLargestFrameCode) // larger codes are invalid and the record is dropped
                frame = code == 0 ? uint32_t(CoordinateSystem::Rub) : code;
        }
    }
    return frame;
}

// The signs that take the stored frame to the requested one.
std::optional<Failure> signsFor(const UnpackOptions& options, bool hasExtensions, std::span<const uint8_t> records,
                                AxisSigns& signs)
{
    if (options.to == CoordinateSystem::Unspecified)
        return std::nullopt;
    const uint32_t frame = hasExtensions ? storedFrame(records) : uint32_t(CoordinateSystem::Rub);
    if (frame > uint32_t(CoordinateSystem::Ruf))
        return Failure{
            fmt::format("stored frame code {} is a rotated frame, which needs SH rotations to convert", frame)};
    signs = axisSigns(CoordinateSystem(frame), options.to);
    return std::nullopt;
}

// ---- gzip container ----

// Inflates one gzip member step by step into caller-owned buffers.
class GzipStream
{
public:
    explicit GzipStream(std::span<const uint8_t> input)
    {
        stream.next_in = const_cast<Bytef*>(input.data()); // zlib's interface is not const; it only reads
        stream.avail_in = uInt(input.size());
        initialised = inflateInit2(&stream, 16 + MAX_WBITS) == Z_OK; // 16: gzip wrapper only
        if (!initialised)
            failure = "zlib initialisation fails";
    }
    ~GzipStream()
    {
        if (initialised)
            inflateEnd(&stream);
    }
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;

    // Appends up to `count` bytes to `out`, growing it by steps that follow the output actually produced.
    // Stops early at the end of the member or on an error (see ended() and failure).
    void read(std::vector<uint8_t>& out, size_t count)
    {
        size_t produced = 0;
        while (produced < count && !finished && failure.empty())
        {
            const size_t at = out.size();
            const size_t step = std::min({count - produced, std::max(kMinInflateStep, at), size_t(1) << 30});
            out.resize(at + step);
            stream.next_out = out.data() + at;
            stream.avail_out = uInt(step);
            const int status = inflate(&stream, Z_NO_FLUSH);
            const size_t got = step - stream.avail_out;
            out.resize(at + got);
            produced += got;
            if (status == Z_STREAM_END)
                finished = true;
            else if (status == Z_BUF_ERROR || (status == Z_OK && got == 0 && stream.avail_in == 0))
            {
                failure = "gzip stream ends early";
                inputRanOut = true;
            }
            else if (status != Z_OK)
                failure = fmt::format("gzip stream is corrupt ({})", stream.msg ? stream.msg : zError(status));
        }
    }

    bool ended() const { return finished; }
    std::string failure;
    bool inputRanOut = false; // the failure is only that the input ended: more of it may go on

private:
    z_stream stream{};
    bool initialised = false;
    bool finished = false;
};

// What the 16-byte header of a gzip payload says, checked against a file of `fileBytes` bytes.
struct GzipHeader
{
    PayloadInfo info;
    uint8_t flags = 0;
    std::array<uint64_t, kArrayCount> sizes{};
    uint64_t arrayBytes = 0;
};

// Checks the header bytes inflated from the payload's start (fewer than 16 when the stream ended
// inside them, `streamFailure` then saying why).
std::optional<Failure> parseGzipHeader(std::span<const uint8_t> header, const std::string& streamFailure,
                                       uint64_t fileBytes, const UnpackOptions& options, GzipHeader& parsed)
{
    if (header.size() < kLegacyHeaderBytes)
        return Failure{streamFailure.empty() ? "the gzip payload ends inside the 16-byte header" : streamFailure};
    PayloadInfo& info = parsed.info;
    if (tes::loadLittleEndian<uint32_t>(header.data()) != kMagic)
        return Failure{"the gzip payload does not start with NGSP"};
    info.version = tes::loadLittleEndian<uint32_t>(header.data() + 4);
    if (info.version < 1 || info.version > 4)
        return Failure{fmt::format("version {} of a gzip payload is outside 1..4", info.version)};
    const uint32_t numPoints = tes::loadLittleEndian<uint32_t>(header.data() + 8);
    info.shDegree = header[12];
    info.fractionalBits = header[13];
    parsed.flags = header[14];
    info.antialiased = parsed.flags & 1;
    if (std::optional<Failure> failure = checkCounts(numPoints, info.shDegree))
        return failure;
    info.numPoints = int32_t(numPoints);

    parsed.sizes = packedArrayBytes(numPoints, info.shDegree, info.version);
    parsed.arrayBytes = 0;
    for (uint64_t s : parsed.sizes)
        parsed.arrayBytes += s;
    // refused before inflating when the count needs more than the limit or than the file can inflate to
    return checkBudget(numPoints, info.shDegree, parsed.arrayBytes, fileBytes, options);
}

std::optional<Failure> loadGzip(std::span<const uint8_t> file, const UnpackOptions& options, UnpackedCloud& cloud)
{
    GzipStream gzip(file);
    std::vector<uint8_t> header;
    gzip.read(header, kLegacyHeaderBytes);
    GzipHeader parsed;
    if (std::optional<Failure> failure = parseGzipHeader(header, gzip.failure, file.size(), options, parsed))
        return failure;
    const PayloadInfo& info = parsed.info;
    const uint32_t numPoints = uint32_t(info.numPoints);
    const uint8_t flags = parsed.flags;
    const std::array<uint64_t, kArrayCount>& sizes = parsed.sizes;
    const uint64_t arrayBytes = parsed.arrayBytes;

    // Inflate only the bytes the arrays need; the buffer grows with what actually comes out, so a
    // header claiming billions of points in a small file costs no more than the file inflates to.
    std::vector<uint8_t> payload;
    payload.reserve(size_t(std::min<uint64_t>(arrayBytes, uint64_t(file.size()) * 8 + kMinInflateStep)));
    gzip.read(payload, size_t(arrayBytes));
    if (payload.size() < arrayBytes)
    {
        if (!gzip.failure.empty())
            return Failure{gzip.failure};
        return Failure{fmt::format("the gzip payload holds {} array bytes, {} points need {}", payload.size(),
                                   numPoints, arrayBytes)};
    }

    // Whatever follows the arrays (extension records) must end the member within the allowance (a
    // few bytes each; 1 MiB stays far below the ratio bound for any file that passed it); reading
    // to the end also has zlib check the member's CRC and length.
    // The allowance also stays within the inflation bound, so a tiny file stops inflating there.
    const uint64_t ceilingBytes = tes::inflationCeilingBytes(file.size(), tes::kMaxInflationRatio, UINT64_MAX);
    const size_t allowance = size_t(std::min<uint64_t>(kMaxTrailingBytes, ceilingBytes - arrayBytes)); // checked
    std::vector<uint8_t> trailing;
    gzip.read(trailing, allowance + 1);
    if (!gzip.failure.empty())
        return Failure{gzip.failure};
    if (!gzip.ended() || trailing.size() > allowance)
    {
        if (allowance < kMaxTrailingBytes)
            return Failure{tes::inflationError(fmt::format("the payload of {} points", numPoints),
                                               arrayBytes + trailing.size(), file.size(), tes::kMaxInflationRatio,
                                               UINT64_MAX)};
        return Failure{fmt::format("the gzip payload runs more than {} bytes past its arrays", kMaxTrailingBytes)};
    }

    AxisSigns signs;
    if (std::optional<Failure> failure = signsFor(options, flags & 2, trailing, signs))
        return failure;

    std::array<std::span<const uint8_t>, kArrayCount> arrays;
    size_t offset = 0;
    for (size_t a = 0; a < kArrayCount; ++a)
    {
        arrays[a] = std::span<const uint8_t>(payload.data() + offset, size_t(sizes[a]));
        offset += size_t(sizes[a]);
    }
    cloud = unpackArrays(arrays, info, signs);
    return std::nullopt;
}

// ---- version-4 container ----

struct DctxDeleter
{
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// Checks that a stream is one complete zstd frame whose declared content (when declared) is exactly
// `expectedBytes`; this walks only the frame and block headers and allocates nothing.
std::optional<Failure> checkFrame(std::span<const uint8_t> stream, uint64_t expectedBytes, const char* name)
{
    const unsigned long long contentBytes = ZSTD_getFrameContentSize(stream.data(), stream.size());
    if (contentBytes == ZSTD_CONTENTSIZE_ERROR)
        return Failure{fmt::format("the {} stream is not a zstd frame", name)};
    if (contentBytes != ZSTD_CONTENTSIZE_UNKNOWN && contentBytes != expectedBytes)
        return Failure{
            fmt::format("the {} stream's frame holds {} bytes, the table says {}", name, contentBytes, expectedBytes)};
    const size_t frameBytes = ZSTD_findFrameCompressedSize(stream.data(), stream.size());
    if (ZSTD_isError(frameBytes) || frameBytes != stream.size())
        return Failure{fmt::format("the {} stream is not one complete zstd frame of {} bytes", name, stream.size())};
    return std::nullopt;
}

// Decompresses a checked stream into exactly `expectedBytes`; `out` holds that many bytes. Only a
// success fills all of `out`.
std::optional<Failure> decompressStream(ZSTD_DCtx* context, std::span<const uint8_t> stream, uint64_t expectedBytes,
                                        const char* name, std::span<uint8_t> out)
{
    const size_t written = ZSTD_decompressDCtx(context, out.data(), out.size(), stream.data(), stream.size());
    if (ZSTD_isError(written))
        return Failure{fmt::format("the {} stream does not decompress ({})", name, ZSTD_getErrorName(written))};
    if (written != expectedBytes)
        return Failure{
            fmt::format("the {} stream decompresses to {} bytes, expected {}", name, written, expectedBytes)};
    return std::nullopt;
}

// What a version-4 header and its table of contents say. `streamOffsets` and `streamBytes` are read
// only when the table lies within the bytes given (`tableRead`).
struct ZstdHeader
{
    PayloadInfo info;
    uint8_t flags = 0;
    uint64_t tocOffset = 0;
    uint32_t streamCount = 0;
    std::array<uint64_t, kArrayCount> sizes{};
    uint64_t arrayBytes = 0;
    bool tableRead = false;
    std::array<uint64_t, kArrayCount> streamOffsets{};
    std::array<uint64_t, kArrayCount> streamBytes{};
    AxisSigns signs; // set with the table
};

// Checks the header and, when the first `available` bytes hold it, the table of contents of a file of
// `fileBytes` bytes. Nothing past the table is looked at.
std::optional<Failure> parseZstdHeader(const uint8_t* header, size_t available, uint64_t fileBytes,
                                       const UnpackOptions& options, ZstdHeader& parsed)
{
    if (fileBytes < kHeaderBytes)
        return Failure{fmt::format("the file of {} bytes is shorter than the 32-byte header", fileBytes)};

    PayloadInfo& info = parsed.info;
    info.version = tes::loadLittleEndian<uint32_t>(header + 4);
    if (info.version != 4)
        return Failure{fmt::format("version {} in an NGSP header, expected 4", info.version)};
    const uint32_t numPoints = tes::loadLittleEndian<uint32_t>(header + 8);
    info.shDegree = header[12];
    info.fractionalBits = header[13];
    parsed.flags = header[14];
    parsed.streamCount = header[15];
    parsed.tocOffset = tes::loadLittleEndian<uint32_t>(header + 16);
    info.antialiased = parsed.flags & 1;
    if (std::optional<Failure> failure = checkCounts(numPoints, info.shDegree))
        return failure;
    // Positions (9 bytes a point) compressed more than 1024 times over are implausible; the bound ties
    // every later allocation to the file's size.
    if (numPoints > fileBytes * 1024 / 9)
        return Failure{fmt::format("point count {} is implausible for a file of {} bytes", numPoints, fileBytes)};
    info.numPoints = int32_t(numPoints);

    // table of contents: one entry per non-empty array, in array order
    parsed.sizes = packedArrayBytes(numPoints, info.shDegree, 4);
    parsed.arrayBytes = 0;
    for (uint64_t s : parsed.sizes)
        parsed.arrayBytes += s;
    if (std::optional<Failure> failure = checkBudget(numPoints, info.shDegree, parsed.arrayBytes, fileBytes, options))
        return failure;
    const uint32_t expectedStreams = parsed.sizes[kSh] > 0 ? 6 : 5;
    const uint32_t streamCount = parsed.streamCount;
    const uint64_t tocOffset = parsed.tocOffset;
    if (streamCount != expectedStreams)
        return Failure{fmt::format("the header lists {} streams, degree {} needs {}", streamCount, info.shDegree,
                                   expectedStreams)};
    if (tocOffset < kHeaderBytes || tocOffset + streamCount * kTocEntryBytes > fileBytes)
        return Failure{
            fmt::format("the table of contents at {} lies outside the file of {} bytes", tocOffset, fileBytes)};
    if (tocOffset + streamCount * kTocEntryBytes > available)
        return std::nullopt;

    uint64_t streamOffset = tocOffset + streamCount * kTocEntryBytes;
    for (size_t a = 0; a < expectedStreams; ++a)
    {
        const uint8_t* entry = header + tocOffset + a * kTocEntryBytes;
        const uint64_t compressedBytes = tes::loadLittleEndian<uint64_t>(entry);
        const uint64_t uncompressedBytes = tes::loadLittleEndian<uint64_t>(entry + 8);
        if (uncompressedBytes != parsed.sizes[a])
            return Failure{fmt::format("the {} stream holds {} bytes, {} points need {}", kArrayNames[a],
                                       uncompressedBytes, numPoints, parsed.sizes[a])};
        if (compressedBytes > fileBytes - streamOffset)
            return Failure{fmt::format("the {} stream of {} bytes at {} runs past the end of the file of {} bytes",
                                       kArrayNames[a], compressedBytes, streamOffset, fileBytes)};
        parsed.streamOffsets[a] = streamOffset;
        parsed.streamBytes[a] = compressedBytes;
        streamOffset += compressedBytes;
    }
    if (streamOffset != fileBytes)
        return Failure{fmt::format("the streams end at {}, the file at {}", streamOffset, fileBytes)};
    parsed.tableRead = true;

    // the frame conversion, when asked for, reads the extension records between header and table
    const bool hasExtensions = (parsed.flags & 2) && tocOffset > kHeaderBytes;
    const std::span<const uint8_t> zone(header + kHeaderBytes, size_t(tocOffset - kHeaderBytes));
    return signsFor(options, hasExtensions, zone, parsed.signs);
}

std::optional<Failure> loadZstd(std::span<const uint8_t> file, const UnpackOptions& options, UnpackedCloud& cloud)
{
    ZstdHeader parsed;
    if (std::optional<Failure> failure = parseZstdHeader(file.data(), file.size(), file.size(), options, parsed))
        return failure;
    const PayloadInfo& info = parsed.info;
    const uint32_t expectedStreams = parsed.streamCount;
    const std::array<uint64_t, kArrayCount>& sizes = parsed.sizes;
    std::array<std::span<const uint8_t>, kArrayCount> streams;
    for (size_t a = 0; a < expectedStreams; ++a)
        streams[a] = file.subspan(size_t(parsed.streamOffsets[a]), size_t(parsed.streamBytes[a]));

    // every frame is checked before any array is allocated
    for (size_t a = 0; a < expectedStreams; ++a)
        if (std::optional<Failure> failure = checkFrame(streams[a], sizes[a], kArrayNames[a]))
            return failure;

    // the streams decompress at the same time, one context each (a small file's on this thread)
    // Left uninitialised: zstd writes every byte, and the first touch of each page then happens on the
    // thread that decompresses into it rather than in a serial zero fill.
    std::array<std::unique_ptr<uint8_t[]>, kArrayCount> arrays;
    std::array<std::span<const uint8_t>, kArrayCount> views;
    std::array<std::optional<Failure>, kArrayCount> failures;
    for (size_t a = 0; a < expectedStreams; ++a) // before the loop: allocating may throw
        arrays[a] = std::make_unique_for_overwrite<uint8_t[]>(size_t(sizes[a]));
#pragma omp parallel for schedule(dynamic, 1) if (parsed.arrayBytes >= tes::kParallelStreamsBytes)
    for (int64_t s = 0; s < static_cast<int64_t>(expectedStreams); ++s)
    {
        const size_t a = static_cast<size_t>(s);
        std::unique_ptr<ZSTD_DCtx, DctxDeleter> context(ZSTD_createDCtx());
        if (!context)
            failures[a] = Failure{"zstd context creation fails"};
        else
            failures[a] = decompressStream(context.get(), streams[a], sizes[a], kArrayNames[a],
                                           std::span<uint8_t>(arrays[a].get(), size_t(sizes[a])));
    }
    for (size_t a = 0; a < expectedStreams; ++a)
    {
        if (failures[a])
            return failures[a];
        views[a] = std::span<const uint8_t>(arrays[a].get(), size_t(sizes[a]));
    }
    cloud = unpackArrays(views, info, parsed.signs);
    return std::nullopt;
}

} // namespace

UnpackedCloud loadSpz(const uint8_t* data, int32_t size, const UnpackOptions& options, std::string* error)
{
    UnpackedCloud cloud;
    std::optional<Failure> failure;
    if (!data || size <= 0)
        failure = Failure{"empty input"};
    else if (options.to > CoordinateSystem::Ruf)
        failure = Failure{fmt::format("target frame code {} is not one of 0..8", int(options.to))};
    else
    {
        const std::span<const uint8_t> file(data, size_t(size));
        if (file.size() >= 2 && file[0] == 0x1F && file[1] == 0x8B)
            failure = loadGzip(file, options, cloud);
        else if (file.size() >= 4 && tes::loadLittleEndian<uint32_t>(file.data()) == kMagic)
            failure = loadZstd(file, options, cloud);
        else
            failure = Failure{"no gzip or NGSP signature"};
    }
    if (failure)
    {
        if (error)
            *error = std::move(failure->reason);
        return UnpackedCloud();
    }
    return cloud;
}

std::string checkSpzHeader(std::span<const uint8_t> prefix, uint64_t fileBytes, const UnpackOptions& options)
{
    if (fileBytes == 0)
        return "empty input";
    if (options.to > CoordinateSystem::Ruf)
        return fmt::format("target frame code {} is not one of 0..8", int(options.to));
    const bool whole = prefix.size() >= fileBytes;
    std::optional<Failure> failure;
    if (prefix.size() >= 2 && prefix[0] == 0x1F && prefix[1] == 0x8B)
    {
        GzipStream gzip(prefix);
        std::vector<uint8_t> header;
        gzip.read(header, kLegacyHeaderBytes);
        // a stream the prefix cuts may go on; one that is already broken (a wrong method or flags in
        // the gzip header, corrupt deflate data) or ended fails the same way with the whole file
        if (header.size() < kLegacyHeaderBytes && !whole && gzip.inputRanOut)
            return {};
        GzipHeader parsed;
        failure = parseGzipHeader(header, gzip.failure, fileBytes, options, parsed);
    }
    else if (prefix.size() >= 4 && tes::loadLittleEndian<uint32_t>(prefix.data()) == kMagic)
    {
        if (prefix.size() < kHeaderBytes && !whole)
            return {};
        ZstdHeader parsed;
        failure = parseZstdHeader(prefix.data(), prefix.size(), fileBytes, options, parsed);
    }
    else if (prefix.size() >= 4 || whole)
        failure = Failure{"no gzip or NGSP signature"};
    return failure ? std::move(failure->reason) : std::string();
}

std::optional<uint32_t> declaredPointCount(std::span<const uint8_t> prefix)
{
    // both containers put the count at byte 8 of the same header, the gzip one inside its stream
    std::vector<uint8_t> header;
    if (prefix.size() >= 2 && prefix[0] == 0x1F && prefix[1] == 0x8B)
    {
        GzipStream gzip(prefix);
        gzip.read(header, kLegacyHeaderBytes);
    }
    else
        header.assign(prefix.begin(), prefix.begin() + std::ptrdiff_t(std::min(prefix.size(), kLegacyHeaderBytes)));
    if (header.size() < kLegacyHeaderBytes || tes::loadLittleEndian<uint32_t>(header.data()) != kMagic)
        return std::nullopt;
    return tes::loadLittleEndian<uint32_t>(header.data() + 8);
}

} // namespace spz
