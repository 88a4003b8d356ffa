#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "tests/support/headless_imgui.h"
#include "ui/camera_bookmarks_section.h"
#include "ui/docked_windows.h"
#include "ui/item_probe.h"
#include "ui/popups.h"
#include "ui/shader_effect_names.h"
#include "ui/shader_effects_panel.h"
#include "ui/text_table.h"
#include "ui/workspace_panel.h"

namespace
{

struct Rect
{
    float minX = 0.0f;
    float minY = 0.0f;
    float maxX = 0.0f;
    float maxY = 0.0f;
};

// Headless frames that note their widgets in an item probe (never written to disk here) and click
// them with the mouse events a user's click gives.
class PanelFrames : public vexa::test::HeadlessImgui
{
protected:
    void SetUp() override
    {
        HeadlessImgui::SetUp();
        vexa::installItemProbe(&probe);
    }

    // One frame of `draw`; returns what the probe noted in it.
    std::map<std::string, Rect> frame(const std::function<void()>& draw)
    {
        ImGui::NewFrame();
        probe.beginFrame();
        draw();
        ImGui::EndFrame();
        std::map<std::string, Rect> items;
        std::istringstream lines(probe.text());
        std::string name;
        Rect r;
        while (lines >> name >> r.minX >> r.minY >> r.maxX >> r.maxY)
            items[name] = r;
        return items;
    }

    // Moves onto the middle of `name` (as noted in the last frame), presses and releases, one frame each.
    void click(const std::map<std::string, Rect>& items, const std::string& name, const std::function<void()>& draw)
    {
        const auto found = items.find(name);
        ASSERT_NE(found, items.end()) << name << " was not drawn";
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent((found->second.minX + found->second.maxX) * 0.5f,
                            (found->second.minY + found->second.maxY) * 0.5f);
        frame(draw);
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
        frame(draw);
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
        frame(draw);
    }

    vexa::ItemProbe probe{"unused-probe-file.txt"};
    vexa::DockedWindows docks;
};

// Checks the Recent list: two workspaces of one file name in two folders, and a name holding "##",
// each get a row of their own that loads its own file; the presets pass their English names.
TEST_F(PanelFrames, WorkspaceRecentEntriesLoadTheirOwnFiles)
{
    const std::vector<std::string> recent = {"/a/viewer-workspace.json", "/b/viewer-workspace.json", "/c/lobby##2.json",
                                             "/c/lobby##3.json"};
    vexa::WorkspacePanelRequests seen;
    const auto draw = [&]
    {
        docks.show("Workspace");
        docks.drawDockSpace(vexa::dockHostRects(0.0f, 0.0f, 1280.0f, 720.0f), ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
        vexa::WorkspacePanelView view;
        view.recentWorkspaces = recent;
        const vexa::WorkspacePanelRequests requests = vexa::drawWorkspacePanel(docks, view);
        seen.save = seen.save || requests.save;
        seen.load = seen.load || requests.load;
        if (requests.preset)
            seen.preset = requests.preset;
        if (requests.recentPath)
            seen.recentPath = requests.recentPath;
    };
    frame(draw);
    std::map<std::string, Rect> items = frame(draw);
    for (size_t i = 0; i < recent.size(); ++i)
        ASSERT_EQ(items.count("workspace.recent." + std::to_string(i)), 1u) << i;
    // the rows lie one below the other: no two share a place (or an id)
    for (size_t i = 1; i < recent.size(); ++i)
        EXPECT_GT(items["workspace.recent." + std::to_string(i)].minY,
                  items["workspace.recent." + std::to_string(i - 1)].minY);

    for (const size_t row : {1u, 0u, 3u, 2u})
    {
        seen = {};
        click(items, "workspace.recent." + std::to_string(row), draw);
        EXPECT_EQ(seen.recentPath, std::optional<std::string>(recent[row])) << row;
        EXPECT_FALSE(seen.save);
        EXPECT_FALSE(seen.load);
    }

    vexa::setLanguage(vexa::UiLanguage::SimplifiedChinese);
    items = frame(draw);
    seen = {};
    click(items, "workspace.preset.Presentation", draw);
    vexa::setLanguage(vexa::UiLanguage::English);
    EXPECT_EQ(seen.preset, std::optional<std::string>("Presentation"));
    for (const char* name : vexa::kRenderPresetNames)
        EXPECT_EQ(items.count(std::string("workspace.preset.") + name), 1u) << name;
}

// Checks the bookmark rows: names holding "##" or "###" still make one row each, and the row's own
// buttons report their own index.
TEST_F(PanelFrames, BookmarkRowsKeepTheirOwnIds)
{
    const std::vector<std::string_view> names = {"Hall##1", "Hall##1", "Roof###top", "Roof###top"};
    vexa::BookmarkSectionRequests seen;
    const auto draw = [&]
    {
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(400.0f, 400.0f));
        ImGui::Begin("Bookmarks test");
        vexa::BookmarkSectionView view;
        view.names = names;
        view.selected = 1;
        const vexa::BookmarkSectionRequests requests = vexa::drawCameraBookmarkSection(view);
        ImGui::End();
        seen.add = seen.add || requests.add;
        if (requests.flyTo)
            seen.flyTo = requests.flyTo;
        if (requests.set)
            seen.set = requests.set;
        if (requests.remove)
            seen.remove = requests.remove;
    };
    frame(draw);
    const std::map<std::string, Rect> items = frame(draw);
    for (size_t i = 0; i < names.size(); ++i)
        ASSERT_EQ(items.count("bookmark." + std::to_string(i)), 1u) << i;

    click(items, "bookmark.1", draw);
    EXPECT_EQ(seen.flyTo, std::optional<size_t>(1));
    click(items, "bookmark.3.go", draw);
    EXPECT_EQ(seen.flyTo, std::optional<size_t>(3));
    click(items, "bookmark.2.set", draw);
    EXPECT_EQ(seen.set, std::optional<size_t>(2));
    click(items, "bookmark.0.delete", draw);
    EXPECT_EQ(seen.remove, std::optional<size_t>(0));
    EXPECT_FALSE(seen.add);
    click(items, "bookmarks.add", draw);
    EXPECT_TRUE(seen.add);
}

// Checks the effect modes the tab keeps: 3 and 4 become None (0) at the next draw; an unknown 9 shows
// as "None" and stays 9; typed values stay inside what the effect accepts.
TEST_F(PanelFrames, ShaderEffectModes)
{
    EXPECT_STREQ(vexa::shaderEffectDisplayName(0), "None");
    EXPECT_STREQ(vexa::shaderEffectDisplayName(6), "Deep Meditation");
    EXPECT_STREQ(vexa::shaderEffectDisplayName(9), "None");
    EXPECT_STREQ(vexa::shaderEffectDisplayName(3), "None");
    const std::vector<uint32_t> menu(vexa::shaderEffectMenuModes().begin(), vexa::shaderEffectMenuModes().end());
    EXPECT_EQ(menu, (std::vector<uint32_t>{0, 1, 2, 5, 6, 7, 8}));

    const struct
    {
        uint32_t mode;
        uint32_t kept;
    } cases[] = {{3, 0}, {4, 0}, {9, 9}, {5, 5}, {0, 0}};
    for (const auto& c : cases)
    {
        vexa::ShaderEffectParams effect;
        effect.mode = c.mode;
        effect.speed = 50.0f; // beyond the slider, inside the effect's range
        bool animate = true;
        frame(
            [&]
            {
                docks.show("Shader Effects");
                docks.drawDockSpace(vexa::dockHostRects(0.0f, 0.0f, 1280.0f, 720.0f), ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
                vexa::drawShaderEffectsPanel(docks, effect, animate);
            });
        EXPECT_EQ(effect.mode, c.kept) << c.mode;
        EXPECT_EQ(effect.speed, 50.0f);
        EXPECT_TRUE(animate);
    }
}

// Checks the "Reset All Settings?" confirmation: it opens on its request, "Cancel" closes it without a
// reset, "Reset" reports the reset once and closes it.
TEST_F(PanelFrames, ResetPopupConfirms)
{
    bool requested = true;
    int resets = 0;
    const auto draw = [&]
    {
        if (vexa::drawResetSettingsPopup(requested))
            ++resets;
    };
    frame(draw);
    EXPECT_FALSE(requested);
    std::map<std::string, Rect> items = frame(draw);
    ASSERT_EQ(items.count("popup.reset.confirm"), 1u);
    click(items, "popup.reset.cancel", draw);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(frame(draw).count("popup.reset.confirm"), 0u) << "Cancel left the popup open";

    requested = true;
    frame(draw);
    items = frame(draw);
    click(items, "popup.reset.confirm", draw);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(frame(draw).count("popup.reset.confirm"), 0u) << "Reset left the popup open";
}

} // namespace
