#pragma once

// A fixture for end-to-end runs of the pellix-viewer program that drive its interface with real input:
// each test gets an X server of its own and a temporary HOME and working folder; the program writes
// where its widgets are to an item probe file (VEXA_ITEM_PROBE_FILE), and the test moves the pointer,
// clicks and types there with xdotool, waiting at each step until the program's frame has seen it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/types.h>

#include "formats/splat_cloud.h"
#include "tests/viewer/probe_file.h"
#include "tests/viewer/viewer_process.h"

namespace vexa::test
{

// The crop of `image` to [x0, x1) x [y0, y1), clamped to the image.
Image cropImage(const Image& image, int x0, int y0, int x1, int y1);

class ProbeProgram : public ::testing::Test
{
protected:
    // How long one input step may take to reach the program's interface.
    static constexpr std::chrono::seconds kStepLimit{30};
    // How long a fact the program reports may take to come (see probe_file.h).
    static constexpr std::chrono::seconds kFactLimit = vexa::test::kFactLimit;

    // `program` is the viewer to run, `outputFolder` where captures are kept for a person to look at.
    ProbeProgram(std::string program, std::filesystem::path outputFolder)
        : program(std::move(program)), outputFolder(std::move(outputFolder))
    {
    }

    void SetUp() override;
    // A failed test keeps the screen it ended on as "<test>_failure.png"; a viewer still running is
    // closed (and killed when it does not end).
    void TearDown() override;

    std::filesystem::path home() const { return root / "home"; }
    std::filesystem::path work() const { return root / "work"; }
    std::filesystem::path probePath() const { return root / "probe.txt"; }
    std::filesystem::path failureCapturePath() const;

    // Writes `cloud` as a PLY file into the working folder.
    std::filesystem::path writeScene(const tes::SplatCloud& cloud, const char* name);

    // Starts the viewer on `scene` and waits until its window shows the loaded model.
    void startViewer(const std::filesystem::path& scene);
    // Starts the viewer with `args` (in the same HOME as any earlier run) and waits for its first ten
    // frames, and for a loaded model only when `expectModel`.
    void startViewerWith(const std::vector<std::string>& args, bool expectModel);
    // Closes the viewer as a window manager would and expects a normal exit.
    void closeViewer();

    std::map<std::string, ProbeRect> readProbe() const;

    // Waits until `done` holds, checking again each time a frame replaces the probe file.
    template <typename Done> bool waitFor(Done done, std::chrono::seconds limit = kStepLimit) const
    {
        return probe->waitFor(done, limit);
    }

    // Waits until the probe lists `name` (or no longer lists it).
    bool waitForItem(const std::string& name, bool present, std::chrono::seconds limit) const;
    // Waits until the probe lists the fact `name` (with `present` false: no longer lists it), at most
    // kFactLimit; a failure of the calling test names the fact and what the probe said last.
    bool expectFact(const std::string& name, bool present = true) const;
    // Waits until `holds` is true of the probe's items, at most kFactLimit; a failure names `what`.
    template <typename Holds> bool expectProbe(const std::string& what, Holds holds) const
    {
        return probe->expect(what, holds, kFactLimit);
    }
    // The frame number the probe reported last; 0 before the first.
    int32_t probedFrame() const;
    // Waits until `frames` frames have begun and ended after the one reported last, so everything sent
    // to the program before the call has been through a whole frame.
    bool expectFramesPass(int32_t frames = 2) const;
    // The names of `items`, one a line, for a failure message.
    static std::string probeListing(const std::map<std::string, ProbeRect>& items);
    // Where `name` is on screen, waiting for it to be drawn.
    ProbeRect item(const std::string& name) const;

    // Where `name` is once the panel holding it has scrolled it above the window's bottom edge.
    ProbeRect scrolledIntoView(const std::string& name);
    // Moves the pointer onto the middle of `name` (scrolled into view) and clicks, with Ctrl held when asked. Each step
    // waits until the program's interface has seen it; after a click that opens a modal dialog the release cannot be
    // seen there.
    void click(const std::string& name, bool withCtrl = false, bool opensModal = false);
    // Brings the tab of docked window `windowId` into view of its scrolling tab bar, pressing the bar's
    // left or right arrow (the pair at the bar's right end) as a person would, then clicks it. The dock
    // layer's probe names are used ("dock.node.<id>", "dock.tab.<id>", "dock.tabhidden.<id>",
    // "dock.window.<id>", blanks in the id as "_").
    void showTab(const std::string& windowId);
    // Ctrl+click turns an ImGui slider into a text field: type the value and press Enter.
    void typeIntoSlider(const std::string& name, const std::string& value);
    // Moves the pointer to window coordinates (x, y) and waits until the program has seen it there.
    void movePointer(int x, int y);
    void run(const std::vector<std::string>& args) const;

    void readWindowOrigin();
    Image captureWindow() const;
    // The viewport's image on screen, from a window capture.
    Image viewportOf(const Image& windowImage) const;

    // Captures until the viewport shows the same image twice in a row, a presented frame apart, with
    // the camera at rest (so no frame is on its way) and `done` holds for it, at most `limit`; the last
    // window capture.
    template <typename Done> Image captureSettled(Done done, std::chrono::seconds limit) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        probe->expectCameraIdle();
        Image shot = captureWindow();
        Image view = viewportOf(shot);
        for (;;)
        {
            probe->expectCameraIdle();
            probe->expectFramesPass(3);
            Image next = captureWindow();
            Image nextView = viewportOf(next);
            const bool settled = nextView.rgba == view.rgba;
            shot = std::move(next);
            view = std::move(nextView);
            if ((settled && done(view)) || std::chrono::steady_clock::now() > deadline)
                return shot;
        }
    }

    // Keeps `image` in the output folder as `name`.
    void keep(const Image& image, const char* name) const;

    std::string program;
    std::filesystem::path outputFolder;
    // set for the viewers started from now on, on top of the fixture's own (VEXA_TEST_MIN_FRAME_MS...)
    std::vector<std::pair<std::string, std::string>> extraEnv;
    std::filesystem::path root;
    std::unique_ptr<ProbeFile> probe; // probePath(), from SetUp on
    std::unique_ptr<XServer> server;
    pid_t viewer = -1;
    std::string window;
    int originX = 0;
    int originY = 0;
    int windowWidth = 0;
    int windowHeight = 0;
};

} // namespace vexa::test
