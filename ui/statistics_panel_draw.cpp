// The ImGui half of the Statistics panel: it lays out the texts of StatisticsPanel::text() and the
// frame-rate history plot.

#include <cfloat>

#include <imgui.h>

#include "ui/docked_windows.h"
#include "ui/side_panel_layout.h"
#include "ui/statistics_panel.h"
#include "ui/text_table.h"

namespace vexa
{
namespace
{

// Each line wraps at the window's edge rather than passing it.
void drawLines(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        wrappedText(line);
}

// A separator, then the section's translated title in the disabled style.
void sectionTitle(const char* title)
{
    ImGui::Separator();
    ImGui::TextDisabled("%s", translate(title));
}

} // namespace

void StatisticsPanel::draw(DockedWindows& docks)
{
    if (!docks.beginPanel(Panel::Statistics))
    {
        docks.endPanel();
        return;
    }
    const StatisticsText lines = text();

    ImGui::TextDisabled("%s", translate("Performance"));
    drawLines(lines.performance);
    if (lines.showPlot)
    {
        ImGui::PlotLines("##fps_history", fpsHistory.data(), historyCount, plotOffset(), nullptr, 0.0f, plotScaleMax(),
                         ImVec2(-FLT_MIN, 56.0f));
    }
    drawLines(lines.gpuStages);

    sectionTitle("Scene");
    drawLines(lines.scene);
    sectionTitle("Memory");
    drawLines(lines.memory);
    sectionTitle("GPU Info");
    ImGui::TextWrapped("%s", lines.gpuInfo.c_str());
    sectionTitle("Viewport");
    drawLines(lines.viewport);
    docks.endPanel();
}

} // namespace vexa
