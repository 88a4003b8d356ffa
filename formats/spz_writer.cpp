#include "formats/spz_writer.h"

#include <exception>

#include <fmt/format.h>

#include "formats/spz/spz_save.h"
#include "formats/spz_conversion.h"

namespace tes
{

namespace
{

WriteResult writeSpz(const SplatCloud& cloud, const WriteOptions& options)
{
    if (options.validate)
    {
        std::string message = validateSplatCloud(cloud, true);
        if (!message.empty())
            return WriteResult::fromError(std::move(message));
    }
    // The conversion copies the arrays by numPoints and shDegree, so they must match first.
    if (std::string message = validateSplatCloud(cloud, false); !message.empty())
        return WriteResult::fromError(fmt::format("spz write failed: {}", message));

    std::vector<uint8_t> bytes;
    if (!spz::saveSpz(cloudToSpz(cloud), spz::PackOptions(), &bytes))
        return WriteResult::fromMessage("spz write failed");
    return WriteResult::fromBytes(std::move(bytes));
}

} // namespace

WriteResult SpzWriter::write(const SplatCloud& cloud, const WriteOptions& options) const
{
    try
    {
        return writeSpz(cloud, options);
    }
    catch (const std::exception& e)
    {
        return WriteResult::fromError(fmt::format("spz write failed: {}", e.what()));
    }
}

} // namespace tes
