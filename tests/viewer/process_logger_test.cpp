#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/formatter.h>

#include "viewer/process_logger.h"

namespace
{

// Counts how many threads are inside the sink's formatting at once; writes nothing.
class OverlapProbe : public spdlog::formatter
{
public:
    struct Counts
    {
        std::atomic<int> inside{0};
        std::atomic<int> most{0};
        std::atomic<int> calls{0};
    };

    explicit OverlapProbe(std::shared_ptr<Counts> counts) : counts(std::move(counts)) {}

    void format(const spdlog::details::log_msg&, spdlog::memory_buf_t&) override
    {
        const int now = ++counts->inside;
        int most = counts->most.load();
        while (now > most && !counts->most.compare_exchange_weak(most, now))
        {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200)); // room for another thread to come in
        --counts->inside;
        ++counts->calls;
    }
    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<OverlapProbe>(counts); }

private:
    std::shared_ptr<Counts> counts;
};

// Checks that the logger behind VEXA_LOG_STDERR lets one thread at a time into its sink when the
// loader, the jobs and the main thread log at once (a single-threaded sink races on its formatter and
// its stream), and that every message gets through.
TEST(ProcessLogger, StderrSinkSerialisesThreads)
{
    const std::shared_ptr<spdlog::logger> logger = vexa::makeProcessLogger(true);
    ASSERT_TRUE(logger->should_log(spdlog::level::debug));
    const auto counts = std::make_shared<OverlapProbe::Counts>();
    logger->set_formatter(std::make_unique<OverlapProbe>(counts));

    constexpr int kThreads = 4;
    constexpr int kMessages = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&logger, t]
            {
                for (int i = 0; i < kMessages; ++i)
                    logger->info("thread {} message {}", t, i);
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counts->calls.load(), kThreads * kMessages);
    EXPECT_EQ(counts->most.load(), 1) << "threads were inside the sink together";
}

// Checks that without VEXA_LOG_STDERR nothing is logged at any level.
TEST(ProcessLogger, DefaultLoggerDiscardsEverything)
{
    const std::shared_ptr<spdlog::logger> logger = vexa::makeProcessLogger(false);
    EXPECT_EQ(logger->name(), "null");
    EXPECT_FALSE(logger->should_log(spdlog::level::critical));
}

} // namespace
