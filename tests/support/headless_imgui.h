#pragma once

// An ImGui context without a renderer for interface tests: frames are built and ended, nothing is
// drawn. The display is 1280 x 720 at 60 frames per second.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace vexa::test
{

class HeadlessImgui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280.0f, 720.0f);
        io.DeltaTime = 1.0f / 60.0f;
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    }
    void TearDown() override { ImGui::DestroyContext(); }

    static ImGuiWindow* window(const char* name) { return ImGui::FindWindowByName(name); }
};

} // namespace vexa::test
