#pragma once

// The SH palette of the SOG writer: k-means over one vector of higher SH coefficients per splat.
// The kernels run as OpenMP loops over rows; sums and counts are accumulated serially between them,
// so the result does not depend on the number of threads.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tes
{

struct VectorKmeansResult
{
    std::vector<float> centroids; // k rows of dims values, row c at c * dims
    std::vector<uint16_t> labels; // one centroid index per input row
};

// The width a row of `dims` values is widened to for the distance kernels: 12 for 9, 48 for 45, else
// dims (24 stays 24), so the fixed-width kernels work on whole groups of four.
int paddedShWidth(int dims);

// Copies `numRows` rows of `dims` floats into rows of `paddedDims` floats (>= dims), the added
// columns 0. `rows` holds numRows * dims values.
std::vector<float> padShVectors(std::span<const float> rows, size_t numRows, int dims, int paddedDims);

// Instruction sets of the distance kernel. Each gives the same result for any thread count. The two AVX
// kernels agree exactly; the portable one has no fused multiply-add, so it may round near-ties apart.
enum class KmeansKernel
{
    Widest, // the widest the processor runs
    Avx512,
    Avx2,
    Portable,
};

// True when this processor runs `kernel`.
bool kmeansKernelAvailable(KmeansKernel kernel);

// How a pass finds each row's nearest centroid.
enum class KmeansSearch
{
    // Palettes of kCoarseSearchMinCentroids entries or more, clustering at least
    // kCoarseSearchMinRowsPerCentroid rows per entry, search through coarse groups: the centroids are
    // clustered into groups of about 256, and a row is compared with the members of the 16 groups
    // whose centres are nearest to it. The nearest centroid is found whenever it lies in those groups
    // (it then gets the same label as the full search), otherwise one nearly as near; a pass costs
    // some 15 times less against 65,536 centroids. Other palettes search fully (with fewer rows per
    // entry the passes settle within a few anyway).
    Auto,
    Full, // every row against every centroid
};
inline constexpr uint32_t kCoarseSearchMinCentroids = 4096;
inline constexpr uint32_t kCoarseSearchMinRowsPerCentroid = 4;

// k centroids of `numRows` rows of `dims` floats (k <= 65536: labels are 16-bit). With k >= numRows
// every row is its own centroid (the remaining centroids repeat the last row) and row i gets label i.
// Otherwise at most maxIterations Lloyd passes from rows spread evenly over the input, stopping after
// the second or later pass that changes fewer than 1% of the labels; a centroid left without rows is
// re-seeded with its first seed. Empty result when numRows, dims or k is 0, or when the processor lacks
// the requested kernel. Rows that are all bit for bit the same give that row as every centroid and
// label 0 everywhere, without passes.
VectorKmeansResult kmeansVectors(std::span<const float> rows, uint32_t numRows, int32_t dims, uint32_t k,
                                 int32_t maxIterations, KmeansKernel kernel = KmeansKernel::Widest,
                                 KmeansSearch search = KmeansSearch::Auto);

} // namespace tes
