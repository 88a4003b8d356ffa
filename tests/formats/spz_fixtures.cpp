/*
 * Assembles .spz files byte by byte and takes version-4 files apart again. gzipBytes and zstdFrame
 * are the two compressors: legacyPayload lays out plain bytes that a caller then passes to
 * gzipBytes, while buildV4 places streams the caller has already compressed. v4Arrays undoes
 * buildV4's layout by walking the table of contents. Compression errors and size mismatches are
 * reported as gtest failures, so these functions belong inside a running test.
 */
#include "tests/formats/spz_fixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include "formats/byte_io.h"

namespace vexa::test
{

std::vector<uint8_t> gzipBytes(std::span<const uint8_t> bytes, int level)
{
    z_stream stream{};
    // 16 + MAX_WBITS asks zlib for a gzip wrapper instead of its own. Initialising first lets
    // deflateBound count that wrapper, so the single Z_FINISH call below has room to end the
    // stream.
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<uint8_t> out(deflateBound(&stream, uLong(bytes.size())));
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = uInt(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::vector<uint8_t> zstdFrame(std::span<const uint8_t> bytes)
{
    std::vector<uint8_t> out(ZSTD_compressBound(bytes.size()));
    const size_t written = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 1);
    EXPECT_FALSE(ZSTD_isError(written));
    out.resize(ZSTD_isError(written) ? 0 : written);
    return out;
}

std::vector<uint8_t> legacyPayload(uint32_t version, uint32_t numPoints, uint8_t shDegree, uint8_t flags,
                                   const std::vector<std::vector<uint8_t>>& arrays, std::span<const uint8_t> trailing)
{
    std::vector<uint8_t> payload;
    // Stored little-endian, this number becomes the bytes 4E 47 53 50, which read "NGSP".
    tes::appendLittleEndian<uint32_t>(payload, 0x5053474E);
    tes::appendLittleEndian<uint32_t>(payload, version);
    tes::appendLittleEndian<uint32_t>(payload, numPoints);
    payload.push_back(shDegree);
    payload.push_back(12);
    payload.push_back(flags);
    payload.push_back(0);
    for (const std::vector<uint8_t>& array : arrays)
        payload.insert(payload.end(), array.begin(), array.end());
    payload.insert(payload.end(), trailing.begin(), trailing.end());
    return payload;
}

std::vector<uint8_t> buildV4(const V4Layout& layout)
{
    std::vector<uint8_t> file(32, 0);
    tes::storeLittleEndian<uint32_t>(&file[0], 0x5053474E);
    tes::storeLittleEndian<uint32_t>(&file[4], layout.version);
    tes::storeLittleEndian<uint32_t>(&file[8], layout.numPoints);
    file[12] = layout.shDegree;
    file[13] = 12;
    file[14] = layout.flags;
    file[15] = uint8_t(layout.streams.size());
    // The table follows the extension zone, so a zone of 60000 bytes puts it at 60032.
    tes::storeLittleEndian<uint32_t>(&file[16], uint32_t(32 + layout.extensionZone.size()));
    file.insert(file.end(), layout.extensionZone.begin(), layout.extensionZone.end());
    for (size_t s = 0; s < layout.streams.size(); ++s)
    {
        tes::appendLittleEndian<uint64_t>(file, layout.streams[s].size());
        // A stream without a given size gets 0, and given sizes are not compared with the frames,
        // so a test can make the two disagree.
        tes::appendLittleEndian<uint64_t>(file, s < layout.uncompressedSizes.size() ? layout.uncompressedSizes[s] : 0);
    }
    for (const std::vector<uint8_t>& stream : layout.streams)
        file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

std::vector<std::vector<uint8_t>> v4Arrays(std::span<const uint8_t> file)
{
    std::vector<std::vector<uint8_t>> arrays;
    if (file.size() < 32)
    {
        ADD_FAILURE() << "file shorter than the header";
        return arrays;
    }
    const size_t streamCount = file[15];
    const size_t toc = tes::loadLittleEndian<uint32_t>(&file[16]);
    // Streams lie back to back after 16 bytes of table each: six streams and no extension zone put
    // the first at 32 + 96 = 128.
    size_t at = toc + streamCount * 16;
    for (size_t s = 0; s < streamCount; ++s)
    {
        const size_t compressed = size_t(tes::loadLittleEndian<uint64_t>(&file[toc + s * 16]));
        const size_t uncompressed = size_t(tes::loadLittleEndian<uint64_t>(&file[toc + s * 16 + 8]));
        std::vector<uint8_t> array(uncompressed);
        const size_t written = ZSTD_decompress(array.data(), array.size(), &file[at], compressed);
        EXPECT_EQ(written, uncompressed) << "stream " << s;
        arrays.push_back(std::move(array));
        at += compressed;
    }
    // Stopping short of the file's end means bytes that belong to no stream.
    EXPECT_EQ(at, file.size());
    return arrays;
}

} // namespace vexa::test
