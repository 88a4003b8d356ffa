#pragma once

// The nanoflann dataset adaptor over packed float x, y, z positions and the KD-tree type the
// simplifier's neighbour searches use (L2 metric with 64-bit squared distances, 32-bit indices).

#include <cstddef>
#include <cstdint>

#include <nanoflann.hpp>

namespace kx::knn
{

struct PointCloudAdaptor
{
    const float* points = nullptr; // 3 floats per point
    size_t count = 0;

    size_t kdtree_get_point_count() const { return count; }

    double kdtree_get_pt(uint32_t index, size_t dimension) const
    {
        return static_cast<double>(points[3 * static_cast<size_t>(index) + dimension]);
    }

    // No precomputed box: nanoflann computes it.
    template <typename Box> bool kdtree_get_bbox(Box&) const { return false; }
};

using KdTree =
    nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, PointCloudAdaptor, double, uint32_t>,
                                        PointCloudAdaptor, 3, uint32_t>;

inline constexpr size_t kLeafSize = 10;

} // namespace kx::knn
