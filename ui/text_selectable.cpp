#include "ui/text_selectable.h"

#include <string>

#include <imgui.h>

#include "ui/text_elide.h"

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
    const auto measure = [](std::string_view part)
    { return ImGui::CalcTextSize(part.data(), part.data() + part.size()).x; };
    // too wide for the row: the middle gives way, so names that differ at their ends still read apart
    const float room = max.x - textPos.x;
    const bool cut = measure(text) > room;
    const char* ellipsis = ImGui::GetFont()->IsGlyphInFont(0x2026) ? "\u2026" : "...";
    const std::string shown = cut ? elideMiddle(text, room, ellipsis, measure) : std::string();
    const std::string_view drawn = cut ? std::string_view(shown) : text;
    const ImVec4 clip(min.x, min.y, max.x, max.y);
    ImGui::GetWindowDrawList()->AddText(nullptr, 0.0f, textPos, ImGui::GetColorU32(ImGuiCol_Text), drawn.data(),
                                        drawn.data() + drawn.size(), 0.0f, &clip);
    // a shortened text shows whole under the pointer
    if (cut && ImGui::IsItemHovered())
        ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
    ImGui::PopID();
    return clicked;
}

} // namespace vexa
