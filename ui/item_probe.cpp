#include "ui/item_probe.h"

#include <fmt/format.h>
#include <imgui.h>

#include "settings/atomic_file.h"

namespace vexa
{

void ItemProbe::noteLastItem(std::string_view name)
{
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    // an item without area (a tab bar before its first layout, a clipped item) cannot be clicked
    if (max.x > min.x && max.y > min.y)
        noteRect(name, min.x, min.y, max.x, max.y);
}

void ItemProbe::noteRect(std::string_view name, float minX, float minY, float maxX, float maxY)
{
    frameText += fmt::format("{} {:.1f} {:.1f} {:.1f} {:.1f}\n", name, minX, minY, maxX, maxY);
}

void ItemProbe::endFrame()
{
    if (written && frameText == writtenText)
        return;
    // a failed write is retried next frame; the reader only ever sees a whole file
    if (writeFileAtomically(file, std::string_view(frameText)).empty())
    {
        writtenText = frameText;
        written = true;
    }
}

void installItemProbe(ItemProbe* probe)
{
    ImGui::GetIO().UserData = probe;
}

ItemProbe* currentItemProbe()
{
    // ImGui::GetIO needs a current context
    return ImGui::GetCurrentContext() ? static_cast<ItemProbe*>(ImGui::GetIO().UserData) : nullptr;
}

void probeLastItem(std::string_view name)
{
    if (ItemProbe* probe = currentItemProbe())
        probe->noteLastItem(name);
}

void probeRect(std::string_view name, float minX, float minY, float maxX, float maxY)
{
    if (ItemProbe* probe = currentItemProbe())
        probe->noteRect(name, minX, minY, maxX, maxY);
}

} // namespace vexa
