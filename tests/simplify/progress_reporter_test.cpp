#include <cmath>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>
#include <omp.h>

#include "simplify/parallel_loops.h"
#include "simplify/progress_reporter.h"

namespace
{

using vexa::simplify::ProgressReporter;

struct Call
{
    float value;
    std::string stage;
};

// Checks that invokeProgress clamps to [0, 1], turns NaN into 0 and treats an empty function as
// "continue".
TEST(ProgressReporter, InvokeClamps)
{
    std::vector<float> seen;
    const vexa::simplify::SimplifyProgressFn fn = [&seen](float v, const std::string&)
    {
        seen.push_back(v);
        return v < 0.5f;
    };
    EXPECT_TRUE(vexa::simplify::invokeProgress(fn, -3.0f, "a"));
    EXPECT_FALSE(vexa::simplify::invokeProgress(fn, 7.0f, "b"));
    EXPECT_TRUE(vexa::simplify::invokeProgress(fn, std::nanf(""), "c"));
    EXPECT_EQ(seen, (std::vector<float>{0.0f, 1.0f, 0.0f}));
    EXPECT_TRUE(vexa::simplify::invokeProgress({}, 0.3f, "d"));
}

// Checks that reported values never go below the largest one already reported, that a stage's
// advance maps into its span, and that finish reports 1.
TEST(ProgressReporter, NeverGoesBack)
{
    std::vector<Call> calls;
    ProgressReporter reporter(
        [&calls](float v, const std::string& s)
        {
            calls.push_back({v, s});
            return true;
        });
    EXPECT_TRUE(reporter.beginStage(0.2f, 0.4f, "one"));
    EXPECT_TRUE(reporter.advance(0.5));
    EXPECT_TRUE(reporter.beginStage(0.1f, 0.5f, "two")); // starts below the last value
    EXPECT_TRUE(reporter.advance(0.75));
    EXPECT_TRUE(reporter.advance(std::nan("")));
    reporter.finish("Complete");

    const std::vector<float> values = {0.2f, 0.3f, 0.3f, 0.4f, 0.4f, 1.0f};
    ASSERT_EQ(calls.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_FLOAT_EQ(calls[i].value, values[i]) << i;
    EXPECT_EQ(calls[2].stage, "two");
    EXPECT_EQ(calls[5].stage, "Complete");
}

// Checks that once the function asked to stop it is never called again, not even by finish.
TEST(ProgressReporter, StopSticks)
{
    int calls = 0;
    ProgressReporter reporter([&calls](float, const std::string&) { return ++calls < 2; });
    EXPECT_TRUE(reporter.beginStage(0, 1, "a"));
    EXPECT_FALSE(reporter.advance(0.5));
    EXPECT_FALSE(reporter.beginStage(0, 1, "b"));
    reporter.finish("Complete");
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(reporter.stopRequested());
}

// Checks that forEachChunk covers [0, count) in chunks, reports between chunks only, and skips the
// rest after a stop.
TEST(ProgressReporter, ChunkedLoop)
{
    std::vector<float> values;
    ProgressReporter reporter(
        [&values](float v, const std::string&)
        {
            values.push_back(v);
            return values.size() < 4;
        },
        3);
    ASSERT_TRUE(reporter.beginStage(0.0f, 1.0f, "loop"));
    std::vector<std::pair<size_t, size_t>> ranges;
    EXPECT_TRUE(vexa::simplify::forEachChunk(7, &reporter, [&](size_t b, size_t e) { ranges.emplace_back(b, e); }));
    EXPECT_EQ(ranges, (std::vector<std::pair<size_t, size_t>>{{0, 3}, {3, 6}, {6, 7}}));
    ASSERT_EQ(values.size(), 3u);
    EXPECT_FLOAT_EQ(values[1], 3.0f / 7.0f);
    EXPECT_FLOAT_EQ(values[2], 6.0f / 7.0f);

    ranges.clear();
    EXPECT_FALSE(vexa::simplify::forEachChunk(7, &reporter, [&](size_t b, size_t e) { ranges.emplace_back(b, e); }));
    EXPECT_EQ(ranges.size(), 1u);

    ranges.clear();
    EXPECT_TRUE(vexa::simplify::forEachChunk(7, nullptr, [&](size_t b, size_t e) { ranges.emplace_back(b, e); }));
    EXPECT_EQ(ranges, (std::vector<std::pair<size_t, size_t>>{{0, 7}}));
}

// Checks that an exception thrown inside an OpenMP loop is kept instead of ending the process and is
// rethrown on the calling thread after the region.
TEST(ProgressReporter, CarriesExceptionOutOfParallelLoop)
{
    vexa::simplify::ParallelErrors errors;
    std::vector<int> ran(10000, 0);
#pragma omp parallel for schedule(static, 1) num_threads(4)
    for (int i = 0; i < 10000; ++i)
        errors.run(
            [&]
            {
                if (i == 37)
                    throw std::runtime_error("iteration 37 failed");
                ran[static_cast<size_t>(i)] = 1;
            });
    EXPECT_TRUE(errors.anyFailed());
    EXPECT_EQ(ran[37], 0);
    try
    {
        errors.rethrowFirst();
        ADD_FAILURE() << "no exception rethrown";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "iteration 37 failed");
    }

    vexa::simplify::ParallelErrors clean;
    clean.run([] {});
    EXPECT_FALSE(clean.anyFailed());
    EXPECT_NO_THROW(clean.rethrowFirst());
}

} // namespace
