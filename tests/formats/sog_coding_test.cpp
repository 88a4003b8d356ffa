#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "formats/sog_coding.h"
#include "tests/support/test_clouds.h"

namespace
{

using tes::kmeansScalar;
using tes::mortonOrder;
using tes::packQuaternionSmallestThree;
using tes::unpackQuaternionSmallestThree;
using Texel = std::array<uint8_t, 4>;

// The scalar k-means exactly as its contract reads: linear nearest search from 1e30, strict
// improvement, 10 passes. The library's search is faster and must agree on every label and centroid.
std::vector<float> referenceKmeansScalar(const std::vector<float>& values, int k, std::vector<uint8_t>& labels)
{
    std::vector<float> c(size_t(k), 0.0f);
    if (values.empty())
    {
        labels.clear();
        return c;
    }
    const float lo = *std::min_element(values.begin(), values.end());
    const float hi = *std::max_element(values.begin(), values.end());
    for (int j = 0; j < k; ++j)
        c[size_t(j)] = k >= 2 ? float(j) / float(k - 1) * (hi - lo) + lo : lo;
    labels.assign(values.size(), 0);
    for (int pass = 0; pass < 10; ++pass)
    {
        std::vector<float> sums(size_t(k), 0.0f);
        std::vector<uint32_t> counts(size_t(k), 0);
        for (size_t i = 0; i < values.size(); ++i)
        {
            float best = 1e30f;
            int label = 0;
            for (int j = 0; j < k; ++j)
                if (std::fabs(values[i] - c[size_t(j)]) < best)
                {
                    best = std::fabs(values[i] - c[size_t(j)]);
                    label = j;
                }
            labels[i] = uint8_t(label);
            sums[size_t(label)] += values[i];
            ++counts[size_t(label)];
        }
        for (int j = 0; j < k; ++j)
            if (counts[size_t(j)] > 0)
                c[size_t(j)] = sums[size_t(j)] / float(counts[size_t(j)]);
    }
    return c;
}

bool isPermutation(std::vector<uint32_t> order, size_t n)
{
    std::sort(order.begin(), order.end());
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] != i)
            return false;
    return order.size() == n;
}

// Checks the Morton order on hand-placed splats: axis x takes the lowest code bit, then y, then z.
TEST(SogCoding, MortonOrderAxes)
{
    // box 0..1 on every axis; each of the middle four sits at the top of one axis only
    const std::vector<float> positions = {1, 1, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(mortonOrder(positions, 5), (std::vector<uint32_t>{4, 3, 2, 1, 0}));
    EXPECT_EQ(mortonOrder(std::vector<float>{1, 1, 1, 0, 0, 0}, 2), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(mortonOrder(std::vector<float>{0, 0, 0, 1, 1, 1}, 2), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(mortonOrder(std::vector<float>{5, 6, 7}, 1), (std::vector<uint32_t>{0}));
    EXPECT_TRUE(mortonOrder({}, 0).empty());
    EXPECT_TRUE(mortonOrder(std::vector<float>{1, 2, 3}, -1).empty());
}

// Checks that shared positions, a degenerate axis and NaN coordinates still give a permutation.
TEST(SogCoding, MortonOrderDegenerateInput)
{
    const std::vector<float> same(30, 2.5f);
    EXPECT_TRUE(isPermutation(mortonOrder(same, 10), 10));

    // extent 1e-9 on x quantises to 0: only y decides
    const std::vector<float> thin = {1e-9f, 3, 0, 0, 1, 0, 5e-10f, 2, 0};
    EXPECT_EQ(mortonOrder(thin, 3), (std::vector<uint32_t>{1, 2, 0}));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> withNan = {nan, 0, 0, 0, 1, 0, 1, 0, 0};
    EXPECT_TRUE(isPermutation(mortonOrder(withNan, 3), 3));

    const tes::SplatCloud cloud = vexa::test::makeTestCloud(500, 0, 9);
    EXPECT_TRUE(isPermutation(mortonOrder(cloud.positions, 500), 500));
}

// Checks the signed logarithm and that its inverse returns the input up to rounding.
TEST(SogCoding, LogTransform)
{
    EXPECT_EQ(tes::logTransform(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(tes::logTransform(-1.0f), -std::log(2.0f));
    EXPECT_FLOAT_EQ(tes::logTransform(1.0f), std::log(2.0f));
    EXPECT_FLOAT_EQ(tes::logTransform(std::exp(3.0f) - 1.0f), 3.0f);
    EXPECT_EQ(tes::inverseLogTransform(0.0f), 0.0f);
    for (float x : {-1000.0f, -10.5f, -1.0f, -0.001f, 0.25f, 3.0f, 77.0f, 12345.0f})
        EXPECT_NEAR(tes::inverseLogTransform(tes::logTransform(x)), x, (std::fabs(x) + 1.0f) * 2e-6f) << x;
}

// Checks the scalar k-means edge cases: no values, identical values, an empty middle centroid, a tie.
TEST(SogCoding, KmeansScalarSmallCases)
{
    std::vector<uint8_t> labels = {9, 9};
    std::vector<float> centroids = kmeansScalar({}, 256, labels);
    EXPECT_EQ(centroids, std::vector<float>(256, 0.0f));
    EXPECT_TRUE(labels.empty());

    centroids = kmeansScalar(std::vector<float>(10, 1.75f), 256, labels);
    EXPECT_EQ(labels, std::vector<uint8_t>(10, 0));
    EXPECT_EQ(centroids, std::vector<float>(256, 1.75f));

    centroids = kmeansScalar(std::vector<float>{0.0f, 1.0f}, 3, labels);
    EXPECT_EQ(centroids, (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_EQ(labels, (std::vector<uint8_t>{0, 2}));

    // 0.5 lies halfway between the seeds 0 and 1 and goes to the lower index
    centroids = kmeansScalar(std::vector<float>{0.0f, 0.5f, 1.0f}, 2, labels);
    EXPECT_EQ(centroids, (std::vector<float>{0.25f, 1.0f}));
    EXPECT_EQ(labels, (std::vector<uint8_t>{0, 0, 1}));

    centroids = kmeansScalar(std::vector<float>{4.0f, -2.0f}, 1, labels);
    EXPECT_EQ(centroids, (std::vector<float>{1.0f}));
    EXPECT_EQ(labels, (std::vector<uint8_t>{0, 0}));
}

// Checks the fast nearest-centroid search against the linear one on data full of ties and duplicates.
TEST(SogCoding, KmeansScalarMatchesLinearSearch)
{
    vexa::test::SeededRandom random(44);
    struct Case
    {
        size_t count;
        int k;
        float step;   // values are multiples of step, so many values and centroids coincide
        bool outlier; // one far value spreads the seeds wide
    };
    for (const Case& test :
         {Case{3000, 256, 1.0f / 64, false}, Case{2000, 256, 0.0f, false}, Case{500, 7, 0.5f, false},
          Case{4000, 256, 1.0f / 4096, false}, Case{50, 256, 1.0f, false}, Case{3000, 256, 0.0f, true},
          // all values +0 or -0 (256 equal centroids), and four values (runs of them)
          Case{20000, 256, 1000.0f, false}, Case{20000, 256, 3.0f, false}})
    {
        std::vector<float> values(test.count);
        for (float& v : values)
        {
            v = random.uniform(-3.0f, 3.0f);
            if (test.step > 0)
                v = std::round(v / test.step) * test.step;
        }
        if (test.outlier)
            values.push_back(1e20f);
        std::vector<uint8_t> expectedLabels;
        std::vector<uint8_t> labels;
        const std::vector<float> expected = referenceKmeansScalar(values, test.k, expectedLabels);
        const std::vector<float> centroids = kmeansScalar(values, test.k, labels);
        EXPECT_EQ(centroids, expected) << test.count << " values, step " << test.step;
        EXPECT_EQ(labels, expectedLabels) << test.count << " values, step " << test.step;
    }
}

// Checks that NaN values take label 0 and distances of 1e30 or more never win, as in the linear search.
TEST(SogCoding, KmeansScalarNonFiniteValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> values = {1.0f, nan, 2.0f, 3.0e38f, -3.0e38f};
    std::vector<uint8_t> expectedLabels;
    std::vector<uint8_t> labels;
    const std::vector<float> expected = referenceKmeansScalar(values, 4, expectedLabels);
    const std::vector<float> centroids = kmeansScalar(values, 4, labels);
    EXPECT_EQ(labels, expectedLabels);
    ASSERT_EQ(centroids.size(), expected.size());
    for (size_t j = 0; j < centroids.size(); ++j)
        EXPECT_TRUE(centroids[j] == expected[j] || (std::isnan(centroids[j]) && std::isnan(expected[j]))) << j;
}

// Checks that sorting a codebook rewrites the labels to the entries' new places.
TEST(SogCoding, SortCodebook)
{
    std::vector<float> codebook = {3, 1, 2};
    std::vector<uint8_t> labels = {0, 1, 2, 0};
    tes::sortCodebook(codebook, labels);
    EXPECT_EQ(codebook, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(labels, (std::vector<uint8_t>{2, 0, 1, 2}));

    const tes::SplatCloud cloud = vexa::test::makeTestCloud(400, 0, 5);
    std::vector<uint8_t> unsortedLabels;
    const std::vector<float> unsorted = kmeansScalar(cloud.scales, 256, unsortedLabels);
    std::vector<uint8_t> sortedLabels;
    const std::vector<float> sorted = tes::buildScalarCodebook(cloud.scales, 256, sortedLabels);
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
    ASSERT_EQ(sortedLabels.size(), unsortedLabels.size());
    for (size_t i = 0; i < sortedLabels.size(); ++i)
        EXPECT_EQ(sorted[sortedLabels[i]], unsorted[unsortedLabels[i]]) << i;
}

struct PackCase
{
    std::array<float, 4> q; // w, x, y, z
    Texel expected;
};

// Checks packed texels, including non-unit and zero quaternions, which are normalised first.
TEST(SogCoding, PackQuaternionTable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const PackCase cases[] = {
        {{1, 0, 0, 0}, {128, 128, 128, 252}},
        {{0, 0, 0, -1}, {128, 128, 128, 255}},
        {{0, 0, 1, 0}, {128, 128, 128, 254}},
        {{0.5f, 0.5f, 0.5f, 0.5f}, {218, 218, 218, 252}}, // a tie keeps the lower index
        {{0.5f, -0.5f, 0.5f, 0.5f}, {37, 218, 218, 252}},
        {{-0.5f, 0.5f, 0.5f, 0.5f}, {37, 37, 37, 252}}, // negated so w is positive
        {{2, 0, 0, 0}, {128, 128, 128, 252}},           // not unit length
        {{0, 0, 0, 0}, {128, 128, 128, 252}},           // zero: identity
        {{nan, 1, 0, 0}, {128, 128, 128, 252}},         // non-finite: identity
        {{1e-30f, 0, 0, -1e-30f}, {128, 128, 0, 252}},
        {{0, 3e38f, 3e38f, 0}, {128, 255, 128, 253}},
    };
    for (const PackCase& test : cases)
        EXPECT_EQ(packQuaternionSmallestThree(test.q[0], test.q[1], test.q[2], test.q[3]), test.expected)
            << test.q[0] << " " << test.q[1] << " " << test.q[2] << " " << test.q[3];
}

// Checks that a quaternion and positive multiples of it pack to the same texel as its unit version.
TEST(SogCoding, PackIgnoresLength)
{
    const tes::SplatCloud cloud = vexa::test::makeTestCloud(200, 0, 3);
    for (size_t i = 0; i < 200; ++i)
    {
        const float* q = cloud.rotations.data() + i * 4;
        const double norm =
            std::sqrt(double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2] + double(q[3]) * q[3]);
        const Texel unit =
            packQuaternionSmallestThree(float(q[0] / norm), float(q[1] / norm), float(q[2] / norm), float(q[3] / norm));
        for (float scale : {0.03125f, 0.5f, 1.0f, 4.0f, 1024.0f}) // exact scalings
            EXPECT_EQ(packQuaternionSmallestThree(q[0] * scale, q[1] * scale, q[2] * scale, q[3] * scale), unit)
                << "splat " << i << " scale " << scale;
    }
}

// Checks that packing then unpacking keeps the rotation within the 8-bit quantisation.
TEST(SogCoding, PackUnpackRoundTrip)
{
    const tes::SplatCloud cloud = vexa::test::makeTestCloud(1000, 0, 8);
    for (size_t i = 0; i < 1000; ++i)
    {
        const float* q = cloud.rotations.data() + i * 4;
        const Texel t = packQuaternionSmallestThree(q[0], q[1], q[2], q[3]);
        const std::array<float, 4> back = unpackQuaternionSmallestThree(t[0], t[1], t[2], t[3]);
        const double norm =
            std::sqrt(double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2] + double(q[3]) * q[3]);
        double dot = 0;
        double backNorm = 0;
        for (size_t a = 0; a < 4; ++a)
        {
            dot += back[a] * q[a] / norm;
            backNorm += double(back[a]) * back[a];
        }
        EXPECT_NEAR(backNorm, 1.0, 1e-5) << i;
        EXPECT_GT(std::fabs(dot), 0.9999) << i; // same rotation up to sign
    }
}

// Checks the unpacking layout for each dropped component and the identity below alpha 252.
TEST(SogCoding, UnpackQuaternion)
{
    const float a = (0.0f / 255.0f - 0.5f) * std::sqrt(2.0f); // -1/sqrt(2)
    EXPECT_EQ(unpackQuaternionSmallestThree(0, 128, 128, 251), (std::array<float, 4>{1, 0, 0, 0}));
    EXPECT_EQ(unpackQuaternionSmallestThree(9, 9, 9, 0), (std::array<float, 4>{1, 0, 0, 0}));
    for (uint8_t alpha = 252; alpha != 0; ++alpha)
    {
        const std::array<float, 4> q = unpackQuaternionSmallestThree(0, 255, 255, alpha);
        const float b = (1.0f - 0.5f) * std::sqrt(2.0f);
        const float m = std::sqrt(std::max(0.0f, 1.0f - (a * a + b * b + b * b)));
        std::array<float, 3> rest = {a, b, b};
        std::array<float, 4> expected{};
        for (int i = 0, source = 0; i < 4; ++i)
            expected[size_t(i)] = i == alpha - 252 ? m : rest[size_t(source++)];
        EXPECT_EQ(q, expected) << int(alpha);
    }
}

} // namespace
