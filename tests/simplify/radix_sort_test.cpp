#include <algorithm>

#include <gtest/gtest.h>
#include <omp.h>

#include "simplify/progress_reporter.h"
#include "simplify/radix_sort.h"
#include "tests/support/test_clouds.h"

namespace
{

// Keys whose bits above `bits` are all `high`, so some digits are shared by every key.
std::vector<uint64_t> randomKeys(size_t count, int bits, uint64_t high, uint64_t seed)
{
    vexa::test::SeededRandom random(seed);
    std::vector<uint64_t> keys(count);
    const uint64_t mask = bits >= 64 ? ~static_cast<uint64_t>(0) : (static_cast<uint64_t>(1) << bits) - 1;
    for (uint64_t& key : keys)
        key = (random.next() & mask) | (high & ~mask);
    return keys;
}

// Checks that the radix sort equals std::sort for small and large arrays, full-width keys, keys
// with constant digits and many repeats, at one and at four threads.
TEST(RadixSort, MatchesStdSort)
{
    const struct
    {
        size_t count;
        int bits;
        uint64_t high;
    } cases[] = {{0, 64, 0},
                 {1, 64, 0},
                 {1000, 64, 0},
                 {40000, 64, 0},
                 {40000, 20, 0xABCD0000'00000000ull},
                 {50000, 3, 0x80000000'00000000ull},
                 {70001, 40, 0},
                 {20000, 0, 7}};
    const int previous = omp_get_max_threads();
    for (int threads : {1, 4})
    {
        omp_set_num_threads(threads);
        for (const auto& c : cases)
        {
            std::vector<uint64_t> keys = randomKeys(c.count, c.bits, c.high, c.count + static_cast<uint64_t>(c.bits));
            std::vector<uint64_t> expected = keys;
            std::sort(expected.begin(), expected.end());
            vexa::simplify::radixSortKeys(keys);
            EXPECT_EQ(keys, expected) << "count " << c.count << " bits " << c.bits << " threads " << threads;
        }
    }
    omp_set_num_threads(previous);
}

// Checks that a stop request between two passes ends the sort with false.
TEST(RadixSort, StopsBetweenPasses)
{
    std::vector<uint64_t> keys = randomKeys(50000, 64, 0, 5);
    int calls = 0;
    vexa::simplify::ProgressReporter reporter([&calls](float, const std::string&) { return ++calls < 3; });
    EXPECT_FALSE(vexa::simplify::radixSortKeys(keys, &reporter));
    EXPECT_EQ(calls, 3);
    std::vector<uint64_t> again = randomKeys(50000, 64, 0, 5);
    EXPECT_TRUE(vexa::simplify::radixSortKeys(again, nullptr));
    EXPECT_TRUE(std::is_sorted(again.begin(), again.end()));
}

} // namespace
