#include "tests/support/test_clouds.h"

namespace vexa::test
{

tes::SplatCloud makeTestCloud(int numPoints, int shDegree, uint64_t seed)
{
    SeededRandom random(seed);
    tes::SplatCloud cloud = tes::makeSizedCloud(numPoints, shDegree, "");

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
