#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "tests/support/headless_imgui.h"
#include "ui/camera_panel.h"
#include "ui/docked_windows.h"
#include "ui/text_table.h"

namespace
{

using vexa::CameraPanel;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// Checks the defaults and that resetDefaults restores them but keeps the shown position.
TEST(CameraPanel, DefaultsAndReset)
{
    CameraPanel panel;
    EXPECT_EQ(panel.mode(), vexa::kCameraPanelOrbit);
    EXPECT_EQ(panel.fov(), 75.0f);
    EXPECT_EQ(panel.moveSpeed(), 3.0f);
    EXPECT_EQ(panel.sensitivity(), 1.0f);
    EXPECT_EQ(panel.zoomSpeed(), 1.0f);
    EXPECT_EQ(panel.damping(), 8.0f);
    EXPECT_FALSE(panel.takeResetRequest());
    EXPECT_FALSE(panel.takeJumpToOriginRequest());

    panel.setMode(3);
    panel.setFov(40.0f);
    panel.setMoveSpeed(12.0f);
    panel.setPosition({1.0f, 2.0f, 3.0f});
    panel.resetDefaults();
    EXPECT_EQ(panel.mode(), vexa::kCameraPanelOrbit);
    EXPECT_EQ(panel.fov(), 75.0f);
    EXPECT_EQ(panel.moveSpeed(), 3.0f);
    EXPECT_EQ(panel.position(), glm::vec3(1.0f, 2.0f, 3.0f));
}

// Checks the setters: only FPS (3) survives setMode, and fov and move speed are clamped, non-finite
// values ignored.
TEST(CameraPanel, SettersSanitise)
{
    const struct
    {
        int32_t value;
        int32_t stored;
    } modes[] = {{0, 0}, {1, 0}, {2, 0}, {3, 3}, {4, 0}, {-1, 0}};
    for (const auto& c : modes)
    {
        CameraPanel panel;
        panel.setMode(c.value);
        EXPECT_EQ(panel.mode(), c.stored) << "mode " << c.value;
    }

    const struct
    {
        float value;
        float fov;
        float moveSpeed;
    } values[] = {{kNan, 75.0f, 3.0f},
                  {std::numeric_limits<float>::infinity(), 75.0f, 3.0f},
                  {1000.0f, 120.0f, 500.0f},
                  {0.0f, 15.0f, 0.05f},
                  {50.0f, 50.0f, 50.0f}};
    for (const auto& c : values)
    {
        CameraPanel panel;
        panel.setFov(c.value);
        panel.setMoveSpeed(c.value);
        EXPECT_EQ(panel.fov(), c.fov) << "value " << c.value;
        EXPECT_EQ(panel.moveSpeed(), c.moveSpeed) << "value " << c.value;
    }

    EXPECT_EQ(vexa::sanitizeSliderValue(kNan, 4.0f, 0.0f, 20.0f), 4.0f);
    EXPECT_EQ(vexa::sanitizeSliderValue(-std::numeric_limits<float>::infinity(), 4.0f, 0.0f, 20.0f), 4.0f);
    EXPECT_EQ(vexa::sanitizeSliderValue(25.0f, 4.0f, 0.0f, 20.0f), 20.0f);
    EXPECT_EQ(vexa::sanitizeSliderValue(7.5f, 4.0f, 0.0f, 20.0f), 7.5f);
}

// Checks the controls help of each mode, and that every line is a key of the text table.
TEST(CameraPanel, ControlsHelpByMode)
{
    std::set<std::string> keys;
    for (const vexa::TranslationRow& row : vexa::translationTable())
        keys.insert(row.english);
    ASSERT_EQ(vexa::cameraControlsHelp(0).size(), 4u);
    EXPECT_STREQ(vexa::cameraControlsHelp(0)[0], "Left drag: orbit around focus");
    ASSERT_EQ(vexa::cameraControlsHelp(3).size(), 4u);
    EXPECT_STREQ(vexa::cameraControlsHelp(3)[1], "WASD: move, Q/E: up/down");
    for (int32_t mode : {1, 2})
    {
        ASSERT_EQ(vexa::cameraControlsHelp(mode).size(), 1u);
        EXPECT_STREQ(vexa::cameraControlsHelp(mode)[0], "Hidden mode");
    }
    for (int32_t mode = 0; mode < 4; ++mode)
        for (const char* line : vexa::cameraControlsHelp(mode))
            EXPECT_EQ(keys.count(line), 1u) << '"' << line << "\" is not a key of the text table";
}

// An ImGui context without a renderer, driven by queued mouse and keyboard events; the panel is drawn
// as the Camera tab of the right-hand node of a 1280 x 720 work area.
class CameraPanelUi : public vexa::test::HeadlessImgui
{
protected:
    void SetUp() override
    {
        HeadlessImgui::SetUp();
        for (int i = 0; i < 3; ++i)
            frame();
    }

    void frame()
    {
        ImGui::NewFrame();
        docks.drawDockSpace(vexa::dockHostRects(0.0f, 0.0f, 1280.0f, 720.0f), ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
        panel.draw(docks,
                   [this]
                   {
                       // the section is drawn inside the panel's id scope: the ids of its widgets are known here
                       ++bookmarkCalls;
                       resetId = ImGui::GetID(vexa::translatedLabel("Reset Camera", "ResetCamera").c_str());
                       jumpId = ImGui::GetID(vexa::translatedLabel("Jump to Origin", "JumpToOrigin").c_str());
                       fpsId = ImGui::GetID(vexa::translatedLabel("FPS", "CameraModeFps").c_str());
                       orbitId = ImGui::GetID(vexa::translatedLabel("Orbit", "CameraModeOrbit").c_str());
                       fovId = ImGui::GetID(vexa::translatedLabel("FOV", "CameraFov").c_str());
                   });
        ImGui::EndFrame();
    }

    void moveTo(const ImVec2& at)
    {
        ImGui::GetIO().AddMousePosEvent(at.x, at.y);
        frame();
        frame(); // hover is decided against the window rectangles of the previous frame
    }

    // Where the widget `id` is hovered: the first point of a scan down the column at `x`, then the
    // middle of its run along that row.
    std::optional<ImVec2> find(ImGuiID id)
    {
        const vexa::LayoutRect column = docks.arrangement().leaf(docks.tree().leafOf("Camera"))->content;
        for (float y = column.y; y < column.y + column.height; y += 3.0f)
            for (float x = column.x + 20.0f; x < column.x + column.width - 10.0f; x += 24.0f)
            {
                moveTo(ImVec2(x, y));
                if (ImGui::GetCurrentContext()->HoveredId != id)
                    continue;
                float left = x;
                float right = x;
                while (left > column.x && (moveTo(ImVec2(left - 2.0f, y)), ImGui::GetCurrentContext()->HoveredId == id))
                    left -= 2.0f;
                while (right < column.x + column.width &&
                       (moveTo(ImVec2(right + 2.0f, y)), ImGui::GetCurrentContext()->HoveredId == id))
                    right += 2.0f;
                return ImVec2((left + right) * 0.5f, y + 3.0f);
            }
        return std::nullopt;
    }

    void click(const ImVec2& at, bool ctrl = false)
    {
        moveTo(at);
        ImGuiIO& io = ImGui::GetIO();
        if (ctrl)
        {
            io.AddKeyEvent(ImGuiMod_Ctrl, true);
            frame();
        }
        io.AddMouseButtonEvent(0, true);
        frame();
        io.AddMouseButtonEvent(0, false);
        frame();
        if (ctrl)
        {
            io.AddKeyEvent(ImGuiMod_Ctrl, false);
            frame();
        }
    }

    void type(const char* text)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.AddInputCharactersUTF8(text);
        frame();
        io.AddKeyEvent(ImGuiKey_Enter, true);
        frame();
        io.AddKeyEvent(ImGuiKey_Enter, false);
        frame();
    }

    CameraPanel panel;
    vexa::DockedWindows docks;
    int bookmarkCalls = 0;
    ImGuiID resetId = 0;
    ImGuiID jumpId = 0;
    ImGuiID fpsId = 0;
    ImGuiID orbitId = 0;
    ImGuiID fovId = 0;
};

// Checks that the panel is the window of the right-hand node's first tab and that its buttons raise
// exactly their own request, once, and switch the mode.
TEST_F(CameraPanelUi, ButtonsRaiseRequestsAndSwitchMode)
{
    EXPECT_GT(bookmarkCalls, 0);
    const ImGuiWindow* camera = ImGui::FindWindowByName("Camera###Camera");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->Pos.x, docks.arrangement().leaf(docks.tree().leafOf("Camera"))->content.x);

    const std::optional<ImVec2> reset = find(resetId);
    const std::optional<ImVec2> jump = find(jumpId);
    const std::optional<ImVec2> fps = find(fpsId);
    const std::optional<ImVec2> orbit = find(orbitId);
    ASSERT_TRUE(reset && jump && fps && orbit) << "a button of the panel is not drawn";
    EXPECT_NEAR(reset->y, jump->y, 3.0f) << "Reset Camera and Jump to Origin share a line";
    EXPECT_LT(reset->x, jump->x);
    EXPECT_NEAR(orbit->y, fps->y, 3.0f) << "the mode buttons share a line";
    EXPECT_LT(orbit->y, reset->y);

    click(*reset);
    EXPECT_TRUE(panel.takeResetRequest());
    EXPECT_FALSE(panel.takeResetRequest()) << "taken once";
    EXPECT_FALSE(panel.takeJumpToOriginRequest());

    click(*jump);
    EXPECT_TRUE(panel.takeJumpToOriginRequest());
    EXPECT_FALSE(panel.takeResetRequest());

    click(*fps);
    EXPECT_EQ(panel.mode(), vexa::kCameraPanelFps);
    click(*orbit);
    EXPECT_EQ(panel.mode(), vexa::kCameraPanelOrbit);
}

// Checks that values typed into the FOV slider (Ctrl+click) are clamped to its range, infinities
// included, and that a typed "nan" leaves the value as it was.
TEST_F(CameraPanelUi, TypedSliderValuesStayInRange)
{
    const std::optional<ImVec2> fov = find(fovId);
    ASSERT_TRUE(fov) << "no FOV slider";
    const struct
    {
        const char* text;
        float fov;
    } cases[] = {{"500", 120.0f}, {"nan", 120.0f}, {"2", 15.0f}, {"nan", 15.0f},
                 {"inf", 120.0f}, {"-inf", 15.0f}, {"90", 90.0f}};
    for (const auto& c : cases)
    {
        click(*fov, true);
        ASSERT_EQ(ImGui::GetActiveID(), fovId) << "Ctrl+click does not open the text field";
        type(c.text);
        EXPECT_EQ(panel.fov(), c.fov) << "typed " << c.text;
        EXPECT_TRUE(std::isfinite(panel.fov()));
    }
}

} // namespace
