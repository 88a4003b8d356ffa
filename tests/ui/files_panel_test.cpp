#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "tests/support/headless_imgui.h"
#include "ui/docked_windows.h"
#include "ui/files_panel.h"

namespace
{

using vexa::test::HeadlessImgui;

// One frame of the panel in a work area of the given size; `drawn` false is a frame in which the
// panel is not drawn (fullscreen viewport).
void runFrame(vexa::FilesPanel& panel, vexa::DockedWindows& docks, float width, float height, bool drawn)
{
    ImGui::GetIO().DisplaySize = ImVec2(width, height);
    ImGui::NewFrame();
    panel.beginFrame();
    if (drawn)
    {
        docks.drawDockSpace(vexa::dockHostRects(0.0f, 0.0f, width, height), ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
        panel.draw(docks);
    }
    ImGui::EndFrame();
}

// One line of text a window drew: its characters without the spaces (they draw nothing), where its
// first glyph starts and the top of the line, in screen pixels.
struct DrawnLine
{
    std::string text;
    float left = 0.0f;
    float top = 0.0f;
};

// The text a window drew this frame, line by line from the top: each glyph quad of its draw list is
// matched to a printable ASCII character by the texture coordinates of its corners. Call inside the
// frame, after the window ended.
std::vector<DrawnLine> drawnLines(const ImGuiWindow& window)
{
    // only glyphs baked already: loading one now could move the others in the atlas
    struct Glyph
    {
        char c;
        float u1, v1, y0;
    };
    ImFontBaked* baked = ImGui::GetFontBaked();
    std::map<std::pair<float, float>, Glyph> glyphByCorner;
    for (char c = '!'; c <= '~'; ++c)
        if (baked->IsGlyphLoaded(static_cast<ImWchar>(c)))
            if (const ImFontGlyph* glyph = baked->FindGlyphNoFallback(static_cast<ImWchar>(c)); glyph && glyph->Visible)
                glyphByCorner[{glyph->U0, glyph->V0}] = Glyph{c, glyph->U1, glyph->V1, glyph->Y0};
    std::map<long, std::vector<std::pair<float, char>>> rows; // line top -> (x, character)
    const ImVector<ImDrawVert>& vertices = window.DrawList->VtxBuffer;
    for (int i = 0; i + 2 < vertices.Size; ++i)
    {
        const auto found = glyphByCorner.find({vertices[i].uv.x, vertices[i].uv.y});
        if (found == glyphByCorner.end())
            continue;
        const Glyph& glyph = found->second;
        if (vertices[i + 2].uv.x != glyph.u1 || vertices[i + 2].uv.y != glyph.v1)
            continue; // not the top-left corner of a glyph quad
        rows[std::lround(vertices[i].pos.y - glyph.y0)].push_back({vertices[i].pos.x, glyph.c});
    }
    std::vector<DrawnLine> lines;
    for (auto& [top, glyphs] : rows)
    {
        std::sort(glyphs.begin(), glyphs.end());
        DrawnLine line{std::string(), glyphs.front().first, static_cast<float>(top)};
        for (const auto& [x, c] : glyphs)
            line.text += c;
        lines.push_back(line);
    }
    return lines;
}

// One frame of the panel in a 1280 x 720 work area; the lines of text the Files window drew in it.
std::vector<DrawnLine> drawAndRead(vexa::FilesPanel& panel, vexa::DockedWindows& docks)
{
    ImGui::GetIO().DisplaySize = ImVec2(1280.0f, 720.0f);
    ImGui::NewFrame();
    panel.beginFrame();
    docks.drawDockSpace(vexa::dockHostRects(0.0f, 0.0f, 1280.0f, 720.0f), ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
    panel.draw(docks);
    const ImGuiWindow* files = ImGui::FindWindowByName("Files###Files");
    std::vector<DrawnLine> lines = files != nullptr ? drawnLines(*files) : std::vector<DrawnLine>();
    ImGui::EndFrame();
    return lines;
}

bool anyLineHas(const std::vector<DrawnLine>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const DrawnLine& line) { return line.text.find(text) != std::string::npos; });
}

// Checks that the compare drop target takes drops only in a frame in which it was drawn with model A
// loaded: not before a model is there, and not in a frame that did not draw the panel.
TEST_F(HeadlessImgui, CompareDropTargetOnlyWhileDrawnWithModel)
{
    vexa::FilesPanel panel;
    vexa::DockedWindows docks;
    panel.modelLoaded = false;
    runFrame(panel, docks, 1280.0f, 720.0f, true);
    const vexa::DropZone withoutModel = panel.compareDropTarget();
    EXPECT_FALSE(withoutModel.active);
    const float x = (withoutModel.minX + withoutModel.maxX) * 0.5f;
    const float y = (withoutModel.minY + withoutModel.maxY) * 0.5f;
    EXPECT_FALSE(panel.isOverCompareDropZone(x, y));

    panel.modelLoaded = true;
    runFrame(panel, docks, 1280.0f, 720.0f, true);
    const vexa::DropZone zone = panel.compareDropTarget();
    ASSERT_TRUE(zone.active);
    const vexa::LayoutRect left = docks.arrangement().leaf(docks.tree().leafOf("Files"))->rect;
    EXPECT_GE(zone.minX, left.x);
    EXPECT_LE(zone.maxX, left.x + left.width);
    EXPECT_GT(zone.maxY - zone.minY, 2.0f * ImGui::GetTextLineHeight());
    EXPECT_TRUE(panel.isOverCompareDropZone(x, y));
    EXPECT_TRUE(panel.isOverCompareDropZone(zone.minX, zone.minY));
    EXPECT_FALSE(panel.isOverCompareDropZone(zone.maxX + 1.0f, y));

    runFrame(panel, docks, 1280.0f, 720.0f, false);
    EXPECT_FALSE(panel.isOverCompareDropZone(x, y)) << "a hidden panel kept its drop target armed";
    runFrame(panel, docks, 1280.0f, 720.0f, true);
    EXPECT_TRUE(panel.isOverCompareDropZone(x, y));
}

// Checks that a drop target scrolled or clipped out of a short Files window takes no drops.
TEST_F(HeadlessImgui, ClippedCompareDropTargetTakesNothing)
{
    vexa::FilesPanel panel;
    vexa::DockedWindows docks;
    panel.modelLoaded = true;
    for (int frame = 0; frame < 2; ++frame)
        runFrame(panel, docks, 1280.0f, 110.0f, true);
    EXPECT_FALSE(panel.compareDropTarget().active);
}

// Checks that a click on "Open Model A" records the request for the main loop and nothing else, and
// that pending paths are handed out once (empty when nothing is pending).
TEST_F(HeadlessImgui, OpenButtonRecordsRequest)
{
    vexa::FilesPanel panel;
    vexa::DockedWindows docks;
    panel.setRecentFiles({"/a/scene.ply", "/b/scene.ply"});
    EXPECT_EQ(panel.recentFilePaths().size(), 2u);
    runFrame(panel, docks, 1280.0f, 720.0f, true);
    EXPECT_FALSE(panel.openDialogRequested);

    // the button is the window's first item
    const ImGuiWindow* files = window("Files###Files");
    ASSERT_NE(files, nullptr);
    const ImVec2 at(files->DC.CursorStartPos.x + 6.0f, files->DC.CursorStartPos.y + 6.0f);
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(at.x, at.y);
    runFrame(panel, docks, 1280.0f, 720.0f, true);
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    runFrame(panel, docks, 1280.0f, 720.0f, true);
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    runFrame(panel, docks, 1280.0f, 720.0f, true);
    EXPECT_TRUE(panel.openDialogRequested);
    EXPECT_FALSE(panel.browseCompareRequested);
    EXPECT_FALSE(panel.clearCompareRequested);
    EXPECT_EQ(panel.takeOpenPath(), "");
    EXPECT_EQ(panel.takeComparePath(), "");
    EXPECT_EQ(panel.takeRemoveRecentPath(), "");
}

// Checks that the failed-load notice breaks its lines only at spaces, whatever the length of the file
// name: every word of it, the file name first, is drawn whole on one line (ImGui's own wrap breaks
// after the '.' of "random.spz" when only "random." fits).
TEST_F(HeadlessImgui, FailureNoticeBreaksOnlyAtSpaces)
{
    vexa::FilesPanel panel;
    vexa::DockedWindows docks;
    const std::string reason = "spz read failed: the stream ends after 12 of 40 bytes (header.v2)";
    for (size_t length = 1; length <= 16; ++length)
    {
        const std::string name = std::string("random-scan").substr(0, std::min<size_t>(length, 11)) +
                                 std::string(length > 11 ? length - 11 : 0, 'x') + ".spz";
        SCOPED_TRACE(name);
        panel.setLoadFailure({"/data/scans/" + name, reason});
        runFrame(panel, docks, 1280.0f, 720.0f, true); // bakes the glyphs, so the next frame's stay put
        const std::vector<DrawnLine> lines = drawAndRead(panel, docks);
        ASSERT_FALSE(lines.empty());
        std::istringstream words("Failed to open model: " + name + " " + reason);
        for (std::string word; words >> word;)
            EXPECT_TRUE(anyLineHas(lines, word)) << "\"" << word << "\" is cut over two lines";
    }
}

// Checks the notice of a config.json that could not be read: it names the copy kept aside (a name
// wider than the panel is cut where a line is full, never clipped), and a click on its Close button
// takes it away for good.
TEST_F(HeadlessImgui, ConfigNoticeNamesTheCopyUntilClosed)
{
    vexa::FilesPanel panel;
    vexa::DockedWindows docks;
    const std::string copy = "/home/u/.config/VexaViewer/config.json.unreadable-20261201-101500";
    panel.setConfigKeptAside(copy);
    runFrame(panel, docks, 1280.0f, 720.0f, true);
    std::vector<DrawnLine> lines = drawAndRead(panel, docks);
    std::string drawn;
    for (const DrawnLine& line : lines)
        drawn += line.text;
    EXPECT_NE(drawn.find("config.json.unreadable-20261201-101500"), std::string::npos) << drawn;
    EXPECT_TRUE(anyLineHas(lines, "Settings"));
    const auto close =
        std::find_if(lines.begin(), lines.end(), [](const DrawnLine& line) { return line.text == "Close"; });
    ASSERT_NE(close, lines.end()) << "no Close button";

    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(close->left + 4.0f, close->top + 4.0f);
    runFrame(panel, docks, 1280.0f, 720.0f, true);
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    runFrame(panel, docks, 1280.0f, 720.0f, true);
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    runFrame(panel, docks, 1280.0f, 720.0f, true);
    EXPECT_EQ(panel.configKeptAsidePath(), "");
    lines = drawAndRead(panel, docks);
    EXPECT_TRUE(anyLineHas(lines, "OpenModelA")) << "the panel was not read";
    EXPECT_FALSE(anyLineHas(lines, "unreadable"));
    EXPECT_FALSE(panel.openDialogRequested);
}

} // namespace
