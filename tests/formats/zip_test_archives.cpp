/*
 * Builds ZIP archives byte by byte in memory, in classic or ZIP64 layout. Entries come from the
 * stored or deflated helper, which fill in truthful sizes; a caller may then alter the fields
 * before passing them to the archive builder. The builder writes method and sizes as the entry
 * states them and never compares them with the data, so a false claim reaches the reader intact.
 * Offsets, the directory size and the entry count, by contrast, are taken from what is really
 * written.
 */
#include "tests/formats/zip_test_archives.h"

#include <cstring>

#include <zlib.h>

#include "formats/byte_io.h"

namespace vexa::test
{

using tes::appendLittleEndian;

RawZipEntry storedZipEntry(std::string name, std::vector<uint8_t> data)
{
    RawZipEntry entry;
    entry.name = std::move(name);
    // Must be read before the move below, which may leave data empty.
    entry.compressedSize = static_cast<uint32_t>(data.size());
    entry.uncompressedSize = entry.compressedSize;
    entry.data = std::move(data);
    return entry;
}

RawZipEntry deflatedZipEntry(std::string name, const std::vector<uint8_t>& contents)
{
    RawZipEntry entry;
    entry.name = std::move(name);
    // Method 8 is deflate in the ZIP format; the default of 0 means stored.
    entry.method = 8;
    entry.data = deflateRawBytes(contents);
    entry.compressedSize = static_cast<uint32_t>(entry.data.size());
    entry.uncompressedSize = static_cast<uint32_t>(contents.size());
    return entry;
}

// Compresses in a single call. An empty result means zlib failed, since even empty contents
// deflate to a few bytes.
std::vector<uint8_t> deflateRawBytes(const std::vector<uint8_t>& contents)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    // The negative window bits select raw deflate with a 32 KiB window, the form ZIP entries hold,
    // without zlib header or checksum.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound gives the worst-case size, so one deflate call with Z_FINISH can reach the end
    // of the stream without growing the buffer.
    std::vector<uint8_t> out(deflateBound(&stream, static_cast<uLong>(contents.size())));
    stream.next_in = const_cast<Bytef*>(contents.data());
    stream.avail_in = static_cast<uInt>(contents.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return status == Z_STREAM_END ? out : std::vector<uint8_t>();
}

// In the classic form, one stored entry "a.txt" with 1 byte takes 30 + 5 + 1 = 36 bytes, so the
// directory starts at 36, spans 46 + 5 = 51 bytes, and the 22-byte end record brings the total to
// 109.
std::vector<uint8_t> buildZipArchive(const std::vector<RawZipEntry>& entries, std::string_view comment, ZipForm form)
{
    const bool zip64 = form != ZipForm::Classic;
    // the ZIP64 extra field: id 1, then the 64-bit values of the fields marked 0xFFFFFFFF, in order
    const auto appendZip64Extra = [](std::vector<uint8_t>& bytes, const RawZipEntry& entry, const uint64_t* offset)
    {
        appendLittleEndian<uint16_t>(bytes, 1);
        // The length counts only the values: two of 8 bytes, or three when an offset is given.
        appendLittleEndian<uint16_t>(bytes, offset ? 24 : 16);
        // The uncompressed size comes first here, whereas the fixed header fields put the
        // compressed size first.
        appendLittleEndian<uint64_t>(bytes, entry.uncompressedSize);
        appendLittleEndian<uint64_t>(bytes, entry.compressedSize);
        if (offset)
            appendLittleEndian<uint64_t>(bytes, *offset);
    };
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> offsets;
    for (const RawZipEntry& entry : entries)
    {
        // Taken before the signature is appended, because the central directory must point at the
        // start of the local header.
        offsets.push_back(bytes.size());
        appendLittleEndian<uint32_t>(bytes, 0x04034B50);
        appendLittleEndian<uint16_t>(bytes, zip64 ? 45 : 20);
        appendLittleEndian<uint16_t>(bytes, 0);
        appendLittleEndian<uint16_t>(bytes, entry.method);
        appendLittleEndian<uint32_t>(bytes, 0); // time and date
        appendLittleEndian<uint32_t>(bytes, 0); // CRC: readers do not check it
        appendLittleEndian<uint32_t>(bytes, zip64 ? 0xFFFFFFFF : entry.compressedSize);
        appendLittleEndian<uint32_t>(bytes, zip64 ? 0xFFFFFFFF : entry.uncompressedSize);
        appendLittleEndian<uint16_t>(bytes, static_cast<uint16_t>(entry.name.size()));
        // 4 bytes of id and length plus 16 of sizes; this must match what appendZip64Extra writes,
        // or the data start is misplaced.
        appendLittleEndian<uint16_t>(bytes, zip64 ? 20 : 0);
        bytes.insert(bytes.end(), entry.name.begin(), entry.name.end());
        if (zip64)
            appendZip64Extra(bytes, entry, nullptr);
        bytes.insert(bytes.end(), entry.data.begin(), entry.data.end());
    }
    const uint64_t directoryOffset = bytes.size();
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const RawZipEntry& entry = entries[i];
        appendLittleEndian<uint32_t>(bytes, 0x02014B50);
        appendLittleEndian<uint16_t>(bytes, zip64 ? 45 : 20);
        appendLittleEndian<uint16_t>(bytes, zip64 ? 45 : 20);
        appendLittleEndian<uint16_t>(bytes, 0);
        appendLittleEndian<uint16_t>(bytes, entry.method);
        appendLittleEndian<uint32_t>(bytes, 0);
        appendLittleEndian<uint32_t>(bytes, 0);
        appendLittleEndian<uint32_t>(bytes, zip64 ? 0xFFFFFFFF : entry.compressedSize);
        appendLittleEndian<uint32_t>(bytes, zip64 ? 0xFFFFFFFF : entry.uncompressedSize);
        appendLittleEndian<uint16_t>(bytes, static_cast<uint16_t>(entry.name.size()));
        // One offset longer than the local extra field: 4 + 24 = 28.
        appendLittleEndian<uint16_t>(bytes, zip64 ? 28 : 0); // extra
        for (int k = 0; k < 3; ++k)
            appendLittleEndian<uint16_t>(bytes, 0); // comment, disk, internal attributes
        appendLittleEndian<uint32_t>(bytes, 0);
        appendLittleEndian<uint32_t>(bytes, zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(offsets[i]));
        bytes.insert(bytes.end(), entry.name.begin(), entry.name.end());
        if (zip64)
            appendZip64Extra(bytes, entry, &offsets[i]);
    }
    // Measured before the ZIP64 end record is appended, so that record is not counted as part of
    // the directory.
    const uint64_t directoryBytes = bytes.size() - directoryOffset;
    const bool zip64End = form == ZipForm::Zip64;
    if (zip64End)
    {
        const uint64_t recordOffset = bytes.size();
        appendLittleEndian<uint32_t>(bytes, 0x06064B50);
        // 2 + 2 + 4 + 4 + 4 × 8 = 44; the signature and this field are left out.
        appendLittleEndian<uint64_t>(bytes, 44); // the record's size after this field
        appendLittleEndian<uint16_t>(bytes, 45);
        appendLittleEndian<uint16_t>(bytes, 45);
        appendLittleEndian<uint32_t>(bytes, 0); // this disk
        appendLittleEndian<uint32_t>(bytes, 0); // the directory's disk
        appendLittleEndian<uint64_t>(bytes, entries.size());
        appendLittleEndian<uint64_t>(bytes, entries.size());
        appendLittleEndian<uint64_t>(bytes, directoryBytes);
        appendLittleEndian<uint64_t>(bytes, directoryOffset);
        appendLittleEndian<uint32_t>(bytes, 0x07064B50); // the locator
        appendLittleEndian<uint32_t>(bytes, 0);
        appendLittleEndian<uint64_t>(bytes, recordOffset);
        appendLittleEndian<uint32_t>(bytes, 1); // disks
    }
    appendLittleEndian<uint32_t>(bytes, 0x06054B50);
    appendLittleEndian<uint32_t>(bytes, 0);
    // The marker sends readers to the ZIP64 record. Zip64Sizes keeps real values here, so it
    // covers ZIP64 entries behind a classic end record.
    appendLittleEndian<uint16_t>(bytes, zip64End ? 0xFFFF : static_cast<uint16_t>(entries.size()));
    appendLittleEndian<uint16_t>(bytes, zip64End ? 0xFFFF : static_cast<uint16_t>(entries.size()));
    appendLittleEndian<uint32_t>(bytes, zip64End ? 0xFFFFFFFF : static_cast<uint32_t>(directoryBytes));
    appendLittleEndian<uint32_t>(bytes, zip64End ? 0xFFFFFFFF : static_cast<uint32_t>(directoryOffset));
    // Only 16 bits are stored, so the length matches the comment up to 65535 bytes.
    appendLittleEndian<uint16_t>(bytes, static_cast<uint16_t>(comment.size()));
    bytes.insert(bytes.end(), comment.begin(), comment.end());
    return bytes;
}

} // namespace vexa::test
