#include "ui/text_selectable.h"

#include <imgui.h>

namespace vexa
{

bool textSelectable(std::string_view id, std::string_view text, bool selected)
{
    ImGui::PushID(id.data(), id.data() + id.size());
    // a Selectable draws its label at the cursor; the text goes there, clipped to the row
    const ImVec2 textPos = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::Selectable("##row", selected);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const ImVec4 clip(min.x, min.y, max.x, max.y);
    ImGui::GetWindowDrawList()->AddText(nullptr, 0.0f, textPos, ImGui::GetColorU32(ImGuiCol_Text), text.data(),
                                        text.data() + text.size(), 0.0f, &clip);
    // a text cut off at the row's end shows whole under the pointer
    if (ImGui::IsItemHovered() &&
        textPos.x + ImGui::CalcTextSize(text.data(), text.data() + text.size()).x > max.x)
        ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
    ImGui::PopID();
    return clicked;
}

} // namespace vexa
