#include <gtest/gtest.h>
#include <imgui.h>

#include "ui/camera_input_block.h"
#include "ui/imgui_internal_shim.h"

namespace
{

// A headless frame: `body` runs inside one window; returns imguiBlocksCameraInput() as the main loop
// would ask it, after the window's widgets.
template <typename Body> bool blockedInFrame(Body body)
{
    ImGui::NewFrame();
    ImGui::Begin("Panel");
    body();
    ImGui::End();
    const bool blocked = vexa::imguiBlocksCameraInput();
    ImGui::EndFrame();
    return blocked;
}

// Checks the rule: no context, or neither a popup nor a text field: the camera gets its input; an
// open popup (at any level) or a text field taking the keyboard blocks it, and closing them ends that.
TEST(CameraInputBlock, PopupsAndTextFieldsBlockTheCamera)
{
    ASSERT_EQ(ImGui::GetCurrentContext(), nullptr);
    EXPECT_FALSE(vexa::imguiBlocksCameraInput());

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800.0f, 600.0f);
    io.DeltaTime = 1.0f / 60.0f;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    EXPECT_FALSE(blockedInFrame([] { ImGui::Text("idle"); }));

    // a popup, then a nested one: blocked until both are closed
    bool openPopup = true;
    bool openNested = false;
    bool closeAll = false;
    auto popups = [&]
    {
        if (openPopup)
            ImGui::OpenPopup("Menu");
        if (ImGui::BeginPopup("Menu"))
        {
            if (openNested)
                ImGui::OpenPopup("Nested");
            if (ImGui::BeginPopup("Nested"))
                ImGui::EndPopup();
            if (closeAll)
                ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        openPopup = openNested = false;
    };
    EXPECT_TRUE(blockedInFrame(popups));
    EXPECT_TRUE(blockedInFrame(popups));
    openNested = true;
    EXPECT_TRUE(blockedInFrame(popups));
    closeAll = true;
    blockedInFrame(popups);
    closeAll = false;
    EXPECT_FALSE(blockedInFrame(popups));

    // a focused text field: blocked while it takes text, free again once it is let go
    char text[32] = "";
    bool focus = true;
    auto field = [&]
    {
        if (focus)
            ImGui::SetKeyboardFocusHere();
        ImGui::InputText("Name", text, sizeof(text));
        focus = false;
    };
    bool blocked = false;
    for (int frame = 0; frame < 4; ++frame)
        blocked = blockedInFrame(field);
    EXPECT_TRUE(blocked) << "a text field with the keyboard";
    vexa::imgui_shim::clearActiveId();
    blockedInFrame(field);
    EXPECT_FALSE(blockedInFrame(field));

    ImGui::DestroyContext();
    EXPECT_FALSE(vexa::imguiBlocksCameraInput());
}

} // namespace
