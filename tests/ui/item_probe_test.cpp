// The item probe as the panels reach it: through the ImGui context it is installed in.

#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "ui/item_probe.h"

namespace
{

// One frame in `context` with a button at (10, 20) noted under "button".
void drawNotedButton(ImGuiContext* context)
{
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(320.0f, 240.0f);
    io.DeltaTime = 1.0f / 60.0f;
    io.IniFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::Begin("Probe test", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorScreenPos(ImVec2(10.0f, 20.0f));
    ImGui::Button("Button", ImVec2(40.0f, 30.0f));
    vexa::probeLastItem("button");
    ImGui::End();
    ImGui::EndFrame();
}

// Checks that a probe is seen only from the context it was installed in: a panel drawn in another
// context (or with no context at all) notes nothing in it, and the context it watches notes the item.
TEST(ItemProbe, BelongsToTheContextItIsInstalledIn)
{
    EXPECT_EQ(vexa::currentItemProbe(), nullptr) << "no context";
    ImGuiContext* watched = ImGui::CreateContext();
    ImGuiContext* other = ImGui::CreateContext();
    vexa::ItemProbe probe{"unused-probe-file.txt"};
    ImGui::SetCurrentContext(watched);
    vexa::installItemProbe(&probe);

    ImGui::SetCurrentContext(other);
    EXPECT_EQ(vexa::currentItemProbe(), nullptr);
    drawNotedButton(other);
    EXPECT_EQ(probe.text(), "");

    drawNotedButton(watched);
    EXPECT_EQ(vexa::currentItemProbe(), &probe);
    EXPECT_EQ(probe.text(), "button 10.0 20.0 50.0 50.0\n");

    ImGui::DestroyContext(other);
    ImGui::DestroyContext(watched);
}

} // namespace
