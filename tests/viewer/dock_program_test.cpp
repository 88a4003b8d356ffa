// End to end: the dock layer of the pellix-viewer program, on an X server of the test's own and driven
// with xdotool through the item probe. The splitter beside the viewport resizes it (and its render
// target), a Shift-drag moves the Statistics tab into the Files node, View > Reset Layout puts it back,
// at the window sizes people use no panel's widgets pass its edge, a click that comes with the pointer
// reaches the tab bars, and a tab bar's list popup is filled and padded. The whole-window captures stay
// in the build folder for a person to look at.

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/viewer/probe_program.h"
#include "tests/viewer/viewer_process.h"
#include "tests/viewer/viewer_scenes.h"
#include "ui/dock_layout.h"

namespace
{

namespace fs = std::filesystem;
using vexa::test::ProbeRect;

// The probe's name of a window id: blanks become "_".
std::string probeId(std::string id)
{
    for (char& c : id)
        if (c == ' ')
            c = '_';
    return id;
}

bool sameRect(const ProbeRect& a, const ProbeRect& b)
{
    return a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY;
}

class DockProgram : public vexa::test::ProbeProgram
{
protected:
    DockProgram() : ProbeProgram(VEXA_VIEWER_PATH, VEXA_TEST_OUTPUT_DIR) {}

    // Starts the viewer on a small scene in a window of the given size (through config.json).
    void start(int width, int height)
    {
        const fs::path folder = home() / ".config" / "VexaViewer";
        fs::create_directories(folder);
        std::ofstream(folder / "config.json")
            << "{\"window\": {\"x\": 0, \"y\": 0, \"width\": " << width << ", \"height\": " << height << "}}\n";
        const fs::path scene = work() / "orientation.ply";
        ASSERT_TRUE(vexa::test::writePlyScene(vexa::test::orientationCloud(), scene));
        startViewer(scene);
        ASSERT_EQ(windowWidth, width);
        ASSERT_EQ(windowHeight, height);
    }

    // A left-button drag from (fromX, fromY) to (toX, toY) in steps the program sees one by one, with
    // Shift held throughout when asked.
    void drag(int fromX, int fromY, int toX, int toY, bool withShift)
    {
        movePointer(fromX, fromY);
        if (withShift)
        {
            run({"keydown", "shift"});
            ASSERT_TRUE(waitForItem("key.shift", true, kStepLimit));
        }
        run({"mousedown", "1"});
        ASSERT_TRUE(waitForItem("pointer.down", true, kStepLimit));
        constexpr int kSteps = 8;
        for (int step = 1; step <= kSteps; ++step)
            movePointer(fromX + (toX - fromX) * step / kSteps, fromY + (toY - fromY) * step / kSteps);
        run({"mouseup", "1"});
        ASSERT_TRUE(waitForItem("pointer.down", false, kStepLimit));
        if (withShift)
        {
            run({"keyup", "shift"});
            ASSERT_TRUE(waitForItem("key.shift", false, kStepLimit));
        }
    }

    ProbeRect node(const std::string& id) const { return item("dock.node." + probeId(id)); }

    // Moves the pointer onto (x, y) and clicks there in one go, as a hand that does not pause on the way:
    // at the viewer's frame rate the move and the press arrive in one frame.
    void clickOnArrival(int x, int y)
    {
        run({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
        const auto releasedThere = [&]
        {
            const std::map<std::string, ProbeRect> items = readProbe();
            const auto pointer = items.find("pointer");
            return items.count("pointer.down") == 0 && pointer != items.end() &&
                   std::abs(pointer->second.minX - float(x)) < 1.5f && std::abs(pointer->second.minY - float(y)) < 1.5f;
        };
        EXPECT_TRUE(waitFor(releasedThere)) << "the click at " << x << ", " << y << " did not arrive";
    }

    // The pointer over the viewport's middle, away from every tab bar.
    void pointerToViewport()
    {
        const ProbeRect viewport = node("Viewport");
        movePointer(static_cast<int>((viewport.minX + viewport.maxX) * 0.5f),
                    static_cast<int>((viewport.minY + viewport.maxY) * 0.5f));
    }

    // Selects each panel's tab in turn and expects its window to be drawn with no widget past its
    // right edge; keeps a capture of each tab as "<prefix>_<id>.png".
    void expectPanelsFit(const std::string& prefix)
    {
        std::vector<std::string> ids;
        for (const vexa::PanelEntry& panel : vexa::kPanels)
            if (panel.node != vexa::DefaultDockNode::Centre)
                ids.emplace_back(panel.id);
        for (const std::string& id : ids)
        {
            const std::string name = probeId(id);
            if (id != vexa::panelEntry(vexa::Panel::Files).id)
                showTab(id);
            ASSERT_TRUE(waitForItem("dock.window." + name, true, kStepLimit)) << id << " is not drawn";
            const std::map<std::string, ProbeRect> items = readProbe();
            const auto overflow = items.find("dock.overflow." + name);
            EXPECT_EQ(overflow, items.end())
                << prefix << ": " << id << " reaches " << (overflow == items.end() ? 0.0f : overflow->second.maxX)
                << " past its edge at " << (overflow == items.end() ? 0.0f : overflow->second.minX);
            keep(captureWindow(), (prefix + "_" + name + ".png").c_str());
        }
    }
};

// Checks that dragging the splitter between the viewport and the right-hand node 150 pixels to the
// left narrows the viewport by as much and its render target with it, and widens the column.
TEST_F(DockProgram, SplitterDragResizesTheViewport)
{
    start(1280, 720);
    const ProbeRect viewport = node("Viewport");
    const ProbeRect column = node("Camera");
    ASSERT_TRUE(waitFor([&] { return item("render.size").maxX == viewport.maxX - viewport.minX; }))
        << "the render target does not follow the viewport";
    keep(captureWindow(), "dock_splitter_before.png");

    const int gapX = static_cast<int>(viewport.maxX) + 1;
    const int y = static_cast<int>((viewport.minY + viewport.maxY) * 0.5f);
    drag(gapX, y, gapX - 150, y, false);

    const ProbeRect narrower = node("Viewport");
    EXPECT_NEAR(narrower.maxX - narrower.minX, viewport.maxX - viewport.minX - 150.0f, 2.0f);
    EXPECT_NEAR(node("Camera").minX, column.minX - 150.0f, 2.0f);
    EXPECT_TRUE(waitFor([&] { return item("render.size").maxX == narrower.maxX - narrower.minX; }))
        << "render width " << item("render.size").maxX << " for a viewport " << (narrower.maxX - narrower.minX)
        << " wide";
    keep(captureWindow(), "dock_splitter_after.png");
}

// Checks that a Shift-drag of the Statistics tab onto the Files node's tab bar docks it there and draws
// it in that node, that the same drag without Shift leaves it in its own node, and that View > Reset
// Layout brings the default layout back.
TEST_F(DockProgram, ShiftDragDocksAndResetLayoutRestores)
{
    start(1280, 720);
    const ProbeRect files = node("Files");
    const ProbeRect column = node("Statistics");
    showTab("Statistics");
    const ProbeRect tab = item("dock.tab.Statistics");
    const int fromX = static_cast<int>((tab.minX + tab.maxX) * 0.5f);
    const int fromY = static_cast<int>((tab.minY + tab.maxY) * 0.5f);
    const int toX = static_cast<int>(files.minX) + 170;
    const int toY = static_cast<int>(files.minY) + 12;

    drag(fromX, fromY, toX, toY, false);
    EXPECT_TRUE(sameRect(node("Statistics"), column)) << "a drag without Shift docked the tab";

    showTab("Statistics");
    const ProbeRect moved = item("dock.tab.Statistics");
    drag(static_cast<int>((moved.minX + moved.maxX) * 0.5f), static_cast<int>((moved.minY + moved.maxY) * 0.5f), toX,
         toY, true);
    ASSERT_TRUE(waitFor([&] { return sameRect(node("Statistics"), files); })) << "Statistics did not dock";
    const ProbeRect drawn = item("dock.window.Statistics");
    EXPECT_EQ(drawn.minX, files.minX);
    EXPECT_EQ(drawn.maxX, files.maxX);
    EXPECT_GT(drawn.minY, files.minY); // below the node's tab bar
    keep(captureWindow(), "dock_statistics_in_files.png");

    click("menu.View");
    click("menu.View.ResetLayout");
    ASSERT_TRUE(waitFor([&] { return sameRect(node("Statistics"), column); })) << "the layout was not reset";
    EXPECT_TRUE(sameRect(node("Files"), files));
    EXPECT_TRUE(waitForItem("dock.window.Statistics", false, kStepLimit)) << "Camera is the column's tab again";
    keep(captureWindow(), "dock_after_reset.png");
}

// Checks that a click that comes with the pointer (moved from the viewport and pressed in one frame)
// acts as a click after a pause: on a tab of the right-hand node, on its bar's right scroll arrow, and
// on the Files tab once a Shift-drag has put Statistics beside it.
TEST_F(DockProgram, ClickRightAfterMovingActs)
{
    start(1280, 720);
    const auto centre = [](const ProbeRect& r)
    {
        return std::pair<int, int>(static_cast<int>((r.minX + r.maxX) * 0.5f),
                                   static_cast<int>((r.minY + r.maxY) * 0.5f));
    };
    pointerToViewport();
    const auto [tabX, tabY] = centre(item("dock.tab.Render_Settings"));
    clickOnArrival(tabX, tabY);
    EXPECT_TRUE(waitForItem("dock.window.Render_Settings", true, std::chrono::seconds(5))) << "the tab was not shown";

    pointerToViewport();
    const ProbeRect column = node("Camera");
    clickOnArrival(static_cast<int>(column.maxX) - 5, static_cast<int>(column.minY) + 12);
    EXPECT_TRUE(waitForItem("dock.window.Statistics", true, std::chrono::seconds(5))) << "the right arrow did nothing";

    const ProbeRect files = node("Files");
    const auto [fromX, fromY] = centre(item("dock.tab.Statistics"));
    drag(fromX, fromY, static_cast<int>(files.minX) + 170, static_cast<int>(files.minY) + 12, true);
    ASSERT_TRUE(waitForItem("dock.window.Statistics", true, kStepLimit));
    ASSERT_TRUE(waitFor([&] { return sameRect(node("Statistics"), files); })) << "Statistics did not dock";
    pointerToViewport();
    const auto [filesX, filesY] = centre(item("dock.tab.Files"));
    clickOnArrival(filesX, filesY);
    EXPECT_TRUE(waitForItem("dock.window.Files", true, std::chrono::seconds(5))) << "the Files tab was not shown";
    keep(captureWindow(), "dock_click_on_arrival.png");
}

// Checks that the list popup of the right-hand node's tab bar (its "▼" button) is a filled popup:
// the teal Orbit button of the Camera panel beneath does not show through it, and the popup's padding
// above its first entry and below its last is the popup background, all across. Kept as
// dock_tab_list.png.
TEST_F(DockProgram, TabListPopupIsFilled)
{
    start(1280, 720);
    // the Graphite theme's popup background, over whatever it covers at 0.98 alpha
    const auto popupBackground = [](const uint8_t* p)
    { return std::abs(p[0] - 26) <= 6 && std::abs(p[1] - 29) <= 6 && std::abs(p[2] - 34) <= 6; };
    const auto teal = [](const uint8_t* p) { return p[1] > p[0] + 50 && p[2] > p[0] + 50; };
    const auto count = [](const vexa::test::Image& shot, const ProbeRect& r, auto test)
    {
        size_t n = 0;
        for (int y = static_cast<int>(r.minY); y < static_cast<int>(r.maxY); ++y)
            for (int x = static_cast<int>(r.minX); x < static_cast<int>(r.maxX); ++x)
                if (x >= 0 && y >= 0 && x < shot.width && y < shot.height && test(shot.at(x, y)))
                    ++n;
        return n;
    };

    pointerToViewport();
    const vexa::test::Image before = captureWindow();
    const ProbeRect column = node("Camera");
    const int buttonX = static_cast<int>(column.minX) + 8;
    const int buttonY = static_cast<int>(column.minY) + 12;
    movePointer(buttonX, buttonY);
    run({"click", "1"});
    ASSERT_TRUE(waitForItem("popup.open", true, kStepLimit)) << "the list button opened no popup";
    movePointer(buttonX, buttonY); // the pointer stays off the entries, so none is lit by hovering
    expectFramesPass(3);           // a frame drawn since is on screen
    const ProbeRect popup = item("popup.open");
    const vexa::test::Image open = captureWindow();
    keep(open, "dock_tab_list.png");

    // inside the one-pixel border
    const ProbeRect inner{popup.minX + 2.0f, popup.minY + 2.0f, popup.maxX - 2.0f, popup.maxY - 2.0f};
    ASSERT_GT(count(before, inner, teal), 20u) << "the Orbit button does not lie under the popup";
    EXPECT_EQ(count(open, inner, teal), 0u) << "the panel beneath shows through the popup";
    // bands of three rows each, clear of the entries' highlight (half the item spacing past them)
    const ProbeRect bands[] = {{inner.minX, inner.minY, inner.maxX, inner.minY + 3.0f},
                               {inner.minX, inner.maxY - 3.0f, inner.maxX, inner.maxY}};
    for (const ProbeRect& band : bands)
    {
        const size_t pixels = static_cast<size_t>(band.maxX - band.minX) * static_cast<size_t>(band.maxY - band.minY);
        EXPECT_EQ(count(open, band, popupBackground), pixels)
            << "the rows " << band.minY << " to " << band.maxY << " of the popup are not its background";
    }
    run({"key", "Escape"});
    EXPECT_TRUE(waitForItem("popup.open", false, kStepLimit));
    closeViewer();
}

// Checks that at 1280 x 720 and 1920 x 1080 in the default layout no panel's widgets pass the edge of
// its window, every panel shown in turn.
TEST_F(DockProgram, PanelsFitAtCommonSizes)
{
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{1280, 720}, {1920, 1080}})
    {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        start(width, height);
        expectPanelsFit("dock_fit_" + std::to_string(width) + "x" + std::to_string(height));
        closeViewer();
    }
}

// Checks that at 800 x 600 the nodes keep their minimum width and no panel's widgets pass its edge
// (long panels scroll instead).
TEST_F(DockProgram, PanelsStayReachableAt800x600)
{
    start(800, 600);
    EXPECT_EQ(node("Files").maxX - node("Files").minX, vexa::kMinNodeWidth);
    EXPECT_EQ(node("Camera").maxX - node("Camera").minX, vexa::kMinNodeWidth);
    expectPanelsFit("dock_fit_800x600");
}

// Checks that the viewer's keys over the viewport stay out of the panels: with the Render Settings tab
// scrolled down and focused by a click in it, Home with the pointer over the viewport frames the scene
// again (the camera, moved by the wheel, moves back), while the panel keeps its scroll and no widget
// gets a keyboard focus ring. Kept as dock_home_over_viewport.png.
TEST_F(DockProgram, HomeOverTheViewportLeavesThePanels)
{
    start(1280, 720);
    showTab("Render Settings");
    const ProbeRect panel = item("dock.window.Render_Settings");
    const int marginX = static_cast<int>(panel.minX) + 3; // the window's padding, beside every widget
    const int middleY = static_cast<int>((panel.minY + panel.maxY) * 0.5f);
    movePointer(marginX + 60, middleY);
    for (int step = 0; step < 3; ++step)
        run({"click", "5"}); // wheel down
    ASSERT_TRUE(waitForItem("dock.scroll.Render_Settings", true, kStepLimit)) << "the panel did not scroll";
    movePointer(marginX, middleY);
    run({"mousedown", "1"});
    ASSERT_TRUE(waitForItem("pointer.down", true, kStepLimit));
    run({"mouseup", "1"});
    ASSERT_TRUE(waitForItem("pointer.down", false, kStepLimit));
    const float scrolled = item("dock.scroll.Render_Settings").maxX;

    pointerToViewport();
    const ProbeRect framed = item("camera.position");
    run({"click", "4"}); // wheel up over the viewport: the camera dollies in
    const auto movedFrom = [&](const ProbeRect& from)
    {
        const ProbeRect now = item("camera.position");
        return std::abs(now.minX - from.minX) + std::abs(now.minY - from.minY) + std::abs(now.maxX - from.maxX) > 1.0f;
    };
    ASSERT_TRUE(waitFor([&] { return movedFrom(framed); })) << "the wheel did not move the camera";
    const ProbeRect zoomed = item("camera.position");
    run({"key", "Home"});
    ASSERT_TRUE(waitFor([&] { return movedFrom(zoomed); })) << "Home did not frame the scene";
    // ImGui carries a navigation request out in the frames after the key: each pointer step the
    // program sees is a later frame
    const ProbeRect view = node("Viewport");
    for (int step = 1; step <= 3; ++step)
        movePointer(static_cast<int>(view.minX) + 40 * step, static_cast<int>(view.minY) + 60);

    const std::map<std::string, ProbeRect> items = readProbe();
    const auto scroll = items.find("dock.scroll.Render_Settings");
    EXPECT_NE(scroll, items.end()) << "Home scrolled the panel to its top";
    if (scroll != items.end())
    {
        EXPECT_EQ(scroll->second.maxX, scrolled);
    }
    EXPECT_EQ(items.count("nav.cursor"), 0u) << "Home put a keyboard focus ring in a panel";
    keep(captureWindow(), "dock_home_over_viewport.png");
}

} // namespace
