// The Render Settings and Statistics panels drawn by Dear ImGui without a window or a renderer.

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "tests/support/headless_imgui.h"
#include "ui/docked_windows.h"
#include "ui/render_settings_panel.h"
#include "ui/statistics_panel.h"

namespace
{

class HeadlessPanels : public vexa::test::HeadlessImgui
{
protected:
    // One frame of the dock space with the two panels, `shown` being the right-hand node's shown tab.
    void frame(const char* shown)
    {
        docks.show(shown);
        ImGui::NewFrame();
        docks.drawDockSpace(vexa::dockHostRects(0.0f, 0.0f, 1280.0f, 720.0f), ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
        renderSettings.draw(docks);
        statistics.draw(docks);
        ImGui::EndFrame();
    }

    // One frame with the Render Settings tab shown, or (`otherTabShown`) the Camera tab in front of
    // it. Returns the lowest point the Render Settings window's content reached.
    float drawFrame(bool otherTabShown)
    {
        frame(otherTabShown ? "Camera" : "Render Settings");
        const ImGuiWindow* panel = ImGui::FindWindowByName("Render Settings###Render Settings");
        return panel != nullptr ? panel->DC.CursorMaxPos.y : -1.0f;
    }

    vexa::DockedWindows docks;
    vexa::RenderSettingsPanel renderSettings;
    vexa::StatisticsPanel statistics;
};

// Checks that a frame ends with the settings sanitised, also while another tab hides the panel.
TEST_F(HeadlessPanels, DrawEndsSanitised)
{
    for (const bool otherTabShown : {false, true})
    {
        renderSettings.settings().pointSize = 100.0f;
        renderSettings.settings().gridRange = 0.0f;
        renderSettings.settings().exposure = std::numeric_limits<float>::infinity();
        drawFrame(otherTabShown);
        EXPECT_EQ(renderSettings.settings().pointSize, 24.0f) << otherTabShown;
        EXPECT_EQ(renderSettings.settings().gridRange, 1.0f) << otherTabShown;
        EXPECT_EQ(renderSettings.settings().exposure, 1.0f) << otherTabShown;
    }
}

// Checks that the Skybox combo is drawn only with the environment-map background (one row more) and
// that the stored skybox id survives the other modes.
TEST_F(HeadlessPanels, SkyboxComboOnlyForEnvironmentMap)
{
    renderSettings.settings().skyboxId = vexa::SkyboxId::FlowerRoad;
    float bottom[4] = {};
    for (int32_t mode = 0; mode < 4; ++mode)
    {
        renderSettings.settings().backgroundMode = static_cast<vexa::BackgroundMode>(mode);
        drawFrame(false);
        bottom[mode] = drawFrame(false);
        EXPECT_EQ(renderSettings.settings().skyboxId, vexa::SkyboxId::FlowerRoad) << mode;
    }
    EXPECT_EQ(bottom[0], bottom[1]);
    EXPECT_EQ(bottom[1], bottom[2]);
    const ImGuiStyle& style = ImGui::GetStyle();
    EXPECT_FLOAT_EQ(bottom[3] - bottom[2], ImGui::GetFrameHeight() + style.ItemSpacing.y);
}

// Checks that the Statistics panel draws with and without samples and sizes while it is the shown
// tab, and that drawing changes none of its numbers.
TEST_F(HeadlessPanels, StatisticsDraws)
{
    frame("Statistics");
    for (int i = 0; i < 400; ++i)
        statistics.addFrameTime(1.0f / 60.0f);
    statistics.setSplatCount(10);
    statistics.setCounters({5, 9, 8});
    statistics.setViewportSizes(1280, 720, 1280, 720, 600, 500, 600, 500);
    const std::vector<std::string> before = statistics.text().scene;
    frame("Statistics");
    EXPECT_EQ(statistics.text().scene, before);
    EXPECT_GT(statistics.sampleCount(), 10);
    const ImGuiWindow* panel = ImGui::FindWindowByName("Statistics###Statistics");
    ASSERT_NE(panel, nullptr);
    // performance (4 lines and the plot), scene (5), memory, GPU and viewport (5): well below the top
    EXPECT_GT(panel->DC.CursorMaxPos.y, 400.0f);
}

} // namespace
