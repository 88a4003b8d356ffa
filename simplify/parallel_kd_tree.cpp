#include "simplify/parallel_kd_tree.h"

#include <algorithm>
#include <mutex>

#include "formats/parallel_blocks.h"
#include "simplify/parallel_loops.h"

namespace vexa::simplify
{

namespace
{

using kx::knn::KdTree;
using Node = KdTree::Node;
using Box = KdTree::BoundingBox;
using Offset = KdTree::Offset;

// Below this many points the serial build is quicker than starting tasks.
constexpr size_t kMinParallelPoints = size_t(1) << 15;

// Splits per thread below the top: subtrees of uneven size still share out evenly.
constexpr int kExtraLevels = 3;

const nanoflann::KDTreeSingleIndexAdaptorParams
    kSerialParams(kx::knn::kLeafSize, nanoflann::KDTreeSingleIndexAdaptorFlags::SkipInitialBuildIndex, 1);

struct Build
{
    KdTree& whole;
    std::vector<std::unique_ptr<KdTree>>& owners;
    std::mutex topNodes;
    ParallelErrors errors;

    // The subtree over [left, right) built by the serial build on this thread's own tree, which
    // partitions a copy of the range at the start of its index array (so that array holds the
    // largest range the thread builds, not the whole cloud); the range is then copied back and the
    // leaves moved to its place.
    Node* subtree(Offset left, Offset right, Box& box)
    {
        KdTree& own = *owners[static_cast<size_t>(tes::parallelThreadIndex())];
        const Offset count = right - left;
        if (own.vAcc_.size() < count)
            own.vAcc_.resize(count);
        std::copy(whole.vAcc_.begin() + std::ptrdiff_t(left), whole.vAcc_.begin() + std::ptrdiff_t(right),
                  own.vAcc_.begin());
        Node* node = own.divideTree(own, 0, count, box);
        std::copy(own.vAcc_.begin(), own.vAcc_.begin() + std::ptrdiff_t(count),
                  whole.vAcc_.begin() + std::ptrdiff_t(left));
        shiftLeaves(node, left);
        return node;
    }

    static void shiftLeaves(Node* node, Offset offset)
    {
        if (!node->child1 && !node->child2)
        {
            node->node_type.lr.left += offset;
            node->node_type.lr.right += offset;
            return;
        }
        shiftLeaves(node->child1, offset);
        shiftLeaves(node->child2, offset);
    }

    // nanoflann's divideTree for the top `levels` levels, with the two halves of each node as tasks.
    void split(Offset left, Offset right, Box& box, Node*& slot, int levels)
    {
        if (levels == 0 || right - left <= 4 * kx::knn::kLeafSize)
        {
            errors.run([&] { slot = subtree(left, right, box); });
            return;
        }
        Node* node = nullptr;
        Offset idx = 0;
        KdTree::Dimension cutfeat = 0;
        KdTree::DistanceType cutval = 0;
        bool leaf = true;
        errors.run(
            [&]
            {
                {
                    std::lock_guard<std::mutex> lock(topNodes);
                    node = whole.pool_.allocate<Node>();
                }
                leaf = whole.makeNode(whole, node, left, right, box, idx, cutfeat, cutval);
            });
        slot = node;
        if (leaf || errors.anyFailed())
            return;

        Box leftBox(box);
        leftBox[cutfeat].high = cutval;
        Box rightBox(box);
        rightBox[cutfeat].low = cutval;
#pragma omp task shared(leftBox, node) firstprivate(left, idx, levels)
        split(left, left + idx, leftBox, node->child1, levels - 1);
#pragma omp task shared(rightBox, node) firstprivate(left, right, idx, levels)
        split(left + idx, right, rightBox, node->child2, levels - 1);
#pragma omp taskwait
        if (!errors.anyFailed())
            whole.finalizeSplitNode(whole, node, cutfeat, leftBox, rightBox, box);
    }
};

} // namespace

ParallelKdTree::ParallelKdTree(const kx::knn::PointCloudAdaptor& adaptor, int threads)
    : whole(std::make_unique<KdTree>(3, adaptor, kSerialParams))
{
    const size_t count = adaptor.count;
    if (threads <= 1 || count < kMinParallelPoints)
    {
        whole->buildIndex();
        return;
    }

    whole->vAcc_.resize(count);
#pragma omp parallel for schedule(static)
    for (int64_t s = 0; s < static_cast<int64_t>(count); ++s)
        whole->vAcc_[static_cast<size_t>(s)] = static_cast<uint32_t>(s);
    whole->computeBoundingBox(whole->root_bbox_);

    for (int t = 0; t < threads; ++t)
        subtreeOwners.push_back(std::make_unique<KdTree>(3, adaptor, kSerialParams));
    int levels = kExtraLevels;
    for (int t = 1; t < threads; t *= 2)
        ++levels;

    Build build{*whole, subtreeOwners, {}, {}};
#pragma omp parallel num_threads(threads)
#pragma omp single
    build.split(0, static_cast<Offset>(count), whole->root_bbox_, whole->root_node_, levels);
    build.errors.rethrowFirst();
    // The subtrees' nodes stay in their owners' pools; their index arrays were scratch.
    for (const std::unique_ptr<KdTree>& owner : subtreeOwners)
        std::vector<uint32_t>().swap(owner->vAcc_);
}

} // namespace vexa::simplify
