#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "tests/support/headless_imgui.h"
#include "ui/docked_windows.h"
#include "ui/loading_overlay.h"

namespace
{

using vexa::test::HeadlessImgui;

constexpr ImVec4 kPreview(0.3f, 0.8f, 0.7f, 0.28f);

// The dock space of a 1280 x 720 display (a 25-pixel menu bar above it) with a few panels, driven by
// queued mouse and keyboard events.
class DockedWindowsUi : public HeadlessImgui
{
protected:
    void SetUp() override
    {
        HeadlessImgui::SetUp();
        frame();
        frame();
    }

    // One frame: the dock space, then Files, the viewport and two right-hand panels, each noting
    // whether its content was drawn and the tallest content scrolled.
    void frame()
    {
        ImGui::NewFrame();
        docks.drawDockSpace(vexa::dockHostRects(0.0f, 25.0f, width, 695.0f), kPreview);
        shown.clear();
        for (const char* id : {"Files", "Viewport", "Camera", "Statistics"})
        {
            if (docks.beginPanel(id, id))
            {
                shown.push_back(id);
                for (int line = 0; line < lines; ++line)
                    ImGui::Text("line %d", line);
            }
            docks.endPanel();
        }
        ImGui::EndFrame();
    }

    void moveTo(const ImVec2& at)
    {
        ImGui::GetIO().AddMousePosEvent(at.x, at.y);
        frame();
        frame(); // hover is decided against the window rectangles of the previous frame
    }
    void press(bool down)
    {
        ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, down);
        frame();
    }
    // The pointer comes to `at` and presses in one frame (a slow frame), then releases in the next.
    void clickOnArrival(const ImVec2& at)
    {
        ImGui::GetIO().AddMousePosEvent(at.x, at.y);
        press(true);
        press(false);
        frame();
    }
    void shift(bool down)
    {
        ImGui::GetIO().AddKeyEvent(ImGuiMod_Shift, down);
        frame();
    }
    // A press at `from`, a move to `to` in steps, a release.
    void drag(const ImVec2& from, const ImVec2& to)
    {
        moveTo(from);
        press(true);
        for (int step = 1; step <= 6; ++step)
            moveTo(ImVec2(from.x + (to.x - from.x) * step / 6.0f, from.y + (to.y - from.y) * step / 6.0f));
        press(false);
        frame();
    }

    ImVec2 tabCentre(const char* id) const
    {
        for (const vexa::DockedTab& tab : docks.tabs())
            if (tab.windowId == id)
                return ImVec2(tab.rect.x + tab.rect.width * 0.5f, tab.rect.y + tab.rect.height * 0.5f);
        ADD_FAILURE() << "no tab " << id;
        return ImVec2();
    }
    vexa::LayoutRect nodeOf(const char* id) const { return docks.arrangement().leaf(docks.tree().leafOf(id))->rect; }
    bool isShown(const char* id) const
    {
        for (const std::string& s : shown)
            if (s == id)
                return true;
        return false;
    }

    vexa::DockedWindows docks;
    std::vector<std::string> shown;
    float width = 1280.0f;
    int lines = 3;
};

// Checks that every panel window sits below its node's tab bar (the viewport, without a tab bar, over
// its whole node) with the docked flags, that only the shown tab of a node draws its content, and
// that the host stays behind the panels.
TEST_F(DockedWindowsUi, PanelsSitInTheirNodes)
{
    EXPECT_EQ(shown, (std::vector<std::string>{"Files", "Viewport", "Camera"}));
    const vexa::DockArrangement& placed = docks.arrangement();
    for (const char* id : {"Files", "Viewport", "Camera"})
    {
        const ImGuiWindow* w = window((std::string(id) + "###" + id).c_str());
        ASSERT_NE(w, nullptr) << id;
        const vexa::DockLeafRect* leaf = placed.leaf(docks.tree().leafOf(id));
        EXPECT_EQ(w->Pos.x, leaf->content.x) << id;
        EXPECT_EQ(w->Pos.y, leaf->content.y) << id;
        EXPECT_EQ(w->Size.x, leaf->content.width) << id;
        EXPECT_EQ(w->Size.y, leaf->content.height) << id;
        EXPECT_EQ(w->Flags & vexa::kDockedWindowFlags, vexa::kDockedWindowFlags) << id;
    }
    const vexa::DockLeafRect* viewport = placed.leaf(docks.tree().leafOf("Viewport"));
    EXPECT_EQ(viewport->content, viewport->rect);
    EXPECT_GT(docks.tabs().size(), 2u);
    for (const vexa::DockedTab& tab : docks.tabs())
        EXPECT_NE(tab.windowId, "Viewport") << "the viewport has no tab";
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    EXPECT_EQ(g.Windows[0], window("DockSpace")) << "the host is drawn first, behind the panels";
}

// Checks that a click on a tab shows that panel in place of the other, and that its tab bar stays at
// the top of the node while the panel's long content scrolls in its own window.
TEST_F(DockedWindowsUi, ClickedTabIsShownAndTheTabsStay)
{
    lines = 80;
    const ImVec2 tab = tabCentre("Statistics");
    moveTo(tab);
    press(true);
    press(false);
    frame();
    EXPECT_TRUE(isShown("Statistics"));
    EXPECT_FALSE(isShown("Camera"));
    EXPECT_TRUE(docks.tree().isShown("Statistics"));

    ImGuiWindow* statistics = window("Statistics###Statistics");
    ASSERT_NE(statistics, nullptr);
    EXPECT_GT(statistics->ScrollMax.y, 0.0f);
    ImGui::SetScrollY(statistics, statistics->ScrollMax.y);
    frame();
    frame();
    EXPECT_GT(statistics->Scroll.y, 0.0f);
    // the bar may scroll sideways to the shown tab, but stays at the top of the node
    EXPECT_EQ(tabCentre("Statistics").y, tab.y);
    EXPECT_EQ(statistics->Pos.y, nodeOf("Statistics").y + ImGui::GetFrameHeight());
}

// Checks that in an 800-pixel window, where the right-hand node's tabs do not fit, the bar scrolls and
// each press of its right arrow shows the next tab (the bar's own choice is kept by the layout).
TEST_F(DockedWindowsUi, ScrollArrowsShowTheNextTab)
{
    width = 800.0f;
    frame();
    frame();
    const vexa::LayoutRect column = nodeOf("Camera");
    const float full = ImGui::GetStyle().FramePadding.x * 2.0f + ImGui::CalcTextSize("Statistics").x;
    bool hidden = false;
    for (const vexa::DockedTab& tab : docks.tabs())
        hidden = hidden || (tab.windowId == "Statistics" && !tab.wholeInView && tab.rect.width >= full - 1.0f);
    EXPECT_TRUE(hidden) << "the Statistics tab should be scrolled out of view, whole";

    const ImVec2 arrow(column.right() - 4.0f, column.y + 10.0f);
    moveTo(arrow);
    press(true);
    press(false);
    frame();
    EXPECT_TRUE(docks.tree().isShown("Render Settings"));
    press(true);
    press(false);
    frame();
    frame();
    EXPECT_TRUE(docks.tree().isShown("Statistics"));
    EXPECT_TRUE(isShown("Statistics"));
    bool inView = false;
    for (const vexa::DockedTab& tab : docks.tabs())
        inView = inView || (tab.windowId == "Statistics" && tab.wholeInView);
    EXPECT_TRUE(inView) << "the bar scrolled to the tab it shows";
}

// Checks that a press that arrives in the same frame as the pointer (a frame slower than the hand)
// acts on the tab bar as a press after a pause does: on a tab, on a scroll arrow, on the list button
// and on an entry of the list it opens.
TEST_F(DockedWindowsUi, PressWithTheArrivingPointerActs)
{
    moveTo(ImVec2(600.0f, 400.0f)); // over the viewport
    clickOnArrival(tabCentre("Statistics"));
    EXPECT_TRUE(docks.tree().isShown("Statistics")) << "a tab";
    EXPECT_TRUE(isShown("Statistics"));

    width = 800.0f; // the column's tabs no longer fit: arrows and the list button
    frame();
    frame();
    const vexa::DockNode* column = docks.tree().node(docks.tree().leafOf("Camera"));
    const vexa::LayoutRect bar = docks.arrangement().leaf(column->id)->tabBar;
    const size_t before = column->selected;
    moveTo(ImVec2(600.0f, 400.0f));
    clickOnArrival(ImVec2(bar.right() - 4.0f, bar.y + 10.0f));
    EXPECT_EQ(column->selected, before + 1) << "the right arrow";

    moveTo(ImVec2(600.0f, 400.0f));
    clickOnArrival(ImVec2(bar.x + 6.0f, bar.y + 10.0f));
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_EQ(g.OpenPopupStack.Size, 1) << "the list button";
    const ImGuiWindow* list = g.OpenPopupStack.back().Window;
    ASSERT_NE(list, nullptr);
    // the entries in tab order, one line each below the popup's padding
    const float line = ImGui::GetTextLineHeightWithSpacing();
    const ImVec2 camera(list->Pos.x + list->Size.x * 0.5f, list->Pos.y + list->WindowPadding.y + line * 0.5f);
    clickOnArrival(camera);
    EXPECT_EQ(g.OpenPopupStack.Size, 0) << "an entry of the list";
    EXPECT_TRUE(docks.tree().isShown("Camera"));
}

// Checks that the entries of a tab bar's list popup are drawn in the text colour, not in the grey of
// the tabs that are not shown, also when the bar's first tab is one of those.
TEST_F(DockedWindowsUi, TabListEntriesAreNotGreyed)
{
    width = 800.0f; // the column's tabs no longer fit: arrows and the list button
    frame();
    frame();
    const vexa::DockNode* column = docks.tree().node(docks.tree().leafOf("Camera"));
    const vexa::LayoutRect bar = docks.arrangement().leaf(column->id)->tabBar;
    moveTo(ImVec2(600.0f, 400.0f));
    clickOnArrival(ImVec2(bar.right() - 4.0f, bar.y + 10.0f)); // the right arrow: the first tab is hidden
    ASSERT_NE(column->selected, 0u);
    moveTo(ImVec2(600.0f, 400.0f));
    clickOnArrival(ImVec2(bar.x + 6.0f, bar.y + 10.0f));
    frame();
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_EQ(g.OpenPopupStack.Size, 1) << "the list button";
    const ImGuiWindow* list = g.OpenPopupStack.back().Window;
    ASSERT_NE(list, nullptr);

    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 grey = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    size_t glyphVertices = 0;
    for (const ImDrawVert& v : list->DrawList->VtxBuffer)
    {
        EXPECT_NE(v.col, grey) << "a grey vertex in the list at (" << v.pos.x << ", " << v.pos.y << ")";
        glyphVertices += v.col == text ? 1 : 0;
    }
    EXPECT_GT(glyphVertices, 0u) << "the list shows its entries";
}

// Checks that a Shift-drag whose press arrived with the pointer docks the tab as any Shift-drag does.
TEST_F(DockedWindowsUi, ShiftDragPressedOnArrivalDocks)
{
    const vexa::LayoutRect files = nodeOf("Files");
    const ImVec2 from = tabCentre("Statistics");
    const ImVec2 to(files.x + 180.0f, files.y + 12.0f);
    moveTo(ImVec2(600.0f, 400.0f));
    shift(true);
    ImGui::GetIO().AddMousePosEvent(from.x, from.y);
    press(true);
    for (int step = 1; step <= 6; ++step)
        moveTo(ImVec2(from.x + (to.x - from.x) * step / 6.0f, from.y + (to.y - from.y) * step / 6.0f));
    press(false);
    shift(false);
    frame();
    EXPECT_EQ(docks.tree().leafOf("Statistics"), docks.tree().leafOf("Files"));
}

// Checks a drag of the splitter between the viewport and the right-hand node: the viewport window
// narrows by the drag and the column widens by as much.
TEST_F(DockedWindowsUi, SplitterDragResizesTheNodes)
{
    const vexa::LayoutRect viewport = nodeOf("Viewport");
    const vexa::LayoutRect column = nodeOf("Camera");
    const float gapX = viewport.right() + 1.0f;
    drag(ImVec2(gapX, 300.0f), ImVec2(gapX - 120.0f, 300.0f));
    EXPECT_EQ(nodeOf("Viewport").width, viewport.width - 120.0f);
    EXPECT_EQ(nodeOf("Camera").width, column.width + 120.0f);
    EXPECT_EQ(window("Viewport###Viewport")->Size.x, viewport.width - 120.0f);

    width = 1920.0f; // the ratio holds in a wider window
    frame();
    frame();
    const float share = (viewport.width - 120.0f) / (viewport.width + column.width);
    EXPECT_NEAR(nodeOf("Viewport").width / (nodeOf("Viewport").width + nodeOf("Camera").width), share, 0.002f);
}

// Checks that a tab dragged with Shift held onto the Files node's tab bar is docked there and drawn in
// that node, with the preview shown on the way; without Shift the same drag leaves it where it was.
TEST_F(DockedWindowsUi, ShiftDragDocksAndPlainDragDoesNot)
{
    const vexa::LayoutRect files = nodeOf("Files");
    const ImVec2 target(files.x + 180.0f, files.y + 12.0f);
    const auto indexOf = [&](const char* id)
    {
        const vexa::DockNode* node = docks.tree().node(docks.tree().leafOf(id));
        for (size_t i = 0; i < node->windows.size(); ++i)
            if (node->windows[i].id == id)
                return i;
        return node->windows.size();
    };
    EXPECT_EQ(indexOf("Statistics"), 2u);
    drag(tabCentre("Statistics"), target);
    EXPECT_NE(docks.tree().leafOf("Statistics"), docks.tree().leafOf("Files")) << "docked without Shift";
    EXPECT_EQ(indexOf("Statistics"), 0u) << "the plain drag reorders the tab to the front of its bar";

    shift(true);
    moveTo(tabCentre("Statistics"));
    press(true);
    bool previewed = false;
    for (int step = 1; step <= 6; ++step)
    {
        const ImVec2 from = tabCentre("Statistics");
        moveTo(ImVec2(from.x + (target.x - from.x) * step / 6.0f, from.y + (target.y - from.y) * step / 6.0f));
        previewed = previewed || docks.dockDragTargeted();
    }
    EXPECT_TRUE(previewed);
    press(false);
    shift(false);
    frame();
    EXPECT_EQ(docks.tree().leafOf("Statistics"), docks.tree().leafOf("Files"));
    EXPECT_TRUE(isShown("Statistics"));
    const ImGuiWindow* statistics = window("Statistics###Statistics");
    EXPECT_EQ(statistics->Pos.x, files.x);
    EXPECT_EQ(docks.tree().node(docks.tree().leafOf("Camera"))->windows.size(), 6u);

    docks.buildDefaultLayout();
    frame();
    frame();
    EXPECT_NE(docks.tree().leafOf("Statistics"), docks.tree().leafOf("Files"));
    EXPECT_TRUE(isShown("Files"));
}

// Checks that Escape during a Shift-drag of a tab cancels it: released over the Files node's tab bar
// with Shift still held, the tab stays in its own node, no preview is left and the tab bar keeps its
// order.
TEST_F(DockedWindowsUi, EscapeCancelsAShiftDrag)
{
    const vexa::LayoutRect files = nodeOf("Files");
    const ImVec2 from = tabCentre("Statistics");
    const ImVec2 to(files.x + 180.0f, files.y + 12.0f);
    const std::vector<vexa::DockWindow> before = docks.tree().node(docks.tree().leafOf("Camera"))->windows;
    shift(true);
    moveTo(from);
    press(true);
    for (int step = 1; step <= 6; ++step)
        moveTo(ImVec2(from.x + (to.x - from.x) * step / 6.0f, from.y + (to.y - from.y) * step / 6.0f));
    ASSERT_TRUE(docks.dockDragTargeted());
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, true);
    frame();
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, false);
    frame();
    EXPECT_FALSE(docks.dockDragTargeted()) << "the preview stays after Escape";
    moveTo(ImVec2(to.x + 10.0f, to.y));
    EXPECT_FALSE(docks.dockDragTargeted()) << "the drag goes on after Escape";
    press(false);
    shift(false);
    frame();
    EXPECT_NE(docks.tree().leafOf("Statistics"), docks.tree().leafOf("Files")) << "the cancelled drag docked";
    EXPECT_EQ(docks.tree().node(docks.tree().leafOf("Camera"))->windows, before);
}

// Checks that a tab Shift-dragged onto another node's tab bar lands between the tabs it was dropped
// between: Files dropped on the boundary between Camera and Render Settings, or just left of Camera,
// goes there, not after the last tab.
TEST_F(DockedWindowsUi, ShiftDropOnATabBarGoesWhereDropped)
{
    struct Case
    {
        const char* what;
        float (*at)(const vexa::DockedTab& camera, const vexa::DockedTab& render);
        size_t index;
    };
    const Case cases[] = {
        {"between the first two",
         [](const vexa::DockedTab& camera, const vexa::DockedTab&) { return camera.rect.right() - 2.0f; }, 1},
        {"before the first", [](const vexa::DockedTab& camera, const vexa::DockedTab&) { return camera.rect.x + 3.0f; },
         0},
        {"after the second",
         [](const vexa::DockedTab&, const vexa::DockedTab& render) { return render.rect.right() - 3.0f; }, 2},
    };
    for (const Case& c : cases)
    {
        docks.buildDefaultLayout();
        frame();
        frame();
        const auto tab = [&](const char* id)
        {
            for (const vexa::DockedTab& drawn : docks.tabs())
                if (drawn.windowId == id)
                    return drawn;
            ADD_FAILURE() << "no tab " << id;
            return vexa::DockedTab{};
        };
        const vexa::DockedTab camera = tab("Camera");
        const ImVec2 from = tabCentre("Files");
        const ImVec2 to(c.at(camera, tab("Render Settings")), camera.rect.y + camera.rect.height * 0.5f);
        shift(true);
        moveTo(from);
        press(true);
        for (int step = 1; step <= 6; ++step)
            moveTo(ImVec2(from.x + (to.x - from.x) * step / 6.0f, from.y + (to.y - from.y) * step / 6.0f));
        press(false);
        shift(false);
        frame();
        const vexa::DockNode* column = docks.tree().node(docks.tree().leafOf("Camera"));
        ASSERT_EQ(docks.tree().leafOf("Files"), column->id) << c.what;
        ASSERT_LT(c.index, column->windows.size());
        EXPECT_EQ(column->windows[c.index].id, "Files") << c.what;
        EXPECT_TRUE(docks.tree().isShown("Files")) << c.what;
    }
}

// Checks that a drag of the splitter between Files and the viewport leaves the right-hand node as wide
// as it was: the viewport alone gives the room.
TEST_F(DockedWindowsUi, FilesSplitterDragLeavesTheColumn)
{
    const vexa::LayoutRect files = nodeOf("Files");
    const vexa::LayoutRect viewport = nodeOf("Viewport");
    const vexa::LayoutRect column = nodeOf("Camera");
    const float gapX = files.right() + 1.0f;
    drag(ImVec2(gapX, 300.0f), ImVec2(gapX + 150.0f, 300.0f));
    EXPECT_EQ(nodeOf("Files").width, files.width + 150.0f);
    EXPECT_EQ(nodeOf("Viewport").width, viewport.width - 150.0f);
    EXPECT_EQ(nodeOf("Camera"), column);
}

// Checks that the overlay covers the main viewport, takes the focus while shown and is gone when hidden.
TEST_F(HeadlessImgui, LoadingOverlayCoversViewport)
{
    vexa::LoadingOverlay overlay;
    overlay.show({"Loading model", "Reading and parsing: a.ply", 0.5f, true, true});
    EXPECT_TRUE(overlay.visible());
    ImGui::NewFrame();
    ImGui::Begin("Other");
    ImGui::End();
    overlay.draw();
    ImGui::EndFrame();
    const ImGuiWindow* w = window("##GlobalLoadingOverlay");
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->Size.x, 1280.0f);
    EXPECT_FLOAT_EQ(w->Size.y, 720.0f);
    EXPECT_EQ(ImGui::GetCurrentContext()->NavWindow, w);

    overlay.hide();
    EXPECT_FALSE(overlay.visible());
    EXPECT_TRUE(overlay.state().title.empty());
    EXPECT_FALSE(overlay.state().showBar);
    ImGui::NewFrame();
    overlay.draw();
    ImGui::EndFrame();
    EXPECT_FALSE(window("##GlobalLoadingOverlay")->Active);
}

} // namespace
