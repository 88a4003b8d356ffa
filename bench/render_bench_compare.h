#pragma once

// render_bench --base: this build's render_bench and another build's, run in turn on the same
// scenes, their figures side by side with the ratio new / base. Pure parsing and printing apart from
// running the two programs.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::bench
{

// What one render_bench run printed for one scene; a figure it did not print is absent.
struct SceneFigures
{
    std::map<std::string, double> ms; // "GPU frame", "CPU reference", "first frame", "second frame", stage names
    std::vector<std::string> stages;  // the stage names in the order printed
};

// The scenes of one run's output by splat count.
std::map<int, SceneFigures> parseRenderBenchOutput(std::string_view output);

// The median of each figure over the runs, by splat count.
std::map<int, SceneFigures> medianFigures(const std::vector<std::map<int, SceneFigures>>& runs);

// The table of one scene: every figure either build has (the frame figures first, then the stages
// in the order printed), base, new and new / base ("-" where one lacks it).
std::string compareTable(int splats, const SceneFigures& base, const SceneFigures& fresh);

// Runs `self` (this build's render_bench) and `baseDir`/bench/render_bench `rounds` times in turn,
// base first, each with `arguments`, and prints the median figures side by side. Returns 1 when
// a program cannot be run.
int compareWithBase(const std::string& self, const std::string& baseDir, const std::string& arguments, int rounds);

} // namespace vexa::bench
