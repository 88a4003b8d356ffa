// End-to-end runs of the pellix-viewer program with its performance log on, each on an X server of
// its own: the start messages and the once-a-second "Perf ..." lines, read from its standard error.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scratch_folder.h"
#include "tests/viewer/probe_file.h"
#include "tests/viewer/viewer_process.h"
#include "tests/viewer/viewer_scenes.h"

namespace
{

namespace fs = std::filesystem;

using Env = std::vector<std::pair<std::string, std::string>>;

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t countOf(const std::string& text, const std::string& needle)
{
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

// The groups of every info message (the text after spdlog's "[time] [logger] [info] ") that `pattern`
// matches whole; group 0 is the message.
using Groups = std::vector<std::string>;
std::vector<Groups> messagesMatching(const std::string& log, const std::regex& pattern)
{
    std::vector<Groups> out;
    size_t start = 0;
    while (start < log.size())
    {
        const size_t end = std::min(log.find('\n', start), log.size());
        const std::string line = log.substr(start, end - start);
        start = end + 1;
        const size_t level = line.find("[info] ");
        if (level == std::string::npos)
            continue;
        const std::string text = line.substr(level + 7);
        std::smatch match;
        if (!std::regex_match(text, match, pattern))
            continue;
        Groups groups;
        for (const auto& group : match)
            groups.push_back(group.str());
        out.push_back(std::move(groups));
    }
    return out;
}

double number(const Groups& groups, size_t index)
{
    return std::stod(groups[index]);
}

const std::regex kFrameLine(R"(Perf frame avg=(\d+\.\d\d)ms \((\d+\.\d) FPS\) max=(\d+\.\d\d)ms poll=(\d+\.\d\d) )"
                            R"(acquire=(\d+\.\d\d) setup=(\d+\.\d\d) render=(\d+\.\d\d) readback=(\d+\.\d\d) )"
                            R"(imgui=(\d+\.\d\d) submit=(\d+\.\d\d) present=(\d+\.\d\d) tick=(\d+\.\d\d) )"
                            R"(other=(\d+\.\d\d) stats_fps=(\d+\.\d))");
const std::regex kViewportLine(R"(Perf viewport window=(\d+)x(\d+) framebuffer=(\d+)x(\d+) )"
                               R"(scale=\((\d+\.\d\d),(\d+\.\d\d)\) panel=(\d+)x(\d+) render=(\d+)x(\d+) )"
                               R"(fullscreen=(yes|no))");
const std::regex kCountersLine(R"(Perf counters visible=(\d+) intersections=(\d+) clamped=(\d+))");
const std::regex kOptionsLine(R"(Perf options mode=([a-z_]+) sh=(\d) renderScale=(\d+\.\d\d) fxaa=(on|off) )"
                              R"(minPixel=(\d+\.\d\d) compareB=(on|off) effect=(\d+) gpuTiming=(on|off))");
const std::regex kStagesLine(R"(Perf GPU stages samples=(\d+) total=(\d+\.\d\d)ms project=(\d+\.\d\d) )"
                             R"(prepare=(\d+\.\d\d) depthSort=(\d+\.\d\d) gather=(\d+\.\d\d) prefix=(\d+\.\d\d) )"
                             R"(projectVisible=(\d+\.\d\d) map=(\d+\.\d\d) tileSort=(\d+\.\d\d) )"
                             R"(tileOffsets=(\d+\.\d\d) rasterize=(\d+\.\d\d))");

constexpr const char* kLogStart = "Performance log enabled (VEXA_PERF_LOG=1); reporting 1s averages";
constexpr const char* kSyncStart = "Performance render sync enabled (VEXA_PERF_SYNC_RENDER=1)";
constexpr const char* kEnqueueMode = "Performance render timing mode: renderer call measures CPU enqueue";
constexpr const char* kSyncMode = "Performance render timing mode: renderer call waits for GPU idle";
constexpr const char* kTimingEnabled = "Performance GPU stage timing enabled";
constexpr const char* kTimingFailed = "GPU stage timing readback failed; continuing without stage timings";

class PerfLogProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = vexa::test::freshTestFolder("perf_log_program");
        fs::create_directories(root / "home");
        fs::create_directories(root / "work");
        scene = root / "work" / "surface.ply";
        ASSERT_TRUE(vexa::test::writePlyScene(vexa::test::surfaceCloud(), scene));
    }
    void TearDown() override { fs::remove_all(root); }

    // Runs the viewer on the scene with `env` until its log holds `reports` "Perf GPU stages" lines (or
    // "Perf frame" lines when `stageLines` is false), then closes its window; the whole log. With
    // `reports` 0 the run has to end by itself, and is waited for as long as its frames keep coming. A
    // run whose reports do not come within 120 s fails the test.
    std::string runUntilReports(const Env& env, size_t reports, bool stageLines = true)
    {
        std::unique_ptr<vexa::test::XServer> server = vexa::test::XServer::start();
        EXPECT_NE(server, nullptr);
        if (!server)
            return {};
        const fs::path logPath = root / "stderr.txt";
        vexa::test::RunOptions options;
        options.args = {scene.string()};
        options.env = env;
        options.env.push_back({"DISPLAY", server->display()});
        options.env.push_back({"VEXA_LOG_STDERR", "1"});
        options.stderrPath = logPath;
        // a run that ends by itself tells its frames through the item probe
        const vexa::test::ProbeFile probe(root / "probe.txt");
        if (reports == 0)
            options.env.push_back({"VEXA_ITEM_PROBE_FILE", probe.path().string()});
        const pid_t pid = vexa::test::startProcess(VEXA_VIEWER_PATH, options, root / "home", root / "work");
        const std::string windowId = server->waitForWindow("Pellix Viewer", vexa::test::kFactLimit);
        EXPECT_FALSE(windowId.empty()) << "the viewer window did not come up";

        // with no report to wait for, the run ends by itself (VEXA_EXIT_AFTER_FRAMES)
        const std::string needle = stageLines ? "] Perf GPU stages " : "] Perf frame ";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (reports > 0 && !windowId.empty() && countOf(readText(logPath), needle) < reports &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(200)); // polled: the log is read again
        if (reports > 0 && !windowId.empty())
            server->requestClose(windowId);
        const vexa::test::ProcessResult result = reports == 0 ? vexa::test::waitWhileFramesCome(pid, probe)
                                                              : vexa::test::waitProcess(pid, std::chrono::seconds(60));
        EXPECT_TRUE(result.exited) << "signal " << result.signal << (result.timedOut ? " (timed out)" : "");
        EXPECT_EQ(result.exitCode, 0);
        const std::string log = readText(logPath);
        EXPECT_GE(countOf(log, needle), reports) << log;
        return log;
    }

    fs::path root;
    fs::path scene;
};

// Checks each "Perf frame" line: its numbers parse, the rate matches the mean, the maximum is not below
// the mean, and the nine phases (each rounded to 0.01 ms) add up to at most the frame time, with
// "other" the rest. (stats_fps may still be 0: the panel's first sample needs 0.5 s of frame steps
// capped at 0.1 s each.)
void checkFrameLines(const std::string& log)
{
    const std::vector<Groups> frames = messagesMatching(log, kFrameLine);
    EXPECT_GE(frames.size(), 1u) << "no Perf frame line";
    for (const Groups& m : frames)
    {
        const double avg = number(m, 1);
        const double fps = number(m, 2);
        EXPECT_GT(avg, 0.0) << m[0];
        EXPECT_GE(fps, 1000.0 / (avg + 0.005) - 0.051) << m[0];
        EXPECT_LE(fps, 1000.0 / (avg - 0.005) + 0.051) << m[0];
        EXPECT_GE(number(m, 3), avg - 0.01) << "max below the mean: " << m[0];
        double phases = 0.0;
        for (size_t group = 4; group <= 12; ++group)
            phases += number(m, group);
        EXPECT_LE(phases, avg + 0.05) << "the phases exceed the frame time: " << m[0];
        EXPECT_NEAR(phases + number(m, 13), avg, 0.06) << "other is not the rest of the frame: " << m[0];
    }
}

// Checks the "Perf viewport", "Perf counters" and "Perf options" lines of a run on the surface scene
// with default settings.
void checkViewportCountersOptions(const std::string& log, bool gpuTiming)
{
    // the first frames may come before the viewport panel has measured itself: then nothing renders
    const std::vector<Groups> viewports = messagesMatching(log, kViewportLine);
    EXPECT_GE(viewports.size(), 1u) << "no Perf viewport line";
    for (const Groups& m : viewports)
    {
        const double window = number(m, 1);
        EXPECT_GT(window, 0.0) << m[0];
        EXPECT_NEAR(number(m, 3), window * number(m, 5), 1.0) << "framebuffer = window x scale: " << m[0];
        // render scale 1: the render target is the panel in framebuffer pixels, rounded up
        EXPECT_NEAR(number(m, 9), number(m, 7) * number(m, 5), 1.0) << "render = panel x scale: " << m[0];
        EXPECT_NEAR(number(m, 10), number(m, 8) * number(m, 6), 1.0) << "render = panel x scale: " << m[0];
        EXPECT_EQ(m[11], "no") << m[0];
    }
    if (!viewports.empty())
    {
        EXPECT_GT(number(viewports.back(), 9), 0.0) << "nothing rendered: " << viewports.back()[0];
    }

    const std::vector<Groups> counters = messagesMatching(log, kCountersLine);
    EXPECT_GE(counters.size(), 1u) << "no Perf counters line";
    for (const Groups& m : counters)
    {
        EXPECT_GT(number(m, 1), 0.0) << "no visible splats: " << m[0];
        EXPECT_LE(number(m, 1), 10400.0) << "more visible splats than the scene has: " << m[0];
        EXPECT_LE(number(m, 3), number(m, 2)) << "more processed than counted: " << m[0];
    }

    const std::vector<Groups> options = messagesMatching(log, kOptionsLine);
    EXPECT_GE(options.size(), 1u) << "no Perf options line";
    for (const Groups& m : options)
    {
        EXPECT_EQ(m[1], "beauty") << m[0];
        EXPECT_EQ(m[6], "off") << "compare view without slot B: " << m[0];
        EXPECT_EQ(m[7], "0") << m[0];
        EXPECT_EQ(m[8], gpuTiming ? "on" : "off") << m[0];
    }
}

// Checks each "Perf GPU stages" line: its eleven fields parse, the total is the sum of the ten stages
// (each rounded to 0.01 ms).
void checkStageLines(const std::string& log)
{
    const std::vector<Groups> stages = messagesMatching(log, kStagesLine);
    EXPECT_GE(stages.size(), 1u) << "no Perf GPU stages line";
    for (const Groups& m : stages)
    {
        EXPECT_GE(number(m, 1), 1.0) << m[0];
        const double total = number(m, 2);
        double sum = 0.0;
        for (size_t group = 3; group <= 12; ++group)
            sum += number(m, group);
        EXPECT_GT(total, 0.0) << m[0];
        EXPECT_NEAR(sum, total, 0.06) << "the stages do not add up to the total: " << m[0];
    }
}

// The render phase and the GPU stages' total of the last report that has both (the frame line comes
// first in a report, the stage line last); nothing when no report has a stage line.
std::optional<std::pair<double, double>> lastRenderAndStageTotal(const std::string& log)
{
    std::optional<std::pair<double, double>> last;
    std::optional<double> render;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
    {
        const std::vector<Groups> frame = messagesMatching(line, kFrameLine);
        if (!frame.empty())
            render = number(frame[0], 7);
        const std::vector<Groups> stages = messagesMatching(line, kStagesLine);
        if (!stages.empty() && render)
            last = std::make_pair(*render, number(stages[0], 2));
    }
    return last;
}

// Checks a run with the performance log and GPU stage timing: the start messages, then each kind of
// "Perf ..." line with numbers that parse and agree, and no failed stage-timing read.
TEST_F(PerfLogProgram, LogsFramesPhasesCountersOptionsAndStages)
{
    const std::string log = runUntilReports({{"VEXA_PERF_LOG", "1"}, {"VEXA_PERF_GPU_TIMING", "1"}}, 3);
    EXPECT_EQ(countOf(log, kLogStart), 1u);
    EXPECT_EQ(countOf(log, kEnqueueMode), 1u);
    EXPECT_EQ(countOf(log, kSyncStart), 0u);
    EXPECT_EQ(countOf(log, kTimingEnabled), 1u) << "lavapipe offers timestamps; the log says otherwise";
    EXPECT_EQ(countOf(log, kTimingFailed), 0u);
    checkFrameLines(log);
    checkViewportCountersOptions(log, true);
    checkStageLines(log);
}

// Checks a run with render sync: its start messages, the same lines, and a render phase that now
// holds the GPU's work: once the first frames (which grow the renderer's buffers and redraw in the
// read-back) are past, the render phase is not shorter than a good part of the GPU stages' total.
TEST_F(PerfLogProgram, RenderSyncWaitsForTheGpuInTheRenderPhase)
{
    const std::string log =
        runUntilReports({{"VEXA_PERF_LOG", "1"}, {"VEXA_PERF_GPU_TIMING", "1"}, {"VEXA_PERF_SYNC_RENDER", "1"}}, 4);
    EXPECT_EQ(countOf(log, kLogStart), 1u);
    EXPECT_EQ(countOf(log, kSyncStart), 1u);
    EXPECT_EQ(countOf(log, kSyncMode), 1u);
    EXPECT_EQ(countOf(log, kEnqueueMode), 0u);
    checkFrameLines(log);
    checkViewportCountersOptions(log, true);
    checkStageLines(log);
    const std::optional<std::pair<double, double>> last = lastRenderAndStageTotal(log);
    ASSERT_TRUE(last.has_value());
    EXPECT_GE(last->first, 0.5 * last->second) << "the render phase does not include the GPU's time";
}

// Checks that without VEXA_PERF_LOG nothing of the log appears, stage timing is not requested and
// render sync is ignored; with the log but no GPU timing the options say so and no stage line comes.
TEST_F(PerfLogProgram, SwitchedOffLogsNothing)
{
    const std::string off = runUntilReports(
        {{"VEXA_PERF_GPU_TIMING", "1"}, {"VEXA_PERF_SYNC_RENDER", "1"}, {"VEXA_EXIT_AFTER_FRAMES", "60"}}, 0, false);
    EXPECT_NE(off.find("Dawn initialized successfully"), std::string::npos) << "the log was not captured";
    EXPECT_EQ(countOf(off, "Perf"), 0u) << off;
    EXPECT_EQ(countOf(off, "Performance"), 0u) << off;
    EXPECT_EQ(countOf(off, "TimestampQuery"), 0u) << off;

    const std::string noTiming = runUntilReports({{"VEXA_PERF_LOG", "1"}}, 2, false);
    EXPECT_EQ(countOf(noTiming, kLogStart), 1u);
    EXPECT_EQ(countOf(noTiming, "Performance GPU stage timing"), 0u);
    EXPECT_EQ(countOf(noTiming, "Perf GPU stages"), 0u);
    checkFrameLines(noTiming);
    checkViewportCountersOptions(noTiming, false);
}

} // namespace
