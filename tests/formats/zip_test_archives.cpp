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
    entry.compressedSize = static_cast<uint32_t>(data.size());
    entry.uncompressedSize = entry.compressedSize;
    entry.data = std::move(data);
    return entry;
}

RawZipEntry deflatedZipEntry(std::string name, const std::vector<uint8_t>& contents)
{
    RawZipEntry entry;
    entry.name = std::move(name);
    entry.method = 8;
    entry.data = deflateRawBytes(contents);
    entry.compressedSize = static_cast<uint32_t>(entry.data.size());
    entry.uncompressedSize = static_cast<uint32_t>(contents.size());
    return entry;
}

std::vector<uint8_t> deflateRawBytes(const std::vector<uint8_t>& contents)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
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

std::vector<uint8_t> buildZipArchive(const std::vector<RawZipEntry>& entries, std::string_view comment)
{
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> offsets;
    for (const RawZipEntry& entry : entries)
    {
        offsets.push_back(static_cast<uint32_t>(bytes.size()));
        appendLittleEndian<uint32_t>(bytes, 0x04034B50);
        appendLittleEndian<uint16_t>(bytes, 20);
        appendLittleEndian<uint16_t>(bytes, 0);
        appendLittleEndian<uint16_t>(bytes, entry.method);
        appendLittleEndian<uint32_t>(bytes, 0); // time and date
        appendLittleEndian<uint32_t>(bytes, 0); // CRC: readers do not check it
        appendLittleEndian<uint32_t>(bytes, entry.compressedSize);
        appendLittleEndian<uint32_t>(bytes, entry.uncompressedSize);
        appendLittleEndian<uint16_t>(bytes, static_cast<uint16_t>(entry.name.size()));
        appendLittleEndian<uint16_t>(bytes, 0);
        bytes.insert(bytes.end(), entry.name.begin(), entry.name.end());
        bytes.insert(bytes.end(), entry.data.begin(), entry.data.end());
    }
    const uint32_t directoryOffset = static_cast<uint32_t>(bytes.size());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const RawZipEntry& entry = entries[i];
        appendLittleEndian<uint32_t>(bytes, 0x02014B50);
        appendLittleEndian<uint16_t>(bytes, 20);
        appendLittleEndian<uint16_t>(bytes, 20);
        appendLittleEndian<uint16_t>(bytes, 0);
        appendLittleEndian<uint16_t>(bytes, entry.method);
        appendLittleEndian<uint32_t>(bytes, 0);
        appendLittleEndian<uint32_t>(bytes, 0);
        appendLittleEndian<uint32_t>(bytes, entry.compressedSize);
        appendLittleEndian<uint32_t>(bytes, entry.uncompressedSize);
        appendLittleEndian<uint16_t>(bytes, static_cast<uint16_t>(entry.name.size()));
        for (int k = 0; k < 4; ++k)
            appendLittleEndian<uint16_t>(bytes, 0); // extra, comment, disk, internal attributes
        appendLittleEndian<uint32_t>(bytes, 0);
        appendLittleEndian<uint32_t>(bytes, offsets[i]);
        bytes.insert(bytes.end(), entry.name.begin(), entry.name.end());
    }
    const uint32_t directoryBytes = static_cast<uint32_t>(bytes.size()) - directoryOffset;
    appendLittleEndian<uint32_t>(bytes, 0x06054B50);
    appendLittleEndian<uint32_t>(bytes, 0);
    appendLittleEndian<uint16_t>(bytes, static_cast<uint16_t>(entries.size()));
    appendLittleEndian<uint16_t>(bytes, static_cast<uint16_t>(entries.size()));
    appendLittleEndian<uint32_t>(bytes, directoryBytes);
    appendLittleEndian<uint32_t>(bytes, directoryOffset);
    appendLittleEndian<uint16_t>(bytes, static_cast<uint16_t>(comment.size()));
    bytes.insert(bytes.end(), comment.begin(), comment.end());
    return bytes;
}

} // namespace vexa::test
