#include "formats/zip_archive.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include <fmt/format.h>
#include <zlib.h>

#include "formats/byte_io.h"
#include "formats/decode_budget.h"

namespace tes
{

namespace
{

constexpr uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr uint32_t kEndRecordSignature = 0x06054B50;
constexpr uint16_t kVersion = 20; // 2.0: stored and deflated entries, no ZIP64
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflate = 8;

uint32_t crcOf(std::span<const uint8_t> data)
{
    // zlib's crc32 takes a 32-bit length, so long inputs go in slices.
    uLong crc = crc32(0L, Z_NULL, 0);
    size_t offset = 0;
    while (offset < data.size())
    {
        const size_t slice = std::min<size_t>(data.size() - offset, 1u << 30);
        crc = crc32(crc, data.data() + offset, static_cast<uInt>(slice));
        offset += slice;
    }
    return static_cast<uint32_t>(crc);
}

bool hasSignature(const uint8_t* data, size_t size, uint64_t offset, uint32_t signature)
{
    return offset + 4 <= size && loadLittleEndian<uint32_t>(data + offset) == signature;
}

// Inflates a raw deflate stream that must produce exactly `uncompressedSize` bytes. The buffer grows
// with what actually comes out (doubling from 64 KiB), so a false size costs no more than the data
// inflates to, and inflation stops at the first byte past the declared size.
std::vector<uint8_t> inflateRaw(std::span<const uint8_t> compressed, uint64_t uncompressedSize, std::string& error)
{
    constexpr size_t kFirstStep = size_t(64) << 10;
    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    if (inflateInit2(&stream, -15) != Z_OK) // raw deflate: no zlib or gzip header
    {
        error = "zlib initialisation fails";
        return {};
    }
    stream.next_in = const_cast<Bytef*>(compressed.data()); // zlib's API is not const-correct
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::vector<uint8_t> out;
    int status = Z_OK;
    // one byte beyond the declared size, so a stream that runs past it is seen
    const size_t wanted = size_t(uncompressedSize) + 1;
    while (status == Z_OK && out.size() < wanted)
    {
        const size_t at = out.size();
        const size_t step = std::min(wanted - at, std::max(kFirstStep, at));
        out.resize(at + step);
        stream.next_out = out.data() + at;
        stream.avail_out = static_cast<uInt>(step);
        status = inflate(&stream, Z_NO_FLUSH);
        out.resize(at + (step - stream.avail_out));
        if (status == Z_BUF_ERROR && stream.avail_in == 0)
            break; // the input ends before the stream does
    }
    const uint64_t produced = stream.total_out;
    inflateEnd(&stream);
    // A stream that ends early would leave zero bytes that look like data.
    if (status != Z_STREAM_END || produced != uncompressedSize)
    {
        error =
            produced > uncompressedSize
                ? fmt::format("deflated data inflates past its declared {} bytes", uncompressedSize)
                : fmt::format("deflated data inflates to {} bytes, not its declared {}", produced, uncompressedSize);
        return {};
    }
    return out;
}

} // namespace

std::string zipStoredEntryLimitError(uint64_t archiveBytes, uint64_t entryCount, uint64_t nameBytes, uint64_t dataBytes)
{
    if (entryCount >= kZipMaxEntryCount)
        return fmt::format("ZIP entry count ({}) would exceed {}", entryCount + 1, kZipMaxEntryCount);
    if (nameBytes > kZipMaxNameBytes)
        return fmt::format("ZIP entry name ({} bytes) exceeds {} bytes", nameBytes, kZipMaxNameBytes);
    if (dataBytes > kZipMaxOffsetBytes)
        return fmt::format("ZIP entry data ({} bytes) exceeds {} bytes", dataBytes, kZipMaxOffsetBytes);
    // The end of the entry is where the central directory may start, so it must fit 32 bits too.
    const uint64_t endBytes = archiveBytes + kZipLocalHeaderBytes + nameBytes + dataBytes;
    if (archiveBytes > kZipMaxOffsetBytes || endBytes > kZipMaxOffsetBytes)
        return fmt::format("ZIP archive size ({} bytes) would exceed {} bytes", endBytes, kZipMaxOffsetBytes);
    return {};
}

std::string zipCentralDirectoryLimitError(uint64_t directoryOffset, uint64_t directoryBytes)
{
    if (directoryOffset > kZipMaxOffsetBytes)
        return fmt::format("ZIP central directory offset ({}) exceeds {}", directoryOffset, kZipMaxOffsetBytes);
    if (directoryBytes > kZipMaxOffsetBytes)
        return fmt::format("ZIP central directory size ({} bytes) exceeds {} bytes", directoryBytes,
                           kZipMaxOffsetBytes);
    return {};
}

// ---- Writer ----

bool ZipArchiveWriter::addStoredEntry(std::string_view name, std::span<const uint8_t> data)
{
    failureMessage = zipStoredEntryLimitError(bytes.size(), entries.size(), name.size(), data.size());
    if (!failureMessage.empty())
        return false;

    Entry entry;
    entry.name = std::string(name);
    entry.localHeaderOffset = static_cast<uint32_t>(bytes.size()); // checked above
    entry.size = static_cast<uint32_t>(data.size());
    entry.crc32 = crcOf(data);

    appendLittleEndian<uint32_t>(bytes, kLocalHeaderSignature);
    appendLittleEndian<uint16_t>(bytes, kVersion);
    appendLittleEndian<uint16_t>(bytes, 0); // flags
    appendLittleEndian<uint16_t>(bytes, kMethodStored);
    appendLittleEndian<uint16_t>(bytes, 0); // time
    appendLittleEndian<uint16_t>(bytes, 0); // date
    appendLittleEndian<uint32_t>(bytes, entry.crc32);
    appendLittleEndian<uint32_t>(bytes, entry.size);
    appendLittleEndian<uint32_t>(bytes, entry.size);
    appendLittleEndian<uint16_t>(bytes, static_cast<uint16_t>(name.size()));
    appendLittleEndian<uint16_t>(bytes, 0); // extra field
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    entries.push_back(std::move(entry));
    return true;
}

std::optional<std::vector<uint8_t>> ZipArchiveWriter::finish()
{
    const uint64_t directoryOffset = bytes.size();
    uint64_t directoryBytes = 0;
    for (const Entry& entry : entries)
        directoryBytes += kZipCentralHeaderBytes + entry.name.size();
    failureMessage = zipCentralDirectoryLimitError(directoryOffset, directoryBytes);
    if (!failureMessage.empty())
        return std::nullopt;

    bytes.reserve(bytes.size() + directoryBytes + kZipEndRecordBytes);
    for (const Entry& entry : entries)
    {
        appendLittleEndian<uint32_t>(bytes, kCentralHeaderSignature);
        appendLittleEndian<uint16_t>(bytes, kVersion); // made by
        appendLittleEndian<uint16_t>(bytes, kVersion); // needed to extract
        appendLittleEndian<uint16_t>(bytes, 0);        // flags
        appendLittleEndian<uint16_t>(bytes, kMethodStored);
        appendLittleEndian<uint16_t>(bytes, 0); // time
        appendLittleEndian<uint16_t>(bytes, 0); // date
        appendLittleEndian<uint32_t>(bytes, entry.crc32);
        appendLittleEndian<uint32_t>(bytes, entry.size);
        appendLittleEndian<uint32_t>(bytes, entry.size);
        appendLittleEndian<uint16_t>(bytes, static_cast<uint16_t>(entry.name.size()));
        appendLittleEndian<uint16_t>(bytes, 0); // extra field
        appendLittleEndian<uint16_t>(bytes, 0); // comment
        appendLittleEndian<uint16_t>(bytes, 0); // disk number start
        appendLittleEndian<uint16_t>(bytes, 0); // internal attributes
        appendLittleEndian<uint32_t>(bytes, 0); // external attributes
        appendLittleEndian<uint32_t>(bytes, entry.localHeaderOffset);
        bytes.insert(bytes.end(), entry.name.begin(), entry.name.end());
    }

    const uint16_t count = static_cast<uint16_t>(entries.size()); // at most kZipMaxEntryCount
    appendLittleEndian<uint32_t>(bytes, kEndRecordSignature);
    appendLittleEndian<uint16_t>(bytes, 0); // this disk
    appendLittleEndian<uint16_t>(bytes, 0); // disk of the central directory
    appendLittleEndian<uint16_t>(bytes, count);
    appendLittleEndian<uint16_t>(bytes, count);
    appendLittleEndian<uint32_t>(bytes, static_cast<uint32_t>(directoryBytes));
    appendLittleEndian<uint32_t>(bytes, static_cast<uint32_t>(directoryOffset));
    appendLittleEndian<uint16_t>(bytes, 0); // comment

    entries.clear();
    std::vector<uint8_t> archive = std::move(bytes);
    bytes.clear();
    return archive;
}

// ---- Reader ----

namespace
{

constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr uint32_t kZip64EndRecordSignature = 0x06064B50;
constexpr size_t kZip64LocatorBytes = 20;
constexpr size_t kZip64EndRecordBytes = 56;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr size_t kMaxCommentBytes = 0xFFFF;

// The end record: the last signature whose comment length reaches exactly the end of the archive
// (a comment may itself hold the signature's bytes). Only the last 64 KiB can hold it.
std::optional<uint64_t> findEndRecord(const uint8_t* data, size_t size)
{
    const uint64_t last = size - kZipEndRecordBytes;
    const uint64_t first = last > kMaxCommentBytes ? last - kMaxCommentBytes : 0;
    for (uint64_t offset = last + 1; offset-- > first;)
        if (hasSignature(data, size, offset, kEndRecordSignature) &&
            offset + kZipEndRecordBytes + loadLittleEndian<uint16_t>(data + offset + 20) == size)
            return offset;
    return std::nullopt;
}

struct DirectoryPlace
{
    uint64_t recordCount = 0;
    uint64_t offset = 0;
    uint64_t end = 0; // where the directory must end: the start of the record after it
};

// The central directory's entry count and place from the end record, or from the ZIP64 end record
// when the classic fields hold their "see ZIP64" values and a ZIP64 locator precedes the end record
// (without one those values are taken as they are: a classic archive of 65,535 entries).
DirectoryPlace findDirectory(const uint8_t* data, size_t size, uint64_t endOffset)
{
    DirectoryPlace place;
    place.recordCount = loadLittleEndian<uint16_t>(data + endOffset + 10);
    place.offset = loadLittleEndian<uint32_t>(data + endOffset + 16);
    place.end = endOffset;
    const bool zip64 = place.recordCount == 0xFFFF || loadLittleEndian<uint32_t>(data + endOffset + 12) == 0xFFFFFFFF ||
                       place.offset == 0xFFFFFFFF;
    if (!zip64 || endOffset < kZip64LocatorBytes ||
        !hasSignature(data, size, endOffset - kZip64LocatorBytes, kZip64LocatorSignature))
        return place;
    const uint64_t recordOffset = loadLittleEndian<uint64_t>(data + endOffset - kZip64LocatorBytes + 8);
    if (recordOffset > endOffset - kZip64LocatorBytes ||
        endOffset - kZip64LocatorBytes - recordOffset < kZip64EndRecordBytes ||
        !hasSignature(data, size, recordOffset, kZip64EndRecordSignature))
        return place;
    place.recordCount = loadLittleEndian<uint64_t>(data + recordOffset + 32);
    place.offset = loadLittleEndian<uint64_t>(data + recordOffset + 48);
    place.end = recordOffset;
    return place;
}

// Replaces the fields a central header marks 0xFFFFFFFF with the 64-bit values of its ZIP64 extra
// field, in the order the format gives them. Without the field (or with a short one) the marked
// fields keep their 32-bit values, which the extraction then judges like any other size.
void readZip64Fields(std::span<const uint8_t> extra, uint64_t& uncompressed, uint64_t& compressed, uint64_t& offset)
{
    ByteCursor cursor(extra.data(), extra.size());
    uint16_t id = 0;
    uint16_t length = 0;
    while (cursor.read(id) && cursor.read(length))
    {
        const std::span<const uint8_t> field = cursor.take(length);
        if (field.size() != length)
            return;
        if (id != kZip64ExtraId)
            continue;
        ByteCursor values(field.data(), field.size());
        for (uint64_t* value : {&uncompressed, &compressed, &offset})
            if (*value == 0xFFFFFFFF && !values.read(*value))
                return;
        return;
    }
}

} // namespace

std::string zipTrailerError(std::span<const uint8_t> tail, uint64_t archiveBytes)
{
    if (archiveBytes < kZipEndRecordBytes)
        return fmt::format("the file of {} bytes is shorter than a ZIP end record", archiveBytes);
    if (tail.size() < std::min<uint64_t>(archiveBytes, kZipTrailerBytes))
        return {}; // too little to judge
    // the tail ends where the archive does, so the comment-length rule holds within it
    const std::optional<uint64_t> endInTail = findEndRecord(tail.data(), tail.size());
    if (!endInTail)
        return "no ZIP end record in its last 64 KiB";
    const uint8_t* record = tail.data() + *endInTail;
    const uint64_t endOffset = archiveBytes - tail.size() + *endInTail;
    const uint16_t recordCount = loadLittleEndian<uint16_t>(record + 10);
    const uint64_t directoryOffset = loadLittleEndian<uint32_t>(record + 16);
    if (recordCount == 0xFFFF || directoryOffset == 0xFFFFFFFF || loadLittleEndian<uint32_t>(record + 12) == 0xFFFFFFFF)
        return {}; // the ZIP64 end record says more
    if (recordCount == 0)
        return "the ZIP end record lists no entries";
    if (directoryOffset >= endOffset)
        return fmt::format("the ZIP directory at {} does not lie before the end record at {}", directoryOffset,
                           endOffset);
    return {};
}

bool ZipArchiveReader::open()
{
    entries.clear();
    if (size < kZipEndRecordBytes)
        return false;
    const std::optional<uint64_t> endOffset = findEndRecord(data, size);
    if (!endOffset)
        return false;
    const DirectoryPlace directory = findDirectory(data, size, *endOffset);
    if (directory.recordCount == 0)
        return false;

    // every header takes at least 46 bytes, so the count cannot reserve more than the archive holds
    entries.reserve(size_t(std::min<uint64_t>(directory.recordCount, size / kZipCentralHeaderBytes)));
    uint64_t offset = directory.offset;
    for (uint64_t i = 0; i < directory.recordCount; ++i)
    {
        if (offset >= directory.end || size - offset < kZipCentralHeaderBytes ||
            !hasSignature(data, size, offset, kCentralHeaderSignature))
            break;
        const uint8_t* header = data + offset;
        const uint16_t nameBytes = loadLittleEndian<uint16_t>(header + 28);
        const uint16_t extraBytes = loadLittleEndian<uint16_t>(header + 30);
        const uint16_t commentBytes = loadLittleEndian<uint16_t>(header + 32);
        if (offset + kZipCentralHeaderBytes + nameBytes + extraBytes > size)
            break;

        Entry entry;
        entry.method = loadLittleEndian<uint16_t>(header + 10);
        entry.compressedSize = loadLittleEndian<uint32_t>(header + 20);
        entry.uncompressedSize = loadLittleEndian<uint32_t>(header + 24);
        entry.localHeaderOffset = loadLittleEndian<uint32_t>(header + 42);
        entry.name.assign(reinterpret_cast<const char*>(header + kZipCentralHeaderBytes), nameBytes);
        const bool zip64 = entry.compressedSize == 0xFFFFFFFF || entry.uncompressedSize == 0xFFFFFFFF ||
                           entry.localHeaderOffset == 0xFFFFFFFF;
        if (zip64)
            readZip64Fields(std::span<const uint8_t>(header + kZipCentralHeaderBytes + nameBytes, extraBytes),
                            entry.uncompressedSize, entry.compressedSize, entry.localHeaderOffset);
        entries.push_back(std::move(entry));
        offset += uint64_t(kZipCentralHeaderBytes) + nameBytes + extraBytes + commentBytes;
    }
    return !entries.empty();
}

std::vector<uint8_t> ZipArchiveReader::readEntry(std::string_view name, std::string* error) const
{
    for (const Entry& entry : entries)
        if (entry.name == name)
            return extract(entry, error);
    if (error)
        error->clear(); // a missing entry is for the caller to judge
    return {};
}

std::vector<uint8_t> ZipArchiveReader::extract(const Entry& entry, std::string* error) const
{
    std::string reason;
    std::vector<uint8_t> inflated;
    const std::span<const uint8_t> contents = entryContents(entry, inflated, reason);
    if (error)
        *error = reason.empty() ? std::string() : fmt::format("ZIP entry {}: {}", entry.name, reason);
    if (!contents.empty() && contents.data() == inflated.data())
        return inflated;
    return std::vector<uint8_t>(contents.begin(), contents.end());
}

std::span<const uint8_t> ZipArchiveReader::viewEntry(std::string_view name, std::vector<uint8_t>& inflated,
                                                     std::string* error) const
{
    inflated.clear();
    for (const Entry& entry : entries)
        if (entry.name == name)
        {
            std::string reason;
            const std::span<const uint8_t> contents = entryContents(entry, inflated, reason);
            if (error)
                *error = reason.empty() ? std::string() : fmt::format("ZIP entry {}: {}", entry.name, reason);
            return contents;
        }
    if (error)
        error->clear(); // a missing entry is for the caller to judge
    return {};
}

std::span<const uint8_t> ZipArchiveReader::entryContents(const Entry& entry, std::vector<uint8_t>& inflated,
                                                         std::string& reason) const
{
    // All offsets in 64 bits: a 32-bit offset plus 30 plus two 16-bit lengths plus a 32-bit size
    // can exceed 32 bits, and size_t may be 32 bits wide.
    const uint64_t headerOffset = entry.localHeaderOffset;
    if (headerOffset + kZipLocalHeaderBytes > size || !hasSignature(data, size, headerOffset, kLocalHeaderSignature))
    {
        reason = "no local header inside the archive";
        return {};
    }
    const uint8_t* header = data + headerOffset;
    const uint64_t dataOffset = headerOffset + kZipLocalHeaderBytes + loadLittleEndian<uint16_t>(header + 26) +
                                loadLittleEndian<uint16_t>(header + 28);
    if (dataOffset > size || entry.compressedSize > size - dataOffset)
    {
        reason = fmt::format("data past the end of the archive ({} bytes)", size);
        return {};
    }
    // zlib counts its input and output in 32 bits; no entry of a splat file comes near that
    if (entry.compressedSize > kZipMaxOffsetBytes || entry.uncompressedSize > kZipMaxOffsetBytes)
    {
        reason = fmt::format("declares {} ({} stored), beyond the {} an entry may hold here",
                             formatByteSize(entry.uncompressedSize), formatByteSize(entry.compressedSize),
                             formatByteSize(kZipMaxOffsetBytes));
        return {};
    }
    const std::span<const uint8_t> compressed(data + dataOffset, size_t(entry.compressedSize));
    if (entry.uncompressedSize > entryLimitBytes)
    {
        reason = fmt::format("declares {}, more than the decode limit of {}", formatByteSize(entry.uncompressedSize),
                             formatByteSize(entryLimitBytes));
        return {};
    }

    switch (entry.method)
    {
    case kMethodStored:
        if (entry.uncompressedSize != entry.compressedSize)
        {
            reason = fmt::format("stored with {} bytes but declares {}", entry.compressedSize, entry.uncompressedSize);
            return {};
        }
        return compressed;
    case kMethodDeflate:
        if (entry.uncompressedSize == 0)
        {
            reason = "deflated but declares no bytes";
            return {};
        }
        // the declared size bounds the output, and the ratio bounds the declared size
        reason = inflationError("deflated data", entry.uncompressedSize, entry.compressedSize, kMaxInflationRatio,
                                UINT64_MAX);
        if (!reason.empty())
            return {};
        inflated = inflateRaw(compressed, entry.uncompressedSize, reason);
        return inflated;
    default:
        reason = fmt::format("compression method {}, not stored (0) or deflate (8)", entry.method);
        return {};
    }
}

} // namespace tes
