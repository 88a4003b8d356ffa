#include "formats/spz_writer.h"

#include <fmt/format.h>

#include "formats/format_guard.h"
#include "formats/spz/spz_save.h"
#include "formats/spz_conversion.h"

namespace tes
{

namespace
{

constexpr std::string_view kFailurePrefix = "spz write failed";

WriteResult writeSpz(const SplatCloud& cloud, const WriteOptions& options)
{
    if (std::string message = validateBeforeWrite(cloud, options); !message.empty())
        return WriteResult::fromError(std::move(message));
    // The conversion copies the arrays by numPoints and shDegree, so they must match first.
    if (std::string message = validateSplatCloud(cloud, false); !message.empty())
        return WriteResult::fromError(fmt::format("{}: {}", kFailurePrefix, message));

    std::vector<uint8_t> bytes;
    if (!spz::saveSpz(cloudToSpz(cloud), spz::PackOptions(), &bytes))
        return WriteResult::fromMessage(kFailurePrefix);
    return WriteResult::fromBytes(std::move(bytes));
}

} // namespace

WriteResult SpzWriter::write(const SplatCloud& cloud, const WriteOptions& options) const
{
    return guardFormatCall<WriteResult>(kFailurePrefix, [&] { return writeSpz(cloud, options); });
}

} // namespace tes
