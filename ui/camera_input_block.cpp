/*
 * Answers from ImGui's state alone; the context check comes first because the later calls need
 * one.
 */
#include "ui/camera_input_block.h"

#include <imgui.h>

namespace vexa
{

bool imguiBlocksCameraInput()
{
    if (ImGui::GetCurrentContext() == nullptr)
        return false;
    return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) ||
           ImGui::GetIO().WantTextInput;
}

} // namespace vexa
