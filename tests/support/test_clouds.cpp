/*
 * Fills clouds from a single seeded generator, one whole array after another. The order of the
 * loops is therefore part of the result: swapping two of them changes the cloud of every seed.
 */
#include "tests/support/test_clouds.h"

#include <cmath>

namespace vexa::test
{

std::array<float, 4> randomUnitQuaternion(SeededRandom& random)
{
    std::array<float, 4> q;
    // Sums the squares; the root is taken only when dividing. Components of 1, 1, 1 and 1 sum to 4
    // and become 0.5 each.
    float length = 0;
    for (float& c : q)
    {
        c = random.uniform(-1, 1);
        length += c * c;
    }
    for (float& c : q)
        c /= std::sqrt(length);
    return q;
}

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
