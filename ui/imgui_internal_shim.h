#pragma once

// Every use of ImGui's internal API (imgui_internal.h), behind small functions named for what they do
// for us. The internals change between ImGui releases without notice, so they are kept to this one
// file, whose build stops at a new ImGui version until each function here has been checked against it.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <imgui.h>

#include "ui/input_event.h"
#include "ui/viewport_geometry.h"

struct ImGuiTabBar; // opaque here: only the functions below look inside

namespace vexa::imgui_shim
{

// ---- The window being built ----

ImGuiID currentWindowId();
// Lays the current window out this frame without showing it.
void hideCurrentWindowThisFrame();
// Where the current window is and how far its widgets went.
struct WindowExtent
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float workRight = 0.0f;    // the right edge of its work rectangle
    float reachedRight = 0.0f; // the right edge of its farthest widget
    float scrollY = 0.0f;
    ImGuiStorage* storage = nullptr; // its own state storage
};
WindowExtent currentWindowExtent();
// Where the window named `name` is, when it was drawn in the frame before.
std::optional<ImVec2> drawnWindowPos(const char* name);
// Puts window `windowId` behind every other window; nothing for an unknown id.
void sendWindowToBack(ImGuiID windowId);
// True when input events wait for the next pass of the frame.
bool inputEventsQueued();
// The id the next input event put into ImGui's queue gets.
uint32_t nextInputEventId();
// The queued input events whose id is `firstId` or later, in queue order.
std::vector<QueuedInputEvent> queuedInputEvents(uint32_t firstId);
// Applies the next portion of the queued input events to the IO record as ImGui::NewFrame would (a
// press and its release never in one portion), except that a mouse button event after pointer motion
// waits for the next portion, as it would at a high frame rate: the items under the pointer's new
// place are known before the press reaches them. A wheel step after another waits too, so that
// each step reaches its items on its own rather than added into one. Returns the id of the last event taken; nothing
// when the queue was empty. ImGui::NewFrame must follow before another portion is taken, through
// newFrameHoldingInput() so that it takes no more.
std::optional<uint32_t> takeInputPortion();
// ImGui::NewFrame with the queued input events kept back for the NewFrame after it.
void newFrameHoldingInput();

// ---- Pointer, popups and items ----

bool modalPopupOpen();
// The popups open, at every level.
int openPopupCount();
// The root window under the pointer, or 0.
ImGuiID hoveredRootWindowId();
// The item the pointer or keyboard holds, or 0.
ImGuiID activeId();
// Keeps `id` alive this frame when it is active but no widget of it was submitted.
void keepAliveId(ImGuiID id);
// Makes `id` the active item, owned by the current window.
void activateInCurrentWindow(ImGuiID id);
// Releases the active item (a drag ends, a text field lets go).
void clearActiveId();
// Makes (id, rect) ImGui's last item, so that IsItemHovered() and the item probe see it.
void setLastItem(ImGuiID id, const ScreenRect& rect);
// Calls `draw` and then gives the last item back as it was before the call.
void keepLastItemAcross(const std::function<void()>& draw);
// True when a Ctrl+click turned the widget `id` into a text field.
bool textInputReplaces(ImGuiID id);
// Formats `value` of `type` with `format` as ImGui's sliders do; returns the length written.
int formatValue(char* buffer, size_t size, ImGuiDataType type, const void* value, const char* format);
// The end of the part of `text` that is shown (before any "##").
const char* shownTextEnd(const char* text);
// The length in bytes of the UTF-8 character at `text`, which lies before `end`.
int utf8CharLength(const char* text, const char* end);
// The key of `name` in an ImGuiStorage, as ImGui hashes its own.
ImGuiID storageKey(const char* name);
// True when the popup of combo `comboId` (in the current id scope) is open.
bool comboPopupOpen(const char* comboId);

// ---- Tab bars ----

// The tab bar between BeginTabBar() and EndTabBar().
ImGuiTabBar* currentTabBar();
// The tab the bar will show: its choice of this frame, else the one it shows.
ImGuiID tabBarSelection(const ImGuiTabBar* bar);
// The ids of the bar's tabs, in its order.
void tabBarTabIds(const ImGuiTabBar* bar, std::vector<ImGuiID>& ids);
// Puts the bar's tabs in the order of `order`; tabs not listed keep their relative order after the others.
void sortTabBarTabs(ImGuiTabBar* bar, std::span<const ImGuiID> order);
// The horizontal range in which the bar's scrolling shows its tabs.
struct TabBarRange
{
    float minX = 0.0f;
    float maxX = 0.0f;
};
TabBarRange tabBarScrollingRange(const ImGuiTabBar* bar);
// ImGui's tabs let later items overlap them (a tab's close button), so a tab takes the pointer only
// from the second frame the pointer is over it: a press that arrives in the same frame as the pointer
// (a slow frame, a touch screen) is lost, though the tab has noted itself as the hovered item. Nothing
// overlaps the tabs of our bars, so such a press is given to tab `tabId` (at `rect`) here, as its own
// button behaviour would have taken it: the tab becomes the active item (a drag of it reorders or
// docks) and the bar selects it.
void pressTabOnArrival(ImGuiTabBar* bar, ImGuiID tabId, const ScreenRect& rect);

// ---- What the item probe reports ----

// The front modal popup that is shown, or nothing.
std::optional<ScreenRect> shownModalRect();
// True when the backdrop behind a modal popup has faded in fully.
bool modalBackdropFaded();
// The popup in front (a menu, a combo's or a tab bar's list), modal or not, while it is shown.
std::optional<ScreenRect> frontPopupRect();
// Where the window with the keyboard navigation's focus ring is (0, 0 without one), while the ring is drawn.
std::optional<ImVec2> navCursorWindowPos();

} // namespace vexa::imgui_shim
