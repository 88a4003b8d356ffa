#include "formats/splat_writer.h"

#include <cmath>

#include <fmt/format.h>

#include "formats/byte_io.h"
#include "formats/format_guard.h"
#include "formats/record_file.h"

namespace tes
{

namespace
{

constexpr std::string_view kFailurePrefix = "splat write failed";

constexpr size_t kSplatRecordBytes = 32;

// The per-splat arrays are read by index; sh is not stored, so its size does not matter.
bool arraysMatch(const SplatCloud& cloud)
{
    if (cloud.numPoints < 0)
        return false;
    const size_t n = size_t(cloud.numPoints);
    return cloud.positions.size() == 3 * n && cloud.scales.size() == 3 * n && cloud.rotations.size() == 4 * n &&
           cloud.alphas.size() == n && cloud.colors.size() == 3 * n;
}

// Rotation bytes of a quaternion made unit length; a zero or non-finite one is stored as the identity.
void encodeRotation(const float* rotation, uint8_t* out)
{
    // the length in double, so large finite components do not overflow
    double q[4] = {rotation[0], rotation[1], rotation[2], rotation[3]};
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (length > 1e-8 && std::isfinite(length))
    {
        for (double& v : q)
            v /= length;
    }
    else
    {
        q[0] = 1.0;
        q[1] = q[2] = q[3] = 0.0;
    }
    for (size_t k = 0; k < 4; ++k)
        out[k] = saturatingRound<uint8_t>(q[k] * 128.0 + 128.0);
}

void encodeRecord(const SplatCloud& cloud, size_t i, uint8_t* out)
{
    for (size_t a = 0; a < 3; ++a)
    {
        storeLittleEndian(out + a * 4, cloud.positions[i * 3 + a]);
        storeLittleEndian(out + 12 + a * 4, std::exp(cloud.scales[i * 3 + a]));
        // truncation after clamping, in floating point first so NaN and infinities are safe
        out[24 + a] = saturatingCast<uint8_t>((cloud.colors[i * 3 + a] * kShC0 + 0.5f) * 255.0f);
    }
    // one division, not 255 times the opacity: the rounding of the truncated byte stays that of files
    // written before
    out[27] = saturatingCast<uint8_t>(255.0f / (1.0f + std::exp(-cloud.alphas[i])));
    encodeRotation(cloud.rotations.data() + i * 4, out + 28);
}

} // namespace

std::optional<RecordFile> planSplatFile(const SplatCloud& cloud, const WriteOptions& options, std::string& error)
{
    if (std::string message = validateBeforeWrite(cloud, options); !message.empty())
        error = std::move(message);
    else if (cloud.numPoints == 0)
        error = "splat write failed: no points to write";
    else if (!arraysMatch(cloud))
        error = "splat write failed: inconsistent data sizes";
    if (!error.empty())
        return std::nullopt;

    RecordFile file; // no header: the file is its records
    file.recordBytes = kSplatRecordBytes;
    file.recordCount = size_t(cloud.numPoints);
    file.encodeRecords = [&cloud](size_t first, size_t count, uint8_t* out)
    {
        for (size_t i = first; i < first + count; ++i, out += kSplatRecordBytes)
            encodeRecord(cloud, i, out);
    };
    return file;
}

namespace
{

WriteResult writeSplat(const SplatCloud& cloud, const WriteOptions& options)
{
    std::string error;
    return writeRecordFile(planSplatFile(cloud, options, error), std::move(error));
}

} // namespace

WriteResult SplatWriter::write(const SplatCloud& cloud, const WriteOptions& options) const
{
    return guardFormatCall<WriteResult>(kFailurePrefix, [&] { return writeSplat(cloud, options); });
}

} // namespace tes
