/*
 * Runs two builds of one benchmark alternately, turns their text output into figures per scene,
 * and prints the medians side by side. compareWithBase drives it: each output goes through
 * parseRenderBenchOutput into a map keyed by splat count, medianFigures folds a build's runs into
 * one such map, and compareTable sets the two sides of a scene against each other. Figure names
 * tie the steps together: a key the parser stores reaches the table only if compareTable's fixed
 * list or the scene's stages spell it the same way.
 */
#include "bench/render_bench_compare.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace vexa::bench
{
namespace
{

bool startsWith(std::string_view text, std::string_view prefix)
{
    // substr clamps to the text's length, so a text shorter than the prefix compares unequal
    // instead of being read past its end.
    return text.substr(0, prefix.size()) == prefix;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    return text;
}

// The number that follows `label` at the start of `line` (after spaces), or false.
bool valueAfter(std::string_view line, std::string_view label, double& value)
{
    line = trimmed(line);
    if (!startsWith(line, label))
        return false;
    // strtod needs a terminated string, which a view does not promise, hence the copy. It skips
    // leading spaces and stops at the first character outside the number, so " 3.2 ms" gives 3.2.
    const std::string rest(line.substr(label.size()));
    char* end = nullptr;
    value = std::strtod(rest.c_str(), &end);
    // With no number after the label, end stays at the start and value has become 0, so callers
    // may use value only after true.
    return end != rest.c_str();
}

// "stages (ms)    project 1.2 prepare 0.3 ... total 9.9": the name and value pairs.
void parseStages(std::string_view line, SceneFigures& scene)
{
    // The caller must have matched "stages (ms)" already: substr throws when the line is shorter
    // than the label.
    std::istringstream words{std::string(trimmed(line).substr(std::string_view("stages (ms)").size()))};
    std::string name;
    double value = 0.0;
    while (words >> name >> value)
    {
        // The renamed key goes into both ms and stages, so "project 1.2 total 9.9" gives the rows
        // "project" and "stages total".
        const std::string key = name == "total" ? "stages total" : name;
        scene.ms[key] = value;
        scene.stages.push_back(key);
    }
}

std::string figure(const SceneFigures& scene, const std::string& name)
{
    const auto it = scene.ms.find(name);
    if (it == scene.ms.end())
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", it->second);
    return text;
}

// Output of `command` (its standard output), or false when it cannot be run or fails.
bool runCommand(const std::string& command, std::string& output)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    std::array<char, 4096> buffer;
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), got);
    // pclose waits for the shell and returns its wait status, which is 0 only for a normal exit
    // with code 0. On failure output may already hold part of the text.
    return pclose(pipe) == 0;
}

// The first three fields of /proc/loadavg, or "-".
std::string loadAverage()
{
    std::string text;
    if (FILE* file = std::fopen("/proc/loadavg", "r"))
    {
        char buffer[128] = {};
        if (std::fgets(buffer, sizeof buffer, file))
            text = buffer;
        std::fclose(file);
    }
    std::istringstream fields(text);
    std::string a, b, c;
    return fields >> a >> b >> c ? a + " " + b + " " + c : "-";
}

} // namespace

std::map<int, SceneFigures> parseRenderBenchOutput(std::string_view output)
{
    std::map<int, SceneFigures> scenes;
    SceneFigures pending; // the warm-up lines come before their scene's header
    // Points into the map, whose nodes stay in place when later scenes are inserted.
    SceneFigures* scene = nullptr;
    std::istringstream lines{std::string(output)};
    std::string line;
    while (std::getline(lines, line))
    {
        double value = 0.0;
        const std::string_view text = trimmed(line);
        if (valueAfter(text, "upload", value))
            pending.ms["upload"] = value;
        else if (valueAfter(text, "warm-up frame 1", value))
            pending.ms["first frame"] = value;
        else if (valueAfter(text, "warm-up frame 2", value))
            pending.ms["second frame"] = value;
        else if (!text.empty() && text.front() >= '0' && text.front() <= '9' &&
                 text.find(" splats") != std::string_view::npos)
        {
            // A header starts with the splat count, and atoi stops at the space: "200000 splats"
            // gives key 200000. A repeated count replaces the earlier scene.
            scene = &scenes[std::atoi(std::string(text).c_str())];
            *scene = pending;
            // Emptied so that the next scene cannot inherit this one's warm-up figures.
            pending = {};
        }
        else if (!scene)
            continue;
        else if (valueAfter(text, "GPU frame", value))
            scene->ms["GPU frame"] = value;
        else if (valueAfter(text, "CPU reference", value))
            scene->ms["CPU reference"] = value;
        else if (startsWith(text, "stages (ms)"))
            parseStages(text, *scene);
    }
    return scenes;
}

std::map<int, SceneFigures> medianFigures(const std::vector<std::map<int, SceneFigures>>& runs)
{
    std::map<int, std::map<std::string, std::vector<double>>> values;
    std::map<int, SceneFigures> medians;
    for (const auto& run : runs)
        for (const auto& [splats, scene] : run)
        {
            for (const auto& [name, ms] : scene.ms)
                values[splats][name].push_back(ms);
            // The stage order comes from the first run that printed stages for this scene.
            if (medians[splats].stages.empty())
                medians[splats].stages = scene.stages;
        }
    for (auto& [splats, names] : values)
        for (auto& [name, list] : names)
        {
            std::sort(list.begin(), list.end());
            const size_t n = list.size();
            // A list exists only once a value was pushed, so n is at least 1. Sorted 4, 5, 9 gives
            // 5; 4, 5, 7, 9 gives (5 + 7) / 2 = 6. A figure missing from some runs is the median
            // of those that have it.
            medians[splats].ms[name] = n % 2 ? list[n / 2] : (list[n / 2 - 1] + list[n / 2]) / 2;
        }
    return medians;
}

std::string compareTable(int splats, const SceneFigures& base, const SceneFigures& fresh)
{
    std::vector<std::string> order = {"GPU frame", "upload", "first frame", "second frame", "CPU reference"};
    order.insert(order.end(), fresh.stages.begin(), fresh.stages.end());
    order.insert(order.end(), base.stages.begin(), base.stages.end());
    std::vector<std::string> names;
    // Keeps the first occurrence of each name: new stages "project, sort" and base stages
    // "project, blend" give project, sort, blend.
    for (const std::string& name : order)
        if ((base.ms.count(name) || fresh.ms.count(name)) && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    std::string table;
    char line[160];
    // The column widths must match those of the row format below.
    std::snprintf(line, sizeof line, "%d splats: median ms\n  %-16s %10s %10s %9s\n", splats, "figure", "base", "new",
                  "new/base");
    table += line;
    for (const std::string& name : names)
    {
        const auto b = base.ms.find(name);
        const auto n = fresh.ms.find(name);
        std::string ratio = "-";
        // Uses the unrounded medians: base 4.0 and new 3.0 give 0.75, below 1 when the new build
        // is faster. A base of 0 leaves "-".
        if (b != base.ms.end() && n != fresh.ms.end() && b->second > 0.0)
        {
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", n->second / b->second);
            ratio = text;
        }
        std::snprintf(line, sizeof line, "  %-16s %10s %10s %9s\n", name.c_str(), figure(base, name).c_str(),
                      figure(fresh, name).c_str(), ratio.c_str());
        table += line;
    }
    const auto gpu = fresh.ms.find("GPU frame");
    const auto cpu = fresh.ms.find("CPU reference");
    if (gpu != fresh.ms.end() && cpu != fresh.ms.end() && gpu->second > 0.0)
    {
        std::snprintf(line, sizeof line, "  new build: CPU reference / GPU frame = %.2f\n", cpu->second / gpu->second);
        table += line;
    }
    return table;
}

int compareWithBase(const std::string& self, const std::string& baseDir, const std::string& arguments, int rounds)
{
    const std::string base = baseDir + "/bench/render_bench";
    std::vector<std::map<int, SceneFigures>> baseRuns, newRuns;
    const auto run = [&](const std::string& program, std::vector<std::map<int, SceneFigures>>& runs)
    {
        std::string output;
        // The shell splits the unquoted arguments into separate words, while the quotes keep a
        // program path with spaces whole.
        if (!runCommand("'" + program + "' " + arguments + " 2>/dev/null", output))
        {
            std::fprintf(stderr, "render_bench: %s failed\n", program.c_str());
            return false;
        }
        runs.push_back(parseRenderBenchOutput(output));
        return true;
    };
    std::printf("render_bench: this build (%s) against %s, %d rounds in turn, base first; load average before: %s\n",
                self.c_str(), base.c_str(), rounds, loadAverage().c_str());
    // Taking turns spreads a slow drift in machine load over both builds. The first failure ends
    // the comparison before any table is printed.
    for (int round = 0; round < rounds; ++round)
        if (!run(base, baseRuns) || !run(self, newRuns))
            return 1;
    const std::map<int, SceneFigures> baseMedian = medianFigures(baseRuns);
    for (const auto& [splats, fresh] : medianFigures(newRuns))
    {
        // The new build's scenes decide what is printed. One the base lacks gets an empty
        // SceneFigures, so its base column shows "-"; one only the base has is left out.
        const auto b = baseMedian.find(splats);
        std::printf("%s", compareTable(splats, b == baseMedian.end() ? SceneFigures{} : b->second, fresh).c_str());
    }
    std::printf("load average after: %s\n", loadAverage().c_str());
    return 0;
}

} // namespace vexa::bench
