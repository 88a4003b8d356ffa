#pragma once

// The KD-tree of the simplifier's neighbour searches, built on all cores. nanoflann's own concurrent
// build takes one lock for every node it allocates, which on eight threads made it no faster than its
// serial build. Here the top levels are split by OpenMP tasks (their few nodes allocated under a lock),
// and each subtree below them is built by nanoflann's serial build on a tree of the thread's own whose
// pool keeps the subtree's nodes. The splits are nanoflann's, made on the same ranges, so the tree,
// and every answer of a search, is the one the serial build makes.

#include <memory>
#include <vector>

#include "simplify/knn_adaptor.h"

namespace vexa::simplify
{

class ParallelKdTree
{
public:
    // `adaptor` must outlive the tree. `threads` <= 1 builds on the calling thread.
    ParallelKdTree(const kx::knn::PointCloudAdaptor& adaptor, int threads);

    const kx::knn::KdTree& tree() const { return *whole; }

private:
    std::unique_ptr<kx::knn::KdTree> whole;
    // One per thread: their pools hold the subtrees' nodes; their index arrays are freed after the build.
    std::vector<std::unique_ptr<kx::knn::KdTree>> subtreeOwners;
};

} // namespace vexa::simplify
