#include "formats/spz_conversion.h"

#include <algorithm>
#include <utility>

#include "formats/spz/spz_attributes.h"

namespace tes
{

SplatCloud cloudFromSpz(spz::UnpackedCloud&& record)
{
    SplatCloud cloud;
    const size_t n = size_t(std::max(record.numPoints, 0));
    cloud.numPoints = record.numPoints;
    cloud.shDegree = std::min(record.shDegree, 3);
    cloud.antialiased = record.antialiased;
    cloud.sourceFormat = "spz";
    cloud.positions = std::move(record.positions);
    cloud.scales = std::move(record.scales);
    cloud.alphas = std::move(record.alphas);
    cloud.colors = std::move(record.colors);

    // x, y, z, w to w, x, y, z in place
    cloud.rotations = std::move(record.rotations);
    for (size_t i = 0; i + 4 <= cloud.rotations.size(); i += 4)
        std::rotate(cloud.rotations.begin() + i, cloud.rotations.begin() + i + 3, cloud.rotations.begin() + i + 4);

    cloud.sh = std::move(record.sh);
    const size_t fileRest = size_t(spz::shCoefficientsPerChannel(record.shDegree));
    const size_t cloudRest = size_t(shRestCount(cloud.shDegree));
    if (fileRest != cloudRest && cloud.sh.size() == n * fileRest * 3)
    {
        // coefficient-major in both, so dropping band 4 keeps the first cloudRest coefficients of each
        // splat; the rows move forward, never onto a row not yet read
        for (size_t i = 0; i < n; ++i)
            std::copy_n(cloud.sh.begin() + i * fileRest * 3, cloudRest * 3, cloud.sh.begin() + i * cloudRest * 3);
        cloud.sh.resize(n * cloudRest * 3);
    }
    return cloud;
}

spz::UnpackedCloud cloudToSpz(const SplatCloud& cloud)
{
    spz::UnpackedCloud record;
    record.numPoints = cloud.numPoints;
    record.shDegree = cloud.shDegree;
    record.antialiased = cloud.antialiased;
    record.positions = cloud.positions;
    record.scales = cloud.scales;
    record.alphas = cloud.alphas;
    record.colors = cloud.colors;
    record.sh = cloud.sh;

    // never past the array, whatever numPoints says; the saver refuses a record whose sizes disagree
    record.rotations.resize(cloud.rotations.size());
    const size_t quaternions = std::min(size_t(std::max(cloud.numPoints, 0)), cloud.rotations.size() / 4);
    for (size_t i = 0; i < quaternions; ++i)
    {
        record.rotations[i * 4] = cloud.rotations[i * 4 + 1];
        record.rotations[i * 4 + 1] = cloud.rotations[i * 4 + 2];
        record.rotations[i * 4 + 2] = cloud.rotations[i * 4 + 3];
        record.rotations[i * 4 + 3] = cloud.rotations[i * 4];
    }
    return record;
}

} // namespace tes
