#include <vector>

#include <gtest/gtest.h>
#include <omp.h>

#include "formats/sog_vector_kmeans.h"
#include "tests/support/test_clouds.h"

namespace
{

using tes::KmeansKernel;
using tes::kmeansVectors;
using tes::VectorKmeansResult;

// The kernels this processor runs, the default choice first.
std::vector<KmeansKernel> availableKernels()
{
    std::vector<KmeansKernel> kernels;
    for (KmeansKernel kernel : {KmeansKernel::Widest, KmeansKernel::Avx512, KmeansKernel::Avx2, KmeansKernel::Portable})
        if (tes::kmeansKernelAvailable(kernel))
            kernels.push_back(kernel);
    return kernels;
}

std::vector<float> randomRows(size_t count, int dims, uint64_t seed)
{
    vexa::test::SeededRandom random(seed);
    std::vector<float> rows(count * size_t(dims));
    for (float& v : rows)
        v = random.uniform(-0.5f, 0.5f);
    return rows;
}

// Checks the padded widths: 9 and 45 widen to whole groups of four, others stay.
TEST(SogVectorKmeans, PaddedWidths)
{
    EXPECT_EQ(tes::paddedShWidth(9), 12);
    EXPECT_EQ(tes::paddedShWidth(24), 24);
    EXPECT_EQ(tes::paddedShWidth(45), 48);
    EXPECT_EQ(tes::paddedShWidth(5), 5);
    EXPECT_EQ(tes::padShVectors(std::vector<float>{1, 2, 3, 4}, 2, 2, 3), (std::vector<float>{1, 2, 0, 3, 4, 0}));
}

// Checks that with at least as many centroids as rows every row is its own centroid.
TEST(SogVectorKmeans, MoreCentroidsThanRows)
{
    const std::vector<float> rows = randomRows(5, 9, 1);
    const VectorKmeansResult result = kmeansVectors(rows, 5, 9, 8, 10);
    ASSERT_EQ(result.centroids.size(), 8u * 9);
    for (size_t c = 0; c < 8; ++c)
    {
        const size_t row = std::min<size_t>(c, 4);
        EXPECT_EQ(
            std::vector<float>(result.centroids.begin() + std::ptrdiff_t(c * 9),
                               result.centroids.begin() + std::ptrdiff_t(c * 9 + 9)),
            std::vector<float>(rows.begin() + std::ptrdiff_t(row * 9), rows.begin() + std::ptrdiff_t(row * 9 + 9)))
            << "centroid " << c;
    }
    EXPECT_EQ(result.labels, (std::vector<uint16_t>{0, 1, 2, 3, 4}));
}

// Checks that zero rows, width or centroid count give an empty result.
TEST(SogVectorKmeans, EmptyInputs)
{
    const std::vector<float> rows = randomRows(4, 3, 2);
    for (const VectorKmeansResult& result :
         {kmeansVectors(rows, 0, 3, 4, 10), kmeansVectors(rows, 4, 0, 4, 10), kmeansVectors(rows, 4, 3, 0, 10)})
    {
        EXPECT_TRUE(result.centroids.empty());
        EXPECT_TRUE(result.labels.empty());
    }
}

// Checks clustering on well separated clusters, one seed in each, at every kernel width: each row
// gets its cluster and each centroid is the mean of its rows summed in row order.
TEST(SogVectorKmeans, SeparatedClustersAtEveryWidth)
{
    constexpr uint32_t kClusters = 20; // not a whole number of 16-centroid blocks
    constexpr uint32_t kRowsPerCluster = 15;
    constexpr uint32_t n = kClusters * kRowsPerCluster; // not a whole number of tiles
    for (int dims : {3, 5, 9, 24, 45})
    {
        vexa::test::SeededRandom random{uint64_t(dims)};
        std::vector<float> rows(size_t(n) * size_t(dims));
        for (uint32_t c = 0; c < kClusters; ++c)
            for (uint32_t r = 0; r < kRowsPerCluster; ++r)
                for (int d = 0; d < dims; ++d)
                {
                    const float centre = d == int(c % uint32_t(dims)) ? 10.0f * float(c + 1) : float(c) * 0.5f;
                    rows[(size_t(c) * kRowsPerCluster + r) * size_t(dims) + size_t(d)] =
                        centre + random.uniform(-0.01f, 0.01f);
                }

        for (KmeansKernel kernel : availableKernels())
        {
            const VectorKmeansResult result = kmeansVectors(rows, n, dims, kClusters, 10, kernel);
            const int kernelId = int(kernel);
            ASSERT_EQ(result.labels.size(), n);
            ASSERT_EQ(result.centroids.size(), size_t(kClusters) * size_t(dims));
            for (uint32_t i = 0; i < n; ++i)
                ASSERT_EQ(result.labels[i], i / kRowsPerCluster)
                    << "dims " << dims << " row " << i << " kernel " << kernelId;
            for (uint32_t c = 0; c < kClusters; ++c)
                for (int d = 0; d < dims; ++d)
                {
                    float sum = 0.0f;
                    for (uint32_t r = 0; r < kRowsPerCluster; ++r)
                        sum += rows[(size_t(c) * kRowsPerCluster + r) * size_t(dims) + size_t(d)];
                    EXPECT_EQ(result.centroids[size_t(c) * size_t(dims) + size_t(d)], (1.0f / kRowsPerCluster) * sum)
                        << "dims " << dims << " centroid " << c << " column " << d << " kernel " << kernelId;
                }
        }
    }
}

// Checks that rows at equal distance from many centroids, across lanes and blocks, take the lowest index.
TEST(SogVectorKmeans, TiesGoToTheLowestIndex)
{
    for (int dims : {5, 9, 45})
    {
        std::vector<float> rows(64 * size_t(dims));
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i] = i % size_t(dims) == 0 ? 0.5f : 0.25f; // every row the same; means are exact
        for (KmeansKernel kernel : availableKernels())
        {
            const VectorKmeansResult result = kmeansVectors(rows, 64, dims, 40, 10, kernel);
            EXPECT_EQ(result.labels, std::vector<uint16_t>(64, 0)) << dims << " kernel " << int(kernel);
            EXPECT_EQ(result.centroids, std::vector<float>(rows.begin(), rows.begin() + 40 * dims))
                << dims << " kernel " << int(kernel);
        }
    }
}

// Checks that one row repeated, whose mean would not be exact in floats, gives that row as every
// centroid and label 0 everywhere, with the full search and with a palette large enough for the coarse one.
TEST(SogVectorKmeans, IdenticalRowsTakeTheRowItself)
{
    struct Case
    {
        uint32_t rowCount;
        uint32_t k;
        tes::KmeansSearch search;
    };
    for (const Case& test : {Case{5000, 1024, tes::KmeansSearch::Full}, Case{5000, 1024, tes::KmeansSearch::Auto},
                             Case{4 * 4096, 4096, tes::KmeansSearch::Auto}})
    {
        std::vector<float> row(45);
        for (size_t d = 0; d < row.size(); ++d)
            row[d] = 0.1f * static_cast<float>(d) - 1.7f;
        std::vector<float> rows;
        for (uint32_t i = 0; i < test.rowCount; ++i)
            rows.insert(rows.end(), row.begin(), row.end());
        const VectorKmeansResult result =
            kmeansVectors(rows, test.rowCount, 45, test.k, 10, KmeansKernel::Widest, test.search);
        EXPECT_EQ(result.labels, std::vector<uint16_t>(test.rowCount, 0)) << test.rowCount;
        EXPECT_EQ(result.centroids, std::vector<float>(rows.begin(), rows.begin() + std::ptrdiff_t(test.k) * 45))
            << test.rowCount;
    }
}

// Checks the passes on a case worked by hand: rows 0..6 at (1, 1, 1), row 7 at (100, 1, 1), seeds rows
// 0, 2, 4, 6. Pass 0 ties everything to centroid 0, which moves to the mean; pass 1 sends rows 0..6 to
// centroid 1 and leaves centroid 0 to row 7; centroids 2 and 3 stay on their seed; pass 2 changes nothing.
TEST(SogVectorKmeans, ConvergesOverSeveralPasses)
{
    std::vector<float> rows(8 * 3, 1.0f);
    rows[7 * 3 + 0] = 100.0f;
    const VectorKmeansResult result = kmeansVectors(rows, 8, 3, 4, 10);
    EXPECT_EQ(result.labels, (std::vector<uint16_t>{1, 1, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(result.centroids, (std::vector<float>{100, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));

    // one pass only: the labels of pass 0 and the centroids after it
    const VectorKmeansResult onePass = kmeansVectors(rows, 8, 3, 4, 1);
    EXPECT_EQ(onePass.labels, std::vector<uint16_t>(8, 0));
    EXPECT_EQ(onePass.centroids, (std::vector<float>{13.375f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
}

// Checks that the portable kernel is always there and that the two AVX kernels agree exactly on random
// rows, which are full of near-ties.
TEST(SogVectorKmeans, KernelsAgree)
{
    EXPECT_TRUE(tes::kmeansKernelAvailable(KmeansKernel::Widest));
    EXPECT_TRUE(tes::kmeansKernelAvailable(KmeansKernel::Portable));
    if (!tes::kmeansKernelAvailable(KmeansKernel::Avx512) || !tes::kmeansKernelAvailable(KmeansKernel::Avx2))
        GTEST_SKIP() << "this processor lacks AVX-512 or AVX2";
    for (int dims : {9, 24, 45, 7})
    {
        const std::vector<float> rows = randomRows(3001, dims, 90 + uint64_t(dims));
        const VectorKmeansResult wide = kmeansVectors(rows, 3001, dims, 250, 10, KmeansKernel::Avx512);
        const VectorKmeansResult narrow = kmeansVectors(rows, 3001, dims, 250, 10, KmeansKernel::Avx2);
        EXPECT_EQ(wide.labels, narrow.labels) << dims;
        EXPECT_EQ(wide.centroids, narrow.centroids) << dims;
    }
}

// Checks that the result does not depend on the number of threads.
TEST(SogVectorKmeans, SameResultForEveryThreadCount)
{
    const std::vector<float> rows = randomRows(5003, 45, 77);
    const int before = omp_get_max_threads();
    omp_set_num_threads(1);
    const VectorKmeansResult one = kmeansVectors(rows, 5003, 45, 300, 10);
    omp_set_num_threads(4);
    const VectorKmeansResult four = kmeansVectors(rows, 5003, 45, 300, 10);
    omp_set_num_threads(before);
    EXPECT_EQ(one.labels, four.labels);
    EXPECT_EQ(one.centroids, four.centroids);
    ASSERT_EQ(one.labels.size(), 5003u);
    for (uint16_t label : one.labels)
        ASSERT_LT(label, 300);
}

// The summed squared distance of every row to its centroid.
double squaredError(const std::vector<float>& rows, int dims, const VectorKmeansResult& result)
{
    double sum = 0.0;
    for (size_t i = 0; i < result.labels.size(); ++i)
        for (size_t d = 0; d < size_t(dims); ++d)
        {
            const double e = double(rows[i * size_t(dims) + d]) - result.centroids[result.labels[i] * size_t(dims) + d];
            sum += e * e;
        }
    return sum;
}

// Checks the coarse search of a large palette against the full search: on rows drawn around 3000
// cluster centres it finds a clustering of nearly the same squared error (within 1%), most rows get
// the same label, and the result does not depend on the thread count.
TEST(SogVectorKmeans, CoarseSearchOfLargePalettes)
{
    constexpr uint32_t kCentroids = tes::kCoarseSearchMinCentroids;
    constexpr uint32_t kRows = tes::kCoarseSearchMinRowsPerCentroid * kCentroids;
    constexpr int kDims = 45;
    const std::vector<float> centres = randomRows(3000, kDims, 5);
    vexa::test::SeededRandom random(6);
    std::vector<float> rows(size_t(kRows) * kDims);
    for (size_t i = 0; i < kRows; ++i)
    {
        const size_t centre = random.below(3000);
        for (size_t d = 0; d < kDims; ++d)
            rows[i * kDims + d] = centres[centre * kDims + d] + random.uniform(-0.05f, 0.05f);
    }
    const VectorKmeansResult full =
        kmeansVectors(rows, kRows, kDims, kCentroids, 4, KmeansKernel::Widest, tes::KmeansSearch::Full);
    const int before = omp_get_max_threads();
    omp_set_num_threads(1);
    const VectorKmeansResult one = kmeansVectors(rows, kRows, kDims, kCentroids, 4);
    omp_set_num_threads(4);
    const VectorKmeansResult four = kmeansVectors(rows, kRows, kDims, kCentroids, 4);
    omp_set_num_threads(before);
    EXPECT_EQ(one.labels, four.labels);
    EXPECT_EQ(one.centroids, four.centroids);

    const double fullError = squaredError(rows, kDims, full);
    const double coarseError = squaredError(rows, kDims, one);
    EXPECT_LT(coarseError, fullError * 1.01) << "full " << fullError << ", coarse " << coarseError;
    size_t same = 0;
    for (size_t i = 0; i < kRows; ++i)
        same += full.labels[i] == one.labels[i] ? 1 : 0;
    EXPECT_GT(same, kRows * 9 / 10) << same << " of " << kRows << " labels agree";
}

} // namespace
