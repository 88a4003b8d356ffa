#include "formats/spz_writer.h"

#include <fmt/format.h>

#include "formats/format_guard.h"
#include "formats/spz/spz_save.h"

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

    // The saver reads the cloud's arrays in place (its quaternions w first): what cloudToSpz would
    // hand it, without copying every array of a large cloud first.
    const spz::CloudView view{cloud.numPoints, cloud.shDegree, cloud.antialiased, cloud.positions, cloud.scales,
                              cloud.rotations, cloud.alphas,   cloud.colors,      cloud.sh,        true};
    std::vector<uint8_t> bytes;
    if (!spz::saveSpz(view, spz::PackOptions(), &bytes))
        return WriteResult::fromMessage(kFailurePrefix);
    return WriteResult::fromBytes(std::move(bytes));
}

} // namespace

WriteResult SpzWriter::write(const SplatCloud& cloud, const WriteOptions& options) const
{
    return guardFormatCall<WriteResult>(kFailurePrefix, [&] { return writeSpz(cloud, options); });
}

} // namespace tes
