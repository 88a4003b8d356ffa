#include "tests/support/test_clouds.h"

namespace vexa::test
{

tes::SplatCloud makeTestCloud(int numPoints, int shDegree, uint64_t seed)
{
    SeededRandom random(seed);
    const size_t n = size_t(numPoints);
    const size_t shRest = size_t(tes::shRestCount(shDegree));

    tes::SplatCloud cloud;
    cloud.numPoints = numPoints;
    cloud.shDegree = shDegree;
    cloud.positions.resize(n * 3);
    cloud.scales.resize(n * 3);
    cloud.rotations.resize(n * 4);
    cloud.alphas.resize(n);
    cloud.colors.resize(n * 3);
    cloud.sh.resize(n * shRest * 3);

    for (float& v : cloud.positions)
        v = random.uniform(-10.0f, 10.0f);
    for (float& v : cloud.scales)
        v = random.uniform(-6.0f, 0.5f);
    for (float& v : cloud.rotations)
        v = random.uniform(-1.0f, 1.0f);
    for (float& v : cloud.alphas)
        v = random.uniform(-6.0f, 6.0f);
    for (float& v : cloud.colors)
        v = random.uniform(-2.0f, 2.0f);
    for (float& v : cloud.sh)
        v = random.uniform(-0.5f, 0.5f);
    return cloud;
}

} // namespace vexa::test
