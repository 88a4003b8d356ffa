/*
 * Builds the value-or-error results of readers and writers, allocates clouds and checks their
 * consistency. finishRead and validateBeforeWrite both rest on validateSplatCloud, which reports
 * the first problem as text and uses an empty string for success. It compares array sizes before
 * it looks at any values.
 */
#include "formats/splat_cloud.h"

#include <cmath>
#include <span>

#include <fmt/format.h>

namespace tes
{

ReadResult ReadResult::fromCloud(SplatCloud&& cloud)
{
    ReadResult result;
    result.cloud = std::move(cloud);
    return result;
}

ReadResult ReadResult::fromError(std::string&& message)
{
    ReadResult result;
    result.error = std::move(message);
    return result;
}

WriteResult WriteResult::fromBytes(std::vector<uint8_t>&& bytes)
{
    WriteResult result;
    result.bytes = std::move(bytes);
    return result;
}

WriteResult WriteResult::fromError(std::string&& message)
{
    WriteResult result;
    result.error = std::move(message);
    return result;
}

// Takes a view and copies it, so literals can be passed without first building a string for
// fromError.
WriteResult WriteResult::fromMessage(std::string_view message)
{
    WriteResult result;
    result.error = std::string(message);
    return result;
}

SplatCloud makeSizedCloud(int32_t numPoints, int32_t shDegree, std::string_view sourceFormat)
{
    // A negative count would wrap to a huge size here, so callers must check it beforehand.
    const size_t n = static_cast<size_t>(numPoints);
    SplatCloud cloud;
    cloud.numPoints = numPoints;
    cloud.shDegree = shDegree;
    cloud.sourceFormat = std::string(sourceFormat);
    cloud.positions.resize(n * 3);
    cloud.scales.resize(n * 3);
    cloud.rotations.resize(n * 4);
    cloud.alphas.resize(n);
    cloud.colors.resize(n * 3);
    // Degree 0 has no higher coefficients and leaves this array empty; degree 3 gives 15 * 3 = 45
    // values per splat.
    cloud.sh.resize(n * static_cast<size_t>(shRestCount(shDegree)) * 3);
    return cloud;
}

ReadResult finishRead(SplatCloud&& cloud, const ReadOptions& options)
{
    if (options.validate)
    {
        std::string message = validateSplatCloud(cloud, true);
        if (!message.empty())
            return ReadResult::fromError(std::move(message));
    }
    return ReadResult::fromCloud(std::move(cloud));
}

std::string validateBeforeWrite(const SplatCloud& cloud, const WriteOptions& options)
{
    return options.validate ? validateSplatCloud(cloud, true) : std::string();
}

std::string sizeMismatchMessage(uint64_t actual, uint64_t expected, std::string_view field)
{
    if (actual == expected)
        return {};
    return fmt::format("{} size mismatch, got {}, expect {}", field, actual, expected);
}

namespace
{

bool allFinite(std::span<const float> values)
{
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

} // namespace

std::string validateSplatCloud(const SplatCloud& cloud, bool checkFinite)
{
    // Must come before the conversion to unsigned, which would turn -1 into an enormous count.
    if (cloud.numPoints < 0)
        return "numPoints is negative";

    const uint64_t n = uint64_t(cloud.numPoints);
    const int d = cloud.shDegree;
    // Degree 1 expects 4 * 3 - 3 = 9 values per splat, degree 2 expects 24 and degree 3 expects
    // 45. Other degrees expect 0, and those outside 0..3 are rejected after the loop even if sh is
    // empty.
    const uint64_t expectedSh = d > 0 && d <= 3 ? uint64_t((d + 1) * (d + 1) * 3 - 3) * n : 0;

    // Holds references, so listing the arrays copies no data; the table must not outlive the
    // cloud.
    struct Field
    {
        const char* name;
        const std::vector<float>& values;
        uint64_t expected;
    };
    const Field fields[] = {
        {"positions", cloud.positions, 3 * n}, {"scales", cloud.scales, 3 * n}, {"rotations", cloud.rotations, 4 * n},
        {"alphas", cloud.alphas, n},           {"colors", cloud.colors, 3 * n}, {"sh", cloud.sh, expectedSh},
    };

    // The order of the table decides which mismatch is reported when there are several.
    for (const Field& field : fields)
    {
        std::string message = sizeMismatchMessage(field.values.size(), field.expected, field.name);
        if (!message.empty())
            return message;
    }
    // A degree outside 0..3 has no coefficient layout, so no sh array can match it.
    if (d < 0 || d > 3)
        return fmt::format("sh size mismatch, got {}, shDegree {} is outside 0..3", cloud.sh.size(), d);

    // Covers the arrays in the table only; extraAttributes are checked neither for size nor for
    // finite values.
    if (checkFinite)
        for (const Field& field : fields)
            if (!allFinite(field.values))
                return fmt::format("{} contains non-finite value", field.name);

    return {};
}

} // namespace tes
