#pragma once

// A console reporter that also remembers each benchmark's real time per iteration, so a benchmark
// binary can print ratios between runs measured in the same process (for example a reader against
// a plain memcpy of the same bytes).

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

namespace vexa::bench
{

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Keyed by the registered name: benchmark_name() would append suffixes such as "/real_time".
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.skipped)
                seconds[run.run_name.function_name] = run.GetAdjustedRealTime() / timeUnitsPerSecond(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }

    // The real time of a run in seconds (its registered name, or the full run name), 0 when not measured.
    double secondsOf(const std::string& name) const
    {
        for (const auto& [measured, value] : seconds)
            if (measured == name || measured.rfind(name + "/", 0) == 0)
                return value;
        return 0.0;
    }

    // Prints "<name> / <baseline> = <ratio>" for every pair whose both runs were measured.
    void printRatios(const std::vector<std::pair<std::string, std::string>>& pairs) const
    {
        std::printf("\nratios of real time (lower is faster):\n");
        for (const auto& [name, baseline] : pairs)
        {
            auto a = seconds.find(name);
            auto b = seconds.find(baseline);
            if (a != seconds.end() && b != seconds.end() && b->second > 0)
                std::printf("  %-40s / %-28s = %8.2f\n", name.c_str(), baseline.c_str(), a->second / b->second);
        }
    }

private:
    static double timeUnitsPerSecond(benchmark::TimeUnit unit)
    {
        switch (unit)
        {
        case benchmark::kNanosecond:
            return 1e9;
        case benchmark::kMicrosecond:
            return 1e6;
        case benchmark::kMillisecond:
            return 1e3;
        case benchmark::kSecond:
            return 1.0;
        }
        return 1.0;
    }

    std::map<std::string, double> seconds;
};

} // namespace vexa::bench
