#pragma once

// Where named widgets were drawn in the last frame, written to a text file for the end-to-end tests
// that drive the interface with real input (the program makes one only when VEXA_ITEM_PROBE_FILE
// names the file). A panel notes an item right after drawing it; the file changes only when the
// frame's list differs from the last one written.
//
// The probe is installed in the ImGui context it watches, so a panel or widget reaches it there
// (probeLastItem, probeRect, currentItemProbe) instead of being handed it.

#include <filesystem>
#include <string>
#include <string_view>

namespace vexa
{

class ItemProbe
{
public:
    explicit ItemProbe(std::filesystem::path file) : file(std::move(file)) {}

    // Forgets the items of the previous frame.
    void beginFrame() { frameText.clear(); }

    // Notes the rectangle of the item ImGui drew last under `name` (no blanks in it); an item without
    // area is left out.
    void noteLastItem(std::string_view name);

    // Notes a rectangle in window coordinates (pixels from the window's top-left corner).
    void noteRect(std::string_view name, float minX, float minY, float maxX, float maxY);

    // Writes the frame's list, one line "name minX minY maxX maxY" per item in drawing order,
    // replacing the file all at once, when it differs from the list written last.
    void endFrame();

    const std::string& text() const { return frameText; }

private:
    std::filesystem::path file;
    std::string frameText;
    std::string writtenText;
    bool written = false;
};

// Makes `probe` the current ImGui context's probe (null: none). It is kept in the context's user-data
// slot (ImGuiIO::UserData), which nothing else uses; the caller keeps the probe alive while the
// context holds it. Needs a current context.
void installItemProbe(ItemProbe* probe);

// The current ImGui context's probe; null without a current context or without a probe in it.
ItemProbe* currentItemProbe();

// Notes the item ImGui drew last under `name` in the current context's probe (ItemProbe::noteLastItem);
// nothing without a probe.
void probeLastItem(std::string_view name);

// Notes a rectangle in the current context's probe (ItemProbe::noteRect); nothing without a probe.
void probeRect(std::string_view name, float minX, float minY, float maxX, float maxY);

} // namespace vexa
