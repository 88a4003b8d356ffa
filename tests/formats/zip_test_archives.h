#pragma once

// Hand-built ZIP archives for the ZIP and SOG tests: any method, any sizes (also lying ones), raw
// deflate data made with zlib.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::test
{

struct RawZipEntry
{
    std::string name;
    uint16_t method = 0;
    std::vector<uint8_t> data; // written as is after the local header
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
};

// A stored entry with truthful sizes.
RawZipEntry storedZipEntry(std::string name, std::vector<uint8_t> data);

// A deflated entry (raw deflate at the best level) with truthful sizes.
RawZipEntry deflatedZipEntry(std::string name, const std::vector<uint8_t>& contents);

// The records an archive's sizes, offsets and counts are written in.
enum class ZipForm
{
    Classic,    // the 32-bit and 16-bit fields of the classic records
    Zip64Sizes, // every local and central header marks its sizes (and its offset) 0xFFFFFFFF and gives
                // them in a ZIP64 extra field, as streaming writers do for any archive
    Zip64,      // the same, and the end record points at a ZIP64 end record through its locator
};

// Local headers and data in order, the central directory and the end record, then `comment` (its
// length is written into the end record).
std::vector<uint8_t> buildZipArchive(const std::vector<RawZipEntry>& entries, std::string_view comment = {},
                                     ZipForm form = ZipForm::Classic);

// Raw deflate (no zlib header) of `contents`.
std::vector<uint8_t> deflateRawBytes(const std::vector<uint8_t>& contents);

} // namespace vexa::test
