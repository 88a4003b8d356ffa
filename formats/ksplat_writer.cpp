/*
 * Encodes a splat cloud as a .ksplat image made of one fixed header block and equally sized splat
 * records. planKsplatFile validates the cloud, fills the headers and returns a RecordFile whose
 * callback encodes a requested run of records; KsplatWriter::write hands that plan to
 * writeRecordFile under the exception guard. Each record depends only on its own index, so runs
 * need no particular order. The callback refers to the cloud instead of copying it, so the cloud
 * must outlive the plan and keep its arrays unchanged.
 */
#include "formats/ksplat_writer.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "formats/byte_io.h"
#include "formats/format_guard.h"
#include "formats/ksplat_layout.h"
#include "formats/record_file.h"

namespace tes
{

namespace
{

using namespace ksplat;

constexpr std::string_view kFailurePrefix = "ksplat write failed";

// Expects `out` to be zeroed and to span both headers, since bytes without a store here keep the
// caller's zeros. With a single section, the file's splat totals and the section's count and
// capacity are the same number.
void writeHeaders(uint8_t* out, uint32_t splatCount, int shDegree)
{
    out[kMajorVersionOffset] = 0;
    out[kMinorVersionOffset] = 1;
    storeLittleEndian<uint32_t>(out + kSectionCountOffset, 1);
    storeLittleEndian<uint32_t>(out + kMaxSectionCountOffset, 1);
    storeLittleEndian<uint32_t>(out + kMaxSplatCountOffset, splatCount);
    storeLittleEndian<uint32_t>(out + kSplatCountOffset, splatCount);
    storeLittleEndian<uint16_t>(out + kCompressionModeOffset, 0);
    storeLittleEndian<float>(out + kShRangeLowerOffset, kDefaultShRangeLower);
    storeLittleEndian<float>(out + kShRangeUpperOffset, kDefaultShRangeUpper);

    uint8_t* section = out + kMainHeaderBytes;
    storeLittleEndian<uint32_t>(section + kSectionSplatCountOffset, splatCount);
    storeLittleEndian<uint32_t>(section + kSectionCapacityOffset, splatCount);
    storeLittleEndian<uint32_t>(section + kBucketSizeOffset, splatCount);
    storeLittleEndian<uint32_t>(section + kBucketCountOffset, 0);
    storeLittleEndian<float>(section + kBucketBlockSizeOffset, 1.0f);
    storeLittleEndian<uint16_t>(section + kBucketStorageBytesOffset, 0);
    storeLittleEndian<uint32_t>(section + kCompressionScaleRangeOffset, 1);
    storeLittleEndian<uint32_t>(section + kFullBucketCountOffset, 0);
    storeLittleEndian<uint32_t>(section + kPartialBucketCountOffset, 0);
    storeLittleEndian<uint16_t>(section + kSectionShDegreeOffset, uint16_t(shDegree));
}

// 8-bit colour and opacity truncate after clamping in floating point (NaN gives 0).
uint8_t colorByte(float coefficient)
{
    // Coefficient 0 gives 0.5 * 255 = 127.5, stored as 127; results outside the byte range
    // saturate at 0 or 255.
    return saturatingCast<uint8_t>((double(coefficient) * kShC0 + 0.5) * 255.0);
}

uint8_t opacityByte(float alpha)
{
    return saturatingCast<uint8_t>(255.0 * opacityFromLogit(double(alpha)));
}

void writeRecord(uint8_t* record, const SplatCloud& cloud, size_t i, size_t shCount)
{
    for (size_t a = 0; a < 3; ++a)
        storeLittleEndian<float>(record + a * 4, cloud.positions[i * 3 + a]);
    // The cloud holds log-scales while the record holds linear ones, so a stored 0 becomes 1.
    for (size_t a = 0; a < 3; ++a)
        storeLittleEndian<float>(record + 12 + a * 4, std::exp(cloud.scales[i * 3 + a]));

    const float* q = &cloud.rotations[i * 4];
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (size_t a = 0; a < 4; ++a)
    {
        // A quaternion too short to normalise, or one whose length is NaN, fails the comparison
        // and becomes the identity 1, 0, 0, 0, with w first.
        const float identity = a == 0 ? 1.0f : 0.0f;
        storeLittleEndian<float>(record + 24 + a * 4, length > 1e-8f ? q[a] / length : identity);
    }

    for (size_t c = 0; c < 3; ++c)
        record[40 + c] = colorByte(cloud.colors[i * 3 + c]);
    record[43] = opacityByte(cloud.alphas[i]);

    // channel-major in the record; an empty sh array writes zeros
    if (cloud.sh.empty())
    {
        std::fill(record + 44, record + 44 + shCount * 4, uint8_t(0));
        return;
    }
    // For degree 1, perChannel is 3: splat 0 with c = 2, k = 1 takes cloud value 5 and lands in SH
    // float 7, at record byte 72.
    const size_t perChannel = shCount / 3;
    for (size_t c = 0; c < 3; ++c)
        for (size_t k = 0; k < perChannel; ++k)
            storeLittleEndian<float>(record + 44 + (c * perChannel + k) * 4, cloud.sh[(i * perChannel + k) * 3 + c]);
}

} // namespace

std::optional<RecordFile> planKsplatFile(const SplatCloud& cloud, const WriteOptions& options, std::string& error)
{
    // Clamped first because a negative count converted to size_t would become huge.
    const size_t n = size_t(std::max(cloud.numPoints, 0));
    // The first failing check supplies the message. The degree check must precede the SH size
    // check, which passes the degree to shValueCount.
    if (std::string message = validateBeforeWrite(cloud, options); !message.empty())
        error = std::move(message);
    else if (cloud.numPoints <= 0)
        error = "ksplat write failed: no points to write";
    else if (cloud.positions.size() != 3 * n || cloud.scales.size() != 3 * n || cloud.rotations.size() != 4 * n ||
             cloud.alphas.size() != n || cloud.colors.size() != 3 * n)
        error = "ksplat write failed: inconsistent data sizes";
    else if (cloud.shDegree < 0 || cloud.shDegree > 3)
        error = fmt::format("{}: SH degree {} is outside 0..3", kFailurePrefix, cloud.shDegree);
    else if (!cloud.sh.empty() && cloud.sh.size() != n * shValueCount(cloud.shDegree))
        error = "ksplat write failed: inconsistent SH data size";
    // Refusal is decided by the string alone, so `error` must be empty on entry.
    if (!error.empty())
        return std::nullopt;

    RecordFile file;
    file.header.assign(kMainHeaderBytes + kSectionHeaderBytes, 0);
    writeHeaders(file.header.data(), uint32_t(n), cloud.shDegree);
    file.recordBytes = recordLayout(0, cloud.shDegree).recordBytes;
    file.recordCount = n;
    // `out` points at record `first`, not at the start of the file.
    file.encodeRecords = [&cloud, recordBytes = file.recordBytes](size_t first, size_t count, uint8_t* out)
    {
        const size_t shCount = shValueCount(cloud.shDegree);
        for (size_t i = first; i < first + count; ++i, out += recordBytes)
            writeRecord(out, cloud, i, shCount); // every byte of the record
    };
    return file;
}

namespace
{

WriteResult writeKsplat(const SplatCloud& cloud, const WriteOptions& options)
{
    std::string error;
    return writeRecordFile(planKsplatFile(cloud, options, error), std::move(error));
}

} // namespace

WriteResult KsplatWriter::write(const SplatCloud& cloud, const WriteOptions& options) const
{
    return guardFormatCall<WriteResult>(kFailurePrefix, [&] { return writeKsplat(cloud, options); });
}

} // namespace tes
