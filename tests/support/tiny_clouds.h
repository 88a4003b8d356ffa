#pragma once

// Hand-placed clouds of a few isotropic splats, for frames whose pixels a test can reason about.

#include <initializer_list>

#include <glm/glm.hpp>

#include "formats/splat_cloud.h"

namespace vexa::test
{

struct TinySplat
{
    glm::vec3 position;
    float logScale; // natural log, the same on all three axes
    float logit;    // opacity as logit
    glm::vec3 dc;   // SH degree-0 coefficients
};

// A degree-0 cloud holding `splats` in order, each with the identity rotation.
inline tes::SplatCloud makeTinyCloud(std::initializer_list<TinySplat> splats)
{
    tes::SplatCloud cloud;
    for (const TinySplat& s : splats)
    {
        cloud.positions.insert(cloud.positions.end(), {s.position.x, s.position.y, s.position.z});
        cloud.scales.insert(cloud.scales.end(), {s.logScale, s.logScale, s.logScale});
        cloud.rotations.insert(cloud.rotations.end(), {1.0f, 0.0f, 0.0f, 0.0f});
        cloud.alphas.push_back(s.logit);
        cloud.colors.insert(cloud.colors.end(), {s.dc.x, s.dc.y, s.dc.z});
        ++cloud.numPoints;
    }
    return cloud;
}

} // namespace vexa::test
