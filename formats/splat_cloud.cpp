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

WriteResult WriteResult::fromMessage(std::string_view message)
{
    WriteResult result;
    result.error = std::string(message);
    return result;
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
    if (cloud.numPoints < 0)
        return "numPoints is negative";

    const uint64_t n = uint64_t(cloud.numPoints);
    const int d = cloud.shDegree;
    const uint64_t expectedSh = d > 0 && d <= 3 ? uint64_t((d + 1) * (d + 1) * 3 - 3) * n : 0;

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

    for (const Field& field : fields)
    {
        std::string message = sizeMismatchMessage(field.values.size(), field.expected, field.name);
        if (!message.empty())
            return message;
    }
    // A degree outside 0..3 has no coefficient layout, so no sh array can match it.
    if (d < 0 || d > 3)
        return fmt::format("sh size mismatch, got {}, shDegree {} is outside 0..3", cloud.sh.size(), d);

    if (checkFinite)
        for (const Field& field : fields)
            if (!allFinite(field.values))
                return fmt::format("{} contains non-finite value", field.name);

    return {};
}

} // namespace tes
