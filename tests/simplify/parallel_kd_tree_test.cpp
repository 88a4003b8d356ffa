#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "simplify/parallel_kd_tree.h"
#include "tests/support/test_clouds.h"

namespace
{

using kx::knn::KdTree;

// Compares two subtrees node by node: the same splits, leaf ranges and split planes.
void expectSameNodes(const KdTree::Node* a, const KdTree::Node* b, const std::string& where)
{
    ASSERT_EQ(a == nullptr, b == nullptr) << where;
    if (a == nullptr)
        return;
    ASSERT_EQ(a->child1 == nullptr, b->child1 == nullptr) << where;
    if (a->child1 == nullptr && a->child2 == nullptr)
    {
        EXPECT_EQ(a->node_type.lr.left, b->node_type.lr.left) << where;
        EXPECT_EQ(a->node_type.lr.right, b->node_type.lr.right) << where;
        return;
    }
    ASSERT_EQ(a->node_type.sub.divfeat, b->node_type.sub.divfeat) << where;
    EXPECT_EQ(a->node_type.sub.divlow, b->node_type.sub.divlow) << where;
    EXPECT_EQ(a->node_type.sub.divhigh, b->node_type.sub.divhigh) << where;
    expectSameNodes(a->child1, b->child1, where + "L");
    if (::testing::Test::HasFatalFailure())
        return;
    expectSameNodes(a->child2, b->child2, where + "R");
}

// Checks that the tree built on several threads is the one nanoflann's serial build makes (same
// index order, nodes, split planes and box) on clouds that stress the splits: scattered points,
// tight clusters with repeated positions, points on a line and on a plane, and one thread.
TEST(ParallelKdTree, SameTreeAsTheSerialBuild)
{
    struct Case
    {
        const char* name;
        size_t count;
        int threads;
        int shape; // 0 scattered, 1 clusters with repeats, 2 line, 3 plane
    };
    const Case cases[] = {
        {"scattered", 120000, 8, 0}, {"clusters", 90000, 8, 1},   {"line", 70000, 5, 2},
        {"plane", 70000, 3, 3},      {"one thread", 50000, 1, 0}, {"below the parallel size", 2000, 8, 0},
    };
    for (const Case& c : cases)
    {
        vexa::test::SeededRandom random(5);
        std::vector<float> points(3 * c.count);
        for (size_t i = 0; i < c.count; ++i)
        {
            float* p = points.data() + 3 * i;
            const float u = static_cast<float>(random.below(1u << 20)) / float(1u << 20);
            const float v = static_cast<float>(random.below(1u << 20)) / float(1u << 20);
            const float w = static_cast<float>(random.below(1u << 20)) / float(1u << 20);
            switch (c.shape)
            {
            case 0:
                p[0] = u * 10, p[1] = v * 5, p[2] = w;
                break;
            case 1:
                p[0] = float(random.below(40)), p[1] = float(random.below(3)), p[2] = random.below(2) ? w : 0;
                break;
            case 2:
                p[0] = u, p[1] = 2 * u, p[2] = -u;
                break;
            default:
                p[0] = u, p[1] = v, p[2] = 1;
                break;
            }
        }
        const kx::knn::PointCloudAdaptor adaptor{points.data(), c.count};
        const KdTree serial(3, adaptor,
                            nanoflann::KDTreeSingleIndexAdaptorParams(
                                kx::knn::kLeafSize, nanoflann::KDTreeSingleIndexAdaptorFlags::None, 1));
        const vexa::simplify::ParallelKdTree parallel(adaptor, c.threads);
        const KdTree& tree = parallel.tree();
        EXPECT_EQ(tree.vAcc_, serial.vAcc_) << c.name;
        for (size_t d = 0; d < 3; ++d)
        {
            EXPECT_EQ(tree.root_bbox_[d].low, serial.root_bbox_[d].low) << c.name;
            EXPECT_EQ(tree.root_bbox_[d].high, serial.root_bbox_[d].high) << c.name;
        }
        expectSameNodes(tree.root_node_, serial.root_node_, std::string(c.name) + " ");

        // and a search answers the same
        const double query[3] = {points[0], points[1], points[2]};
        uint32_t a[8], b[8];
        double da[8], db[8];
        ASSERT_EQ(tree.knnSearch(query, 8, a, da), serial.knnSearch(query, 8, b, db)) << c.name;
        for (int r = 0; r < 8; ++r)
            EXPECT_EQ(da[r], db[r]) << c.name;
    }
}

} // namespace
