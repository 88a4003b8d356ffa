/*
 * Draws the bookmark buttons, the last failure and the table of rows, and gathers the clicks into
 * one BookmarkSectionRequests. Nothing in the view is changed, so a click shows its effect once
 * the caller has acted on the result and passed a new view. Rows are known by their index in
 * view.names, and the requests carry that same index.
 */
#include "ui/camera_bookmarks_section.h"

#include <string>

#include <imgui.h>

#include "ui/item_probe.h"
#include "ui/side_panel_layout.h"
#include "ui/text_selectable.h"
#include "ui/text_table.h"

namespace vexa
{
namespace
{

constexpr ImVec4 kFailureColour(0.95f, 0.35f, 0.32f, 1.0f);
constexpr float kGoColumnWidth = 34.0f;
constexpr float kSetColumnWidth = 34.0f;
constexpr float kDeleteColumnWidth = 58.0f;

} // namespace

BookmarkSectionRequests drawCameraBookmarkSection(const BookmarkSectionView& view)
{
    // Starts with no requests; the fields are set anew on each call, so a click is reported by the
    // one call that saw it.
    BookmarkSectionRequests requests;
    requests.add = ImGui::Button(translatedLabel("Add Current", "BookmarkAdd").c_str());
    probeLastItem("bookmarks.add");
    // The label is kept in a variable so that the width given to keepOnLine and the button drawn
    // after it use the same text.
    const std::string importLabel = translatedLabel("Import", "BookmarkImport");
    keepOnLine(buttonWidth(importLabel.c_str()));
    requests.importFile = ImGui::Button(importLabel.c_str());
    probeLastItem("bookmarks.import");
    const std::string exportLabel = translatedLabel("Export", "BookmarkExport");
    keepOnLine(buttonWidth(exportLabel.c_str()));
    requests.exportFile = ImGui::Button(exportLabel.c_str());
    probeLastItem("bookmarks.export");
    if (!view.message.empty())
    {
        ImGui::PushStyleColor(ImGuiCol_Text, kFailureColour);
        ImGui::PushTextWrapPos(0.0f);
        // Passed with an end pointer because a string_view need not end in a null character; this
        // call also leaves a '%' in the message alone.
        ImGui::TextUnformatted(view.message.data(), view.message.data() + view.message.size());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    ImGui::Separator();

    // Without a visible table there are no rows to click, but clicks on the buttons above are
    // still returned.
    if (!ImGui::BeginTable("CameraBookmarkRows", 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp))
        return requests;
    // The name column takes the width that the three fixed button columns leave over.
    ImGui::TableSetupColumn(translate("Name"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(translate("Go"), ImGuiTableColumnFlags_WidthFixed, kGoColumnWidth);
    ImGui::TableSetupColumn(translate("Set"), ImGuiTableColumnFlags_WidthFixed, kSetColumnWidth);
    ImGui::TableSetupColumn(translate("Delete"), ImGuiTableColumnFlags_WidthFixed, kDeleteColumnWidth);
    for (size_t i = 0; i < view.names.size(); ++i)
    {
        const std::string row = "bookmark." + std::to_string(i);
        // Rows repeat the same button labels, and names may repeat too; the row index on the id
        // stack keeps their ImGui ids apart.
        ImGui::PushID(static_cast<int>(i));
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        // the name is the user's text: shown whole, never taken as an id
        if (textSelectable("name", view.names[i], static_cast<int64_t>(i) == view.selected))
            requests.flyTo = i;
        probeLastItem(row);
        ImGui::TableSetColumnIndex(1);
        if (ImGui::SmallButton(translatedLabel("Go", "Go").c_str()))
            requests.flyTo = i;
        probeLastItem(row + ".go");
        ImGui::TableSetColumnIndex(2);
        if (ImGui::SmallButton(translatedLabel("Set", "Set").c_str()))
            requests.set = i;
        probeLastItem(row + ".set");
        ImGui::TableSetColumnIndex(3);
        if (ImGui::SmallButton(translatedLabel("Delete", "Delete").c_str()))
            requests.remove = i;
        probeLastItem(row + ".delete");
        ImGui::PopID();
    }
    ImGui::EndTable();
    return requests;
}

} // namespace vexa
