/*
 * Runs the viewer as a process on its own X server, steers it with xdotool and judges it by the
 * probe file and screen captures. SetUp() makes the folders, the probe and the server.
 * startViewerWith() then fills in the process, the window and its geometry, which the input and
 * capture methods depend on. Pointer moves and button presses are confirmed through the probe
 * before the next input follows. closeViewer() ends a run and checks its exit code, while
 * TearDown() ends a viewer that is still running.
 */
#include "tests/viewer/probe_program.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "formats/ply_writer.h"
#include "tests/support/scratch_folder.h"

namespace vexa::test
{

namespace fs = std::filesystem;

Image cropImage(const Image& image, int x0, int y0, int x1, int y1)
{
    // Each end is clamped to no less than its start, so no side gets a negative size. In an image
    // 100 wide, 90 to 130 becomes 90 to 100, which is 10 columns, and 120 to 130 becomes 100 to
    // 100, which is none.
    x0 = std::clamp(x0, 0, image.width);
    x1 = std::clamp(x1, x0, image.width);
    y0 = std::clamp(y0, 0, image.height);
    y1 = std::clamp(y1, y0, image.height);
    Image out;
    out.width = x1 - x0;
    out.height = y1 - y0;
    out.rgba.reserve(size_t(out.width) * size_t(out.height) * 4);
    for (int y = y0; y < y1; ++y)
        out.rgba.insert(out.rgba.end(), image.at(x0, y), image.at(x0, y) + size_t(out.width) * 4);
    return out;
}

void ProbeProgram::SetUp()
{
    root = testFolderPath(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name());
    fs::remove_all(root);
    fs::create_directories(home());
    fs::create_directories(work());
    fs::remove(failureCapturePath()); // a capture from an earlier failed run would mislead
    // This has to follow the creation of the folders, because ProbeFile sets its watch on the
    // file's folder when it is built.
    probe = std::make_unique<ProbeFile>(probePath());
    server = XServer::start();
    ASSERT_NE(server, nullptr);
}

fs::path ProbeProgram::failureCapturePath() const
{
    return outputFolder /
           (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_failure.png");
}

void ProbeProgram::TearDown()
{
    // The capture is taken before the viewer is closed, while the screen still shows the state
    // that failed. The server is null if SetUp() could not start it.
    if (HasFailure() && server)
    {
        EXPECT_TRUE(savePng(server->captureScreen(), failureCapturePath()));
    }
    if (viewer > 0)
    {
        // a failed test may leave the program running: end it
        if (!window.empty())
            server->requestClose(window);
        if (waitProcess(viewer, std::chrono::seconds(20)).timedOut)
            ADD_FAILURE() << "the viewer had to be killed";
    }
    // The server goes after the viewer, which needs its display until it has shut down.
    server.reset();
    fs::remove_all(root);
}

fs::path ProbeProgram::writeScene(const tes::SplatCloud& cloud, const char* name)
{
    const tes::WriteResult written = tes::PlyWriter().write(cloud, tes::WriteOptions{});
    EXPECT_TRUE(written.ok());
    const fs::path path = work() / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(written.bytes->data()),
              static_cast<std::streamsize>(written.bytes->size()));
    return path;
}

void ProbeProgram::startViewer(const fs::path& scene)
{
    startViewerWith({scene.string()}, true);
}

void ProbeProgram::startViewerWith(const std::vector<std::string>& args, bool expectModel)
{
    fs::remove(probePath()); // the last run's file would answer for this one
    RunOptions options;
    options.args = args;
    options.env = {{"DISPLAY", server->display()},
                   {"VEXA_ITEM_PROBE_FILE", probePath().string()},
                   {"NO_AT_BRIDGE", "1"},
                   {"GSETTINGS_BACKEND", "memory"},
                   {"GDK_BACKEND", "x11"}};
    options.env.insert(options.env.end(), extraEnv.begin(), extraEnv.end());
    // The process is stored before the first ASSERT, so TearDown() can end it if the start fails
    // half way. A failed ASSERT leaves only this method, not the test that called it.
    viewer = startProcess(program, options, home(), work());
    window = server->waitForWindow("Pellix Viewer", vexa::test::kFactLimit);
    ASSERT_FALSE(window.empty()) << "no viewer window";
    if (expectModel)
    {
        ASSERT_TRUE(waitForItem("model.loaded", true, kFactLimit)) << "the model did not load";
    }
    ASSERT_TRUE(waitForItem("frames.10", true, kFactLimit)) << "the first frames did not come";
    readWindowOrigin();
}

void ProbeProgram::closeViewer()
{
    ASSERT_TRUE(server->requestClose(window));
    const ProcessResult result = waitProcess(viewer, std::chrono::seconds(60));
    // Tells TearDown() that the process has already been waited for.
    viewer = -1;
    window.clear();
    EXPECT_TRUE(result.exited) << "signal " << result.signal << (result.timedOut ? " (timed out)" : "");
    EXPECT_EQ(result.exitCode, 0);
}

std::map<std::string, ProbeRect> ProbeProgram::readProbe() const
{
    return probe->read();
}

bool ProbeProgram::waitForItem(const std::string& name, bool present, std::chrono::seconds limit) const
{
    return waitFor([&] { return (readProbe().count(name) > 0) == present; }, limit);
}

bool ProbeProgram::expectFact(const std::string& name, bool present) const
{
    return probe->expectFact(name, present);
}

int32_t ProbeProgram::probedFrame() const
{
    return probe->frame();
}

bool ProbeProgram::expectFramesPass(int32_t frames) const
{
    return probe->expectFramesPass(frames);
}

std::string ProbeProgram::probeListing(const std::map<std::string, ProbeRect>& items)
{
    return ProbeFile::listing(items);
}

ProbeRect ProbeProgram::item(const std::string& name) const
{
    EXPECT_TRUE(waitForItem(name, true, kStepLimit)) << name << " is not on screen";
    // The file is read afresh after the wait, so the item may be gone again. In that case, as
    // after a timeout, the result is a rectangle of zeros.
    const std::map<std::string, ProbeRect> items = readProbe();
    const auto found = items.find(name);
    return found == items.end() ? ProbeRect{} : found->second;
}

void ProbeProgram::movePointer(int x, int y)
{
    run({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
    // xdotool can return before the program has read the motion. Waiting for the probe makes sure
    // that a press sent next finds the pointer at the new place.
    const auto pointerThere = [&]
    {
        const std::map<std::string, ProbeRect> items = readProbe();
        const auto pointer = items.find("pointer");
        return pointer != items.end() && std::abs(pointer->second.minX - float(x)) < 1.5f &&
               std::abs(pointer->second.minY - float(y)) < 1.5f;
    };
    EXPECT_TRUE(waitFor(pointerThere)) << "the pointer did not reach " << x << ", " << y;
}

ProbeRect ProbeProgram::scrolledIntoView(const std::string& name)
{
    // a panel taller than its column scrolls; the status bar and the window's padding take the last
    // kHiddenRows rows of the window
    constexpr float kHiddenRows = 32.0f;
    ProbeRect r = item(name);
    // In a window 720 high the item's lower edge has to reach 688 or less. After 10 wheel steps
    // the rectangle is returned wherever it is.
    for (int step = 0; step < 10 && r.maxY > float(windowHeight) - kHiddenRows; ++step)
    {
        // The wheel acts on what lies under the pointer, so the pointer goes to the item's own
        // column, near the bottom of the window.
        movePointer(static_cast<int>((r.minX + r.maxX) * 0.5f), windowHeight - 80);
        run({"click", "5"}); // wheel down
        const float before = r.maxY;
        // The next step is decided from the new rectangle, so the loop waits until the item has
        // moved up.
        EXPECT_TRUE(waitFor(
            [&]
            {
                r = item(name);
                return r.maxY < before;
            }))
            << name << " did not scroll into view";
    }
    return r;
}

void ProbeProgram::click(const std::string& name, bool withCtrl, bool opensModal)
{
    const ProbeRect r = scrolledIntoView(name);
    movePointer(static_cast<int>((r.minX + r.maxX) * 0.5f), static_cast<int>((r.minY + r.maxY) * 0.5f));
    // The key must be seen as held before the button goes down, or the press could count as a
    // plain click.
    if (withCtrl)
    {
        run({"keydown", "ctrl"});
        EXPECT_TRUE(waitForItem("key.ctrl", true, kStepLimit));
    }
    // The release is sent after the probe has shown the button down, so that the program sees the
    // two as separate states.
    run({"mousedown", "1"});
    EXPECT_TRUE(waitForItem("pointer.down", true, kStepLimit)) << "the press on " << name << " did not arrive";
    run({"mouseup", "1"});
    if (opensModal)
        return; // the program's frame waits inside the modal dialog the release opened
    EXPECT_TRUE(waitForItem("pointer.down", false, kStepLimit)) << "the release on " << name << " did not arrive";
    if (withCtrl)
    {
        run({"keyup", "ctrl"});
        EXPECT_TRUE(waitForItem("key.ctrl", false, kStepLimit));
    }
}

void ProbeProgram::showTab(const std::string& windowId)
{
    std::string id = windowId;
    // Names in the probe file end at white space, so an id cannot hold any: "My Panel" is looked
    // up as "My_Panel".
    std::replace(id.begin(), id.end(), ' ', '_');
    const std::string tab = "dock.tab." + id;
    const std::string window = "dock.window." + id;
    const ProbeRect node = item("dock.node." + id);
    // each press of an arrow of the bar's pair at its right end shows the tab beside the shown one
    for (int press = 0; press < 12; ++press)
    {
        const std::map<std::string, ProbeRect> items = readProbe();
        const auto hidden = items.find("dock.tabhidden." + id);
        // No arrow is needed once the window is shown or its tab is not listed as hidden.
        if (items.count(window) > 0 || hidden == items.end())
            break;
        // With a node from 300 to 700, a tab hidden at 250 lies to the left and the press goes to
        // 681. One hidden at 720 gets the press at 695.
        const bool toTheLeft = hidden->second.minX < node.minX;
        movePointer(static_cast<int>(node.maxX) - (toTheLeft ? 19 : 5), static_cast<int>(node.minY) + 12);
        // The map is sorted by name, so the same set of shown windows gives the same text, and a
        // different text means that the arrow took effect.
        const auto shownWindows = [this]
        {
            std::string names;
            for (const auto& [name, rect] : readProbe())
                if (name.rfind("dock.window.", 0) == 0)
                    names += name + " ";
            return names;
        };
        const std::string before = shownWindows();
        run({"mousedown", "1"});
        EXPECT_TRUE(waitForItem("pointer.down", true, kStepLimit));
        run({"mouseup", "1"});
        EXPECT_TRUE(waitForItem("pointer.down", false, kStepLimit));
        EXPECT_TRUE(waitFor([&] { return shownWindows() != before; })) << "the arrow showed no other tab";
    }
    // the bar scrolls to the shown tab over a few frames
    EXPECT_TRUE(waitForItem(tab, true, kStepLimit)) << windowId << "'s tab does not come into view";
    // The loop also ends when the tab is in view but another one is shown, and this click then
    // selects it.
    click(tab);
}

void ProbeProgram::typeIntoSlider(const std::string& name, const std::string& value)
{
    // Ctrl+click turns a Dear ImGui slider into a text field, and Return commits the typed value.
    // Nothing here waits for the new value to take effect.
    click(name, true);
    run({"type", "--delay", "80", value});
    run({"key", "Return"});
}

void ProbeProgram::run(const std::vector<std::string>& args) const
{
    const CommandOutput result = server->xdotool(args);
    EXPECT_EQ(result.exitCode, 0) << "xdotool " << args.front();
}

void ProbeProgram::readWindowOrigin()
{
    // Captures and scrolling use these numbers as they were at this call, so a window moved or
    // resized later needs another one.
    const std::optional<WindowGeometry> geometry = server->windowGeometry(window);
    ASSERT_TRUE(geometry.has_value()) << "no geometry for the viewer's window";
    originX = geometry->x;
    originY = geometry->y;
    windowWidth = geometry->width;
    windowHeight = geometry->height;
}

Image ProbeProgram::captureWindow() const
{
    // The probe gives window coordinates and the capture covers the whole screen. Cropping at the
    // window's origin makes the two match.
    return cropImage(server->captureScreen(), originX, originY, originX + windowWidth, originY + windowHeight);
}

Image ProbeProgram::viewportOf(const Image& windowImage) const
{
    const ProbeRect r = item("viewport");
    // Rounding inwards keeps only pixels that lie wholly inside: 10.4 to 99.7 gives columns 11 to
    // 98. The rectangle is read now, so the image must show the same layout.
    return cropImage(windowImage, static_cast<int>(std::ceil(r.minX)), static_cast<int>(std::ceil(r.minY)),
                     static_cast<int>(r.maxX), static_cast<int>(r.maxY));
}

void ProbeProgram::keep(const Image& image, const char* name) const
{
    EXPECT_TRUE(savePng(image, outputFolder / name));
}

} // namespace vexa::test
