// End-to-end runs of the pellix-viewer program with real input (xdotool) on X servers of each test's
// own, through the item probe: what a click does when something lies over the viewport (a modal popup,
// the loading overlay), and how the camera commands and bookmark poses place the camera. The captures
// stay in the build folder.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/loopback_server.h"
#include "tests/support/test_clouds.h"
#include "tests/viewer/probe_program.h"
#include "tests/viewer/screen_probe.h"
#include "tests/viewer/viewer_process.h"
#include "tests/viewer/viewer_scenes.h"

namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using vexa::test::Image;
using vexa::test::ProbeRect;

constexpr const char* kOpenDialogTitle = "Open model file";

// Two captures of one view by the same renderer differ by less than this (mean per channel byte).
constexpr double kSameView = 0.5;

bool isBlue(const uint8_t* p)
{
    return p[2] > 150 && p[0] < 110 && p[1] < 160;
}

// A modal popup as a person opens it: a menu, its entry, and the button that closes the popup.
struct ModalPopupPath
{
    const char* menu;
    const char* entry;
    const char* close;
};

constexpr ModalPopupPath kModalPopups[] = {
    {"menu.Help", "menu.Help.About", "popup.about.close"},
    {"menu.Help", "menu.Help.Shortcuts", "popup.shortcuts.close"},
    {"menu.View", "menu.View.ResetAllSettings", "popup.reset.cancel"},
    {"menu.Feedback", "menu.Feedback.Send", "popup.feedback.close"},
};

// Pixels of a viewport image passing `test` outside its top-right corner, where the axes gizmo draws its
// red X and blue Z axes.
template <typename Test> size_t inScene(const Image& view, Test test)
{
    constexpr int kGizmoCorner = 110;
    return vexa::test::countPixels(view, test) -
           vexa::test::countPixelsIn(view, {view.width - kGizmoCorner, 0, kGizmoCorner, kGizmoCorner}, test);
}

size_t sceneBlue(const Image& view)
{
    return inScene(view, isBlue);
}

// The middle of `r` in whole pixels.
std::pair<int, int> middleOf(const ProbeRect& r)
{
    return {static_cast<int>((r.minX + r.maxX) * 0.5f), static_cast<int>((r.minY + r.maxY) * 0.5f)};
}

ProbeRect intersect(const ProbeRect& a, const ProbeRect& b)
{
    return {std::max(a.minX, b.minX), std::max(a.minY, b.minY), std::min(a.maxX, b.maxX), std::min(a.maxY, b.maxY)};
}

bool empty(const ProbeRect& r)
{
    return r.maxX - r.minX < 4.0f || r.maxY - r.minY < 4.0f;
}

class ViewerInput : public vexa::test::ProbeProgram
{
protected:
    ViewerInput() : ProbeProgram(VEXA_VIEWER_PATH, VEXA_TEST_OUTPUT_DIR) {}

    // The config.json the next run reads.
    void writeConfig(const json& config)
    {
        const fs::path file = home() / ".config" / "VexaViewer" / "config.json";
        fs::create_directories(file.parent_path());
        std::ofstream(file) << config.dump(2);
    }

    // Presses and releases the left button at window coordinates (x, y). A frame that opens a modal
    // dialog does not end, so the press is only waited for briefly.
    void pressAt(int x, int y)
    {
        movePointer(x, y);
        run({"mousedown", "1"});
        waitForItem("pointer.down", true, 5s);
        run({"mouseup", "1"});
        waitForItem("pointer.down", false, 5s);
    }

    // Fails when the model Open dialog came up within a few seconds (and closes it, so the test goes on).
    void expectNoOpenDialog(const std::string& where)
    {
        const std::string dialog = server->waitForWindow(kOpenDialogTitle, 3s);
        EXPECT_TRUE(dialog.empty()) << where << " opened the Open dialog";
        if (dialog.empty())
            return;
        run({"windowfocus", dialog});
        run({"key", "Escape"});
        EXPECT_TRUE(waitFor([&] { return server->waitForWindow(kOpenDialogTitle, 1s).empty(); }, 20s));
    }

    // The view once it is still, checked against `done`.
    template <typename Done> Image settledView(Done done, std::chrono::seconds limit = 60s)
    {
        return viewportOf(captureSettled(done, limit));
    }

    // The middle of the viewport in window coordinates.
    std::pair<int, int> viewportMiddle() { return middleOf(item("viewport")); }

    // Holds `key` down long enough for the program's frame to see it (some keys are read as states).
    void tapKey(const char* key)
    {
        run({"keydown", key});
        expectFramesPass();
        run({"keyup", key});
    }

    // Starts the viewer and opens, through the Workspace panel's Recent list, a workspace with a red
    // wall as model A and a green one in compare slot B; returns once the wipe divider is drawn.
    void startWithCompareWorkspace()
    {
        const fs::path modelA = writeScene(vexa::test::wallCloud(glm::vec3(1.0f, 0.0f, 0.0f)), "a.ply");
        const fs::path modelB = writeScene(vexa::test::wallCloud(glm::vec3(0.0f, 1.0f, 0.0f)), "b.ply");
        const fs::path workspace = work() / "compare.json";
        std::ofstream(workspace) << json{{"version", 2},
                                         {"model_path", modelA.string()},
                                         {"compare", {{"model_path", modelB.string()}}}}
                                        .dump();
        writeConfig({{"recent_workspaces", json::array({workspace.string()})}});
        startViewerWith({}, false);
        showTab("Workspace");
        click("workspace.recent.0");
        ASSERT_TRUE(waitForItem("compare.divider", true, 90s)) << "the workspace opened no compare view";
    }

    // Starts the viewer with no model and opens one through the drop card and the Open dialog, so that it
    // loads in the background under the loading overlay; returns once the overlay shows. The load is
    // held at "Reading and parsing" until releaseLoad().
    void startLoadingHeldModel()
    {
        tes::SplatCloud cloud = vexa::test::makeTestCloud(20000, 3, 7);
        for (size_t i = 0; i < cloud.positions.size(); i += 3)
            cloud.positions[i + 1] += 50.0f; // above the ground grid
        const fs::path scene = writeScene(cloud, "held.ply");
        extraEnv.push_back({"VEXA_TEST_HOLD_LOAD_UNTIL", releasePath().string()});
        startViewerWith({}, false);

        // the card opens the dialog, which opens the model
        const auto [x, y] = middleOf(item("viewport.dropCard"));
        movePointer(x, y);
        run({"mousedown", "1"});
        const std::string dialog = server->waitForWindow(kOpenDialogTitle, 30s);
        run({"mouseup", "1"});
        ASSERT_FALSE(dialog.empty()) << "the card opened no dialog";
        // the load starts: the overlay's time runs from here
        ASSERT_EQ("", server->answerFileChooser(kOpenDialogTitle, scene, vexa::test::ChooserField::Location));
        ASSERT_TRUE(waitForItem("overlay.visible", true, kStepLimit)) << "no loading overlay";
    }

    fs::path releasePath() const { return work() / "release-load"; }
    // Lets the load held by startLoadingHeldModel() finish.
    void releaseLoad() const { std::ofstream(releasePath()) << "go"; }

    // The camera's position as the probe notes it, in thousandths of a unit.
    glm::vec3 cameraPosition() const
    {
        const ProbeRect r = item("camera.position");
        return glm::vec3(r.minX, r.minY, r.maxX);
    }

    // Turns the wheel towards the user (away from the scene) `notches` times over the viewport.
    void wheelOut(int notches)
    {
        const auto [x, y] = viewportMiddle();
        movePointer(x, y);
        for (int i = 0; i < notches; ++i)
        {
            run({"click", "5"});
            expectFramesPass(); // each notch is read before the next
        }
    }
};

// Checks that with no model loaded a click inside each modal popup (About, Shortcuts, Reset All
// Settings, Send Feedback) where it lies over the empty viewport's "Drop or click to open" card
// leaves the Open dialog closed, and that text typed into the feedback form's Content box over the
// card stays there. The capture with the typed feedback is kept as feedback_over_drop_card.png.
TEST_F(ViewerInput, ClicksInsidePopupsDoNotReachTheDropCard)
{
    startViewerWith({}, false);
    const ProbeRect card = item("viewport.dropCard");
    for (const ModalPopupPath& popup : kModalPopups)
    {
        click(popup.menu);
        click(popup.entry);
        ASSERT_TRUE(waitForItem(popup.close, true, kStepLimit)) << popup.entry << " opened no popup";
        const ProbeRect over = intersect(item("popup.modal"), card);
        ASSERT_FALSE(empty(over)) << popup.entry << ": the popup does not cover the drop card";
        // the left end of the overlap: text or empty room, none of the popup's own widgets
        pressAt(static_cast<int>(over.minX) + 3, static_cast<int>((over.minY + over.maxY) * 0.5f));
        expectNoOpenDialog(std::string("a click inside ") + popup.entry);
        if (std::string(popup.entry) == "menu.Feedback.Send")
        {
            // the Content box over the card takes a click and the typed text
            const ProbeRect content = intersect(item("popup.feedback.content"), card);
            ASSERT_FALSE(empty(content)) << "the Content box does not cover the drop card";
            const int x = static_cast<int>(content.minX) + 6;
            const int y = static_cast<int>(content.minY) + 6;
            const ProbeRect box = item("popup.feedback.content");
            const Image before =
                vexa::test::cropImage(captureWindow(), static_cast<int>(box.minX), static_cast<int>(box.minY),
                                      static_cast<int>(box.maxX), static_cast<int>(box.maxY));
            pressAt(x, y);
            expectNoOpenDialog("a click into the Content box");
            run({"type", "--delay", "60", "hello viewer"});
            expectNoOpenDialog("typing into the Content box");
            expectFramesPass(3); // a frame with the typed text is on screen
            const Image shot = captureWindow();
            keep(shot, "feedback_over_drop_card.png");
            const Image after = vexa::test::cropImage(shot, static_cast<int>(box.minX), static_cast<int>(box.minY),
                                                      static_cast<int>(box.maxX), static_cast<int>(box.maxY));
            EXPECT_GT(vexa::test::meanAbsoluteDifference(before, after), 0.2) << "the typed text is not in the box";
            EXPECT_TRUE(waitForItem(popup.close, true, 2s)) << "the popup closed";
        }
        click(popup.close);
        ASSERT_TRUE(waitForItem("popup.modal", false, kStepLimit)) << popup.close << " left the popup open";
    }
    // the card itself still opens the dialog
    const ProbeRect stillCard = item("viewport.dropCard");
    movePointer(static_cast<int>((stillCard.minX + stillCard.maxX) * 0.5f),
                static_cast<int>((stillCard.minY + stillCard.maxY) * 0.5f));
    run({"mousedown", "1"});
    const std::string dialog = server->waitForWindow(kOpenDialogTitle, 30s);
    run({"mouseup", "1"});
    ASSERT_FALSE(dialog.empty()) << "a click on the card opened no dialog";
    run({"windowfocus", dialog});
    run({"key", "Escape"});
    expectFramesPass(); // the frame that waited inside the dialog has ended
    closeViewer();
}

// Checks that a click on the loading overlay, where the drop card lies under it while the first model
// loads, leaves the Open dialog closed. The model is opened through the card and the dialog, and its
// load is held until the click is over.
TEST_F(ViewerInput, LoadingOverlayTakesTheClick)
{
    startLoadingHeldModel();
    if (HasFatalFailure())
        return;
    const auto [x, y] = middleOf(item("viewport.dropCard"));
    pressAt(x, y);
    // the frame that saw the press must still have shown the overlay over the card
    const auto seen = readProbe();
    ASSERT_TRUE(seen.count("overlay.visible") > 0 && seen.count("viewport.dropCard") > 0)
        << "the model loaded before the click arrived although its load is held";
    expectNoOpenDialog("a click on the loading overlay");
    releaseLoad();
    ASSERT_TRUE(waitForItem("model.loaded", true, 180s)) << "the model did not load";
    closeViewer();
}

// Checks that a press and drag inside a popup where it lies over the compare divider leaves the
// divider where it was. Model A and slot B come from a workspace in the Recent list.
TEST_F(ViewerInput, PopupKeepsPressesFromTheCompareDivider)
{
    startWithCompareWorkspace();
    const ProbeRect divider = item("compare.divider");

    click("menu.Help");
    click("menu.Help.About");
    ASSERT_TRUE(waitForItem("popup.about.close", true, kStepLimit));
    const ProbeRect modal = item("popup.modal");
    ASSERT_GT(divider.minX, modal.minX + 10.0f) << "the popup does not cover the divider";
    ASSERT_LT(divider.minX, modal.maxX - 10.0f) << "the popup does not cover the divider";
    const int x = static_cast<int>(divider.minX);
    const int y = static_cast<int>(modal.minY + (modal.maxY - modal.minY) * 0.3f); // the description text
    movePointer(x, y);
    run({"mousedown", "1"});
    ASSERT_TRUE(waitForItem("pointer.down", true, kStepLimit));
    for (int step = 1; step <= 5; ++step)
        movePointer(x + step * 20, y);
    run({"mouseup", "1"});
    ASSERT_TRUE(waitForItem("pointer.down", false, kStepLimit));
    click("popup.about.close");
    ASSERT_TRUE(waitForItem("popup.modal", false, kStepLimit));
    EXPECT_NEAR(item("compare.divider").minX, divider.minX, 1.0f) << "the press inside the popup moved the divider";
    closeViewer();
}

// Checks that a feedback submission that ends while its popup is closed shows its outcome when the
// popup opens again (and not at the opening after that): the service never answers, Close is pressed
// while "Submitting..." shows, and the submission fails at its time limit meanwhile.
TEST_F(ViewerInput, FeedbackOutcomeOfAClosedPopupIsShownWhenItOpens)
{
    const std::unique_ptr<vexa::test::LoopbackServer> service = vexa::test::LoopbackServer::start();
    ASSERT_NE(service, nullptr);
    service->setDefaultReply(vexa::test::Reply::of(vexa::test::ReplyKind::Hang));
    extraEnv.push_back({"VEXA_FEEDBACK_URL", service->url("/api/v1/feedback")});
    extraEnv.push_back({"VEXA_FEEDBACK_TOKEN", "test-token"});
    startViewerWith({}, false);

    click("menu.Feedback");
    click("menu.Feedback.Send");
    ASSERT_TRUE(expectFact("popup.feedback.status.empty"));
    ASSERT_TRUE(expectFramesPass(3)); // a popup's first frame lays it out elsewhere, unseen
    click("popup.feedback.content");
    run({"type", "--delay", "60", "hello"});
    ASSERT_TRUE(expectFramesPass(3)); // the typed text has been read
    click("popup.feedback.submit");
    ASSERT_TRUE(expectFact("popup.feedback.status.submitting"));
    click("popup.feedback.close");
    ASSERT_TRUE(waitForItem("popup.modal", false, kStepLimit));
    ASSERT_TRUE(service->waitForRequests(1, 30s)) << "the submission never reached the service";
    ASSERT_TRUE(service->waitForClientClosed(1, 60s)) << "the submission did not give up";
    ASSERT_TRUE(expectFramesPass(3)); // the finished submission has been collected

    click("menu.Feedback");
    click("menu.Feedback.Send");
    EXPECT_TRUE(expectFact("popup.feedback.status.failed")) << "the outcome was not shown";
    ASSERT_TRUE(expectFramesPass(3));
    keep(captureWindow(), "feedback_outcome_after_close.png");
    click("popup.feedback.close");
    ASSERT_TRUE(waitForItem("popup.modal", false, kStepLimit));
    click("menu.Feedback");
    click("menu.Feedback.Send");
    EXPECT_TRUE(expectFact("popup.feedback.status.empty")) << "an outcome already shown was shown again";
    closeViewer();
}

// Checks that the modal popups (About, Shortcuts, Reset All Settings, Send Feedback) and their dimmed
// backdrop cover the axes gizmo and the compare divider: the gizmo's white labels and the divider's
// white line and handle show before a popup opens and are dimmed while it is open. The capture under
// About is kept as popup_over_gizmo.png.
TEST_F(ViewerInput, ModalPopupsCoverTheGizmoAndTheDivider)
{
    startWithCompareWorkspace();
    const ProbeRect view = item("viewport");
    const ProbeRect divider = item("compare.divider");
    constexpr int kGizmoCorner = 110;
    constexpr int kDividerBand = 16; // each side of the line: the handle's circle is 13 pixels wide
    const vexa::test::PixelRect regions[] = {
        {static_cast<int>(view.maxX) - kGizmoCorner, static_cast<int>(view.minY), kGizmoCorner, kGizmoCorner},
        {static_cast<int>(divider.minX) - kDividerBand, static_cast<int>(view.minY), 2 * kDividerBand,
         static_cast<int>(view.maxY - view.minY)},
    };
    const char* regionNames[] = {"the gizmo", "the divider"};
    const auto white = [](const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; };
    // the white pixels of a region that lie outside `modal` (which has white text of its own)
    const auto whiteOutside = [&](const Image& shot, const vexa::test::PixelRect& region, const ProbeRect& modal)
    {
        size_t count = 0;
        for (int y = region.y; y < region.bottom(); ++y)
            for (int x = region.x; x < region.right(); ++x)
            {
                const bool inModal = x >= modal.minX - 1.0f && x <= modal.maxX + 1.0f && y >= modal.minY - 1.0f &&
                                     y <= modal.maxY + 1.0f;
                if (!inModal && x >= 0 && y >= 0 && x < shot.width && y < shot.height && white(shot.at(x, y)))
                    ++count;
            }
        return count;
    };

    for (const ModalPopupPath& popup : kModalPopups)
    {
        SCOPED_TRACE(popup.entry);
        expectFact("popup.open", false); // the menu closed a frame ago
        expectFramesPass(3);
        const Image before = captureWindow();
        click(popup.menu);
        click(popup.entry);
        ASSERT_TRUE(waitForItem(popup.close, true, kStepLimit)) << "no popup";
        const ProbeRect modal = item("popup.modal");
        expectFact("popup.dimmed"); // the backdrop has faded in
        expectFramesPass(3);
        const Image under = captureWindow();
        if (std::string(popup.entry) == "menu.Help.About")
            keep(under, "popup_over_gizmo.png");
        for (size_t i = 0; i < std::size(regions); ++i)
        {
            EXPECT_GT(whiteOutside(before, regions[i], modal), 10u) << regionNames[i] << " is not drawn";
            EXPECT_EQ(whiteOutside(under, regions[i], modal), 0u) << regionNames[i] << " shows over the backdrop";
        }
        click(popup.close);
        ASSERT_TRUE(waitForItem("popup.modal", false, kStepLimit));
    }
    closeViewer();
}

// Checks that while the loading overlay covers the window a drag and the wheel over the viewport leave
// the camera where it is, and that once the model is in place the same drag moves it. The model's load
// is held until the input is over.
TEST_F(ViewerInput, LoadingOverlayKeepsTheCameraStill)
{
    startLoadingHeldModel();
    if (HasFatalFailure())
        return;

    // above the drop card the empty viewport shows under the overlay
    const ProbeRect view = item("viewport");
    const int x = static_cast<int>((view.minX + view.maxX) * 0.5f);
    const int y = static_cast<int>(view.minY + (view.maxY - view.minY) * 0.25f);
    const auto dragAcross = [&]
    {
        movePointer(x, y);
        run({"mousedown", "1"});
        EXPECT_TRUE(waitForItem("pointer.down", true, kStepLimit));
        for (int step = 1; step <= 4; ++step)
            movePointer(x + step * 30, y + step * 10);
        run({"mouseup", "1"});
        EXPECT_TRUE(waitForItem("pointer.down", false, kStepLimit));
    };
    const glm::vec3 start = cameraPosition();
    dragAcross();
    run({"click", "4"}); // the wheel, towards the scene
    run({"click", "4"});
    probe->expectCameraIdle(); // the camera's damping would carry a motion on
    const glm::vec3 after = cameraPosition();
    ASSERT_TRUE(readProbe().count("overlay.visible") > 0)
        << "the model loaded before the input was over although its load is held";
    EXPECT_TRUE(after == start) << "the camera moved under the overlay, from (" << start.x << ", " << start.y << ", "
                                << start.z << ") to (" << after.x << ", " << after.y << ", " << after.z << ")";

    releaseLoad();
    ASSERT_TRUE(waitForItem("model.loaded", true, 180s)) << "the model did not load";
    ASSERT_TRUE(waitForItem("overlay.visible", false, kStepLimit));
    probe->expectCameraIdle(); // the framing of the new model is in place
    const glm::vec3 framed = cameraPosition();
    dragAcross();
    EXPECT_TRUE(waitFor([&] { return cameraPosition() != framed; })) << "the drag does not reach the camera";
    closeViewer();
}

// Checks that a bookmark whose position is its focal point (from a config.json written by hand) still
// lets the wheel back the camera out: placed at the centre of the blue splat the view is empty, and a
// few notches of the wheel bring the splat into view. The capture is kept as bookmark_at_focus.png.
TEST_F(ViewerInput, BookmarkAtItsFocalPointZoomsOut)
{
    const fs::path scene = writeScene(vexa::test::blobCloud(), "blob.ply");
    // looking along +z (a half turn about y), from the middle of the blue splat
    writeConfig({{"camera_bookmarks", json::array({{{"name", "Inside"},
                                                    {"position", {0.0, 50.0, 0.0}},
                                                    {"focal_point", {0.0, 50.0, 0.0}},
                                                    {"rotation", {0.0, 0.0, 1.0, 0.0}}}})}});
    startViewer(scene);
    const Image framed = settledView([](const Image& v) { return sceneBlue(v) > 50; });
    ASSERT_GT(sceneBlue(framed), 50u) << "the framed scene shows no blue splat";
    showTab("Camera");
    click("bookmark.0.go");
    const Image inside = settledView([](const Image& v) { return sceneBlue(v) == 0; });
    ASSERT_EQ(sceneBlue(inside), 0u) << "the camera is not inside the blue splat";

    // backed out by some units the blue splat covers a part of the view, and the red one is beside it
    wheelOut(5);
    const auto backedOut = [](const Image& v)
    { return inScene(v, vexa::test::isRed) > 10 && sceneBlue(v) < size_t(v.width) * size_t(v.height) / 2; };
    const Image out = settledView(backedOut, 30s);
    keep(captureWindow(), "bookmark_at_focus.png");
    EXPECT_GT(sceneBlue(out), 50u) << "the blue splat is not in view";
    EXPECT_TRUE(backedOut(out)) << "the wheel did not back the camera out of the splat";
    closeViewer();
}

// Checks that Home and Space during a bookmark's fly-to win over the flight: Home while flying to a
// bookmark at the origin view ends on the framed view, Space while flying to one at the framed view
// ends at the origin view.
TEST_F(ViewerInput, CameraCommandsStopARunningFlight)
{
    startViewer(writeScene(vexa::test::orientationCloud(), "scene.ply"));
    const Image framed = settledView([](const Image& v) { return sceneBlue(v) > 50; });
    ASSERT_GT(sceneBlue(framed), 50u) << "the framed scene shows no blue splat";
    showTab("Camera");
    const auto [x, y] = viewportMiddle();

    // bookmark 0 at the origin view (Space looks away from the scene 50 units up), bookmark 1 framed
    movePointer(x, y);
    tapKey("space");
    const Image origin = settledView([](const Image& v) { return sceneBlue(v) == 0; });
    ASSERT_EQ(sceneBlue(origin), 0u) << "Space did not move to the origin";
    click("bookmarks.add");
    movePointer(x, y);
    tapKey("Home");
    settledView([&](const Image& v) { return vexa::test::meanAbsoluteDifference(v, framed) < kSameView; });
    click("bookmarks.add");
    ASSERT_TRUE(waitForItem("bookmark.1", true, kStepLimit));

    // Home right after Go: the camera ends framed, not at the bookmark
    click("bookmark.0.go");
    tapKey("Home");
    probe->expectCameraIdle(); // the flight is over
    const Image afterHome = settledView([](const Image&) { return true; });
    EXPECT_LT(vexa::test::meanAbsoluteDifference(afterHome, framed), kSameView) << "the flight overrode Home";

    // Space right after Go: the camera ends at the origin view
    click("bookmark.1.go");
    tapKey("space");
    probe->expectCameraIdle();
    const Image afterSpace = settledView([](const Image&) { return true; });
    EXPECT_EQ(sceneBlue(afterSpace), 0u) << "the flight overrode Space";
    closeViewer();
}

} // namespace
