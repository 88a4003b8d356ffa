// The docked panels with the program's own fonts, without a window: at the window sizes people use,
// no panel's widgets pass the edge of its window and, in the default layout, no label is shortened.

#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "simplify/simplify_settings.h"
#include "simplify/splat_filter.h"
#include "tests/support/headless_imgui.h"
#include "ui/camera_bookmarks_section.h"
#include "ui/camera_panel.h"
#include "ui/docked_windows.h"
#include "ui/files_panel.h"
#include "ui/render_settings_panel.h"
#include "ui/shader_effect_names.h"
#include "ui/shader_effects_panel.h"
#include "ui/simplify_panel.h"
#include "ui/splat_filter_panel.h"
#include "ui/statistics_panel.h"
#include "ui/text_table.h"
#include "ui/theme_style.h"
#include "ui/ui_fonts.h"
#include "ui/workspace_panel.h"

namespace
{

// Every panel of the dock space, filled as a loaded capture fills them: long file names, large counts,
// a simplification result, a bookmark.
class PanelFit : public vexa::test::HeadlessImgui
{
protected:
    void SetUp() override
    {
        HeadlessImgui::SetUp();
        vexa::loadUiFonts(ImGui::GetIO(), 15.0f);
        vexa::applyTheme(vexa::UiTheme::Graphite); // the metrics the program draws with
        files.setRecentFiles({"/home/user/captures/garden_bicycle_full_resolution.ply", "/data/room.spz"});
        files.modelLoaded = true;
        files.setCompareInfo({true, "garden_bicycle_half_resolution.sog", "/data/garden_bicycle_half_resolution.sog",
                              "SOG", 3123456, 3});
        for (int i = 0; i < 300; ++i)
            statistics.addFrameTime(1.0f / 58.0f);
        statistics.setSplatCount(6131954);
        statistics.setCounters({5987312, 24789123, 31000000});
        statistics.setViewportSizes(1920, 1080, 1920, 1080, 1172, 1031, 1172, 1031);
        statistics.setBackendName("llvmpipe (LLVM 21.1.8, 256 bits) - Vulkan - lavapipe software rasteriser");
    }
    void TearDown() override
    {
        vexa::setLanguage(vexa::UiLanguage::English);
        HeadlessImgui::TearDown();
    }

    // One frame of every panel in a window of the given size, `shown` in front in its node.
    void frame(float width, float height, const char* shown)
    {
        docks.show(shown);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(width, height);
        ImGui::NewFrame();
        const float menuBar = ImGui::GetFrameHeight();
        docks.drawDockSpace(vexa::dockHostRects(0.0f, menuBar, width, height - menuBar), ImVec4(0, 0, 0, 0));
        files.draw(docks);
        const std::vector<std::string_view> bookmarks = {"Front door, morning light", "Overview"};
        camera.draw(docks, [&] { vexa::drawCameraBookmarkSection({bookmarks, 0, {}}); });
        renderSettings.draw(docks);
        statistics.draw(docks);
        if (docks.beginPanel("Splat Filter", "Splat Filter"))
        {
            vexa::SplatFilterPanelView view{true, 6131954, nullptr, 1, 5123456, 1234, true};
            splatFilter.draw(view, filterOptions);
        }
        docks.endPanel();
        if (docks.beginPanel("Simplify", "Simplify"))
        {
            vexa::SimplifyPanelView view; // a finished job on a loaded model, and a failed export
            view.hasScene = view.hasResult = view.resultShown = true;
            view.originalCount = view.sourceCount = 6131954;
            view.shDegree = 3;
            view.simplifiedCount = 3065977;
            view.estimatedVramMB = 1234;
            view.errorText = "Simplify export failed: cannot write /data/exports/garden_bicycle_simplified.ply";
            simplify.draw(view, simplifySettings);
        }
        docks.endPanel();
        vexa::drawShaderEffectsPanel(docks, effect, animate);
        const std::vector<std::string> recent = {"/home/user/workspaces/garden_bicycle_evening.json"};
        vexa::drawWorkspacePanel(docks, {recent, "Workspace saved: /home/user/workspaces/garden.json", false});
        ImGui::EndFrame();
    }

    const vexa::DockedPanelExtent* extentOf(const char* id) const
    {
        for (const vexa::DockedPanelExtent& panel : docks.panels())
            if (panel.windowId == id)
                return &panel;
        return nullptr;
    }

    vexa::DockedWindows docks;
    vexa::FilesPanel files;
    vexa::CameraPanel camera;
    vexa::RenderSettingsPanel renderSettings;
    vexa::StatisticsPanel statistics;
    vexa::SplatFilterPanel splatFilter;
    vexa::simplify::SplatFilterOptions filterOptions;
    vexa::SimplifyPanel simplify;
    vexa::simplify::SimplifySettings simplifySettings;
    vexa::ShaderEffectParams effect;
    bool animate = true;
};

// Checks every panel, in English and in Chinese, at 1920 x 1080, 1280 x 720 and 800 x 600: nothing
// passes the window's right edge, and in the two larger windows (the default layout's nodes are wider
// than their minimum) no label is shortened.
TEST_F(PanelFit, NothingIsCutOff)
{
    const char* ids[] = {"Files",        "Camera",   "Render Settings", "Statistics",
                         "Splat Filter", "Simplify", "Shader Effects",  "Workspace"};
    struct Size
    {
        float width, height;
        bool labelsWhole;
    };
    for (const vexa::UiLanguage language : {vexa::UiLanguage::English, vexa::UiLanguage::SimplifiedChinese})
    {
        vexa::setLanguage(language);
        for (const Size size : {Size{1920, 1080, true}, Size{1280, 720, true}, Size{800, 600, false}})
        {
            for (const char* id : ids)
            {
                for (int i = 0; i < 3; ++i) // the label column settles after one frame
                    frame(size.width, size.height, id);
                const vexa::DockedPanelExtent* panel = extentOf(id);
                const std::string where = std::string(vexa::languageCode(language)) + " " +
                                          std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)) +
                                          " " + id;
                ASSERT_NE(panel, nullptr) << where;
                EXPECT_LE(panel->reachedRight, panel->workRight + 0.5f) << where;
                if (size.labelsWhole)
                {
                    EXPECT_EQ(panel->shortenedLabels, 0) << where;
                }
            }
        }
    }
}

// Checks that a value never re-lays a panel out: whichever background, skybox or effect is chosen and
// whatever the transform holds, the label of each row stays where it was (beside or above its frame) and
// the three values of a transform row stay side by side or stacked, so the panel is as tall as with the
// defaults (the skybox row, shown only for the environment map, aside). At each window size and in
// both languages.
TEST_F(PanelFit, ValuesNeverMoveTheRows)
{
    const auto contentHeight = [&](float width, float height, const char* id, const char* window)
    {
        for (int i = 0; i < 3; ++i) // the label column settles after one frame
            frame(width, height, id);
        const ImGuiWindow* w = this->window(window);
        return w != nullptr ? w->ContentSize.y : -1.0f;
    };
    const char* kRender = "Render Settings###Render Settings";
    const vexa::RenderSettings defaults = renderSettings.settings();
    const vexa::ModelTransform identity = renderSettings.transform();
    for (const vexa::UiLanguage language : {vexa::UiLanguage::English, vexa::UiLanguage::SimplifiedChinese})
    {
        vexa::setLanguage(language);
        for (const ImVec2 size : {ImVec2(1920, 1080), ImVec2(1280, 720), ImVec2(800, 600)})
        {
            const std::string where = std::string(vexa::languageCode(language)) + " " + std::to_string(int(size.x)) +
                                      "x" + std::to_string(int(size.y));
            renderSettings.setRenderSettings(defaults);
            renderSettings.setModelTransform(identity);
            const float base = contentHeight(size.x, size.y, "Render Settings", kRender);
            ASSERT_GT(base, 0.0f) << where;
            for (int32_t mode = 0; mode < 3; ++mode)
            {
                vexa::RenderSettings settings = defaults;
                settings.backgroundMode = static_cast<vexa::BackgroundMode>(mode);
                renderSettings.setRenderSettings(settings);
                EXPECT_EQ(contentHeight(size.x, size.y, "Render Settings", kRender), base)
                    << where << " background mode " << mode;
            }
            float withSkybox = -1.0f;
            for (int32_t skybox = 0; skybox < 8; ++skybox)
            {
                vexa::RenderSettings settings = defaults;
                settings.backgroundMode = vexa::BackgroundMode::EnvironmentMap;
                settings.skyboxId = static_cast<vexa::SkyboxId>(skybox);
                renderSettings.setRenderSettings(settings);
                const float height = contentHeight(size.x, size.y, "Render Settings", kRender);
                if (withSkybox < 0.0f)
                    withSkybox = height;
                EXPECT_EQ(height, withSkybox) << where << " skybox " << skybox;
            }
            renderSettings.setRenderSettings(defaults);
            const glm::vec3 values[] = {{180.0f, 0.0f, 0.0f}, {-359.75f, 359.75f, -180.0f}, {-9999.5f, 12.0f, 0.5f}};
            for (const glm::vec3& value : values)
            {
                vexa::ModelTransform transform = identity;
                transform.position = value;
                transform.rotationDegrees = glm::clamp(value, glm::vec3(-360.0f), glm::vec3(360.0f));
                renderSettings.setModelTransform(transform);
                EXPECT_EQ(contentHeight(size.x, size.y, "Render Settings", kRender), base)
                    << where << " transform " << value.x << ", " << value.y << ", " << value.z;
            }
            renderSettings.setModelTransform(identity);

            const char* kEffects = "Animation Effects###Shader Effects";
            effect.mode = 0;
            const float effectsBase = contentHeight(size.x, size.y, "Shader Effects", kEffects);
            for (const uint32_t mode : vexa::shaderEffectMenuModes())
            {
                effect.mode = mode;
                EXPECT_EQ(contentHeight(size.x, size.y, "Shader Effects", kEffects), effectsBase)
                    << where << " effect " << mode;
            }
            effect.mode = 0;
        }
    }
}

} // namespace
