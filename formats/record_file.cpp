/*
 * Chooses a record plan by format key and turns a plan into the bytes of a complete file. A plan
 * carries the header, the record size and count, and an encoder, so assembly here needs no
 * knowledge of the format.
 */
#include "formats/record_file.h"

#include <algorithm>

#include "formats/ksplat_writer.h"
#include "formats/parallel_blocks.h"
#include "formats/ply_writer.h"
#include "formats/splat_writer.h"

namespace tes
{

std::optional<RecordFile> planRecordFile(std::string_view key, const SplatCloud& cloud, const WriteOptions& options,
                                         std::string& error)
{
    // Cleared first so that text left from an earlier call cannot make an unknown key look like a
    // refusal.
    error.clear();
    if (key == "ply")
        return planPlyFile(cloud, options, error);
    if (key == "splat")
        return planSplatFile(cloud, options, error);
    if (key == "ksplat")
        return planKsplatFile(cloud, options, error);
    return std::nullopt;
}

std::vector<uint8_t> recordFileBytes(const RecordFile& file)
{
    std::vector<uint8_t> bytes(file.fileBytes());
    std::copy(file.header.begin(), file.header.end(), bytes.begin()); // a .splat file has no header
    uint8_t* const records = bytes.data() + file.header.size();
    // Each block gets its own slice of the already sized buffer, so concurrent encoders never
    // write the same bytes.
    forEachBlock(file.recordCount, kParallelBlockSplats, [&](size_t first, size_t last)
                 { file.encodeRecords(first, last - first, records + first * file.recordBytes); });
    return bytes;
}

WriteResult writeRecordFile(std::optional<RecordFile> plan, std::string&& error)
{
    if (!plan)
        return WriteResult::fromError(std::move(error));
    return WriteResult::fromBytes(recordFileBytes(*plan));
}

} // namespace tes
