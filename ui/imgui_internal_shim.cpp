/*
 * Keeps the accesses to ImGui's internal context, windows, input queue and tab bars in one place,
 * behind plain functions. Most forward one call or copy a few fields, and they work on the current
 * ImGui context, which must exist. The input functions belong together: queuedInputEvents looks at
 * the queue without changing it, takeInputPortion applies a part of it to ImGui's state, and
 * newFrameHoldingInput then starts a frame without consuming the rest. Pointers handed out, such
 * as tab bars and window storage, still belong to ImGui.
 */
#include "ui/imgui_internal_shim.h"

#include <algorithm>

#include <imgui_internal.h>

// The functions below were written against this ImGui release: on another one, check each against its
// imgui_internal.h (and the tests in tests/ui/imgui_internal_shim_test.cpp), then move the number on.
static_assert(IMGUI_VERSION_NUM == 19222,
              "ImGui changed: check the internals used in this file, then update the version");

namespace vexa::imgui_shim
{
namespace
{

// Turns position and size into two corners: a 300 by 200 window at (100, 50) gives 100, 50, 400,
// 250.
ScreenRect rectOf(const ImGuiWindow& window)
{
    return {window.Pos.x, window.Pos.y, window.Pos.x + window.Size.x, window.Pos.y + window.Size.y};
}

// Event types without a case, and keys that are filtered out, return with the default kind of
// InputEvent.
InputEvent inputEventOf(const ImGuiInputEvent& queued)
{
    InputEvent event;
    switch (queued.Type)
    {
    case ImGuiInputEventType_MousePos:
    {
        const ImVec2 pos(queued.MousePos.PosX, queued.MousePos.PosY);
        // ImGui reports a pointer that left the window as an invalid position; x and y still
        // receive that value, so check the kind before using them.
        event.kind = ImGui::IsMousePosValid(&pos) ? InputKind::Pointer : InputKind::PointerLeft;
        event.x = pos.x;
        event.y = pos.y;
        break;
    }
    case ImGuiInputEventType_MouseWheel:
        event.kind = InputKind::Wheel;
        break;
    case ImGuiInputEventType_MouseButton:
        event.kind = InputKind::Button;
        event.button = queued.MouseButton.Button;
        event.down = queued.MouseButton.Down;
        break;
    case ImGuiInputEventType_Key:
        // the modifier states the backend adds beside a key or button, and gamepad keys, come from no
        // key event of the window system
        if (ImGui::IsNamedKey(queued.Key.Key) && !ImGui::IsGamepadKey(queued.Key.Key))
        {
            event.kind = InputKind::Key;
            event.down = queued.Key.Down;
        }
        break;
    case ImGuiInputEventType_Text:
        event.kind = InputKind::Text;
        break;
    default:
        break;
    }
    return event;
}

} // namespace

// ---- The window being built ----

ImGuiID currentWindowId()
{
    return ImGui::GetCurrentWindow()->ID;
}

void hideCurrentWindowThisFrame()
{
    // Begin works this flag out anew each frame, so the call has to be repeated for every frame
    // that should stay hidden.
    ImGui::GetCurrentWindow()->Hidden = true;
}

WindowExtent currentWindowExtent()
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    WindowExtent extent;
    extent.x = window->Pos.x;
    extent.y = window->Pos.y;
    extent.width = window->Size.x;
    extent.height = window->Size.y;
    extent.workRight = window->WorkRect.Max.x;
    // Grows as items are added, so the result depends on when in the window this is called; a
    // value beyond workRight means that content ran past the work area.
    extent.reachedRight = window->DC.CursorMaxPos.x;
    extent.scrollY = window->Scroll.y;
    // Points into the window itself, so writes through it change the window's stored state.
    extent.storage = &window->StateStorage;
    return extent;
}

std::optional<ImVec2> drawnWindowPos(const char* name)
{
    const ImGuiWindow* window = ImGui::FindWindowByName(name);
    // WasActive describes the previous frame, so this also answers before the window is begun in
    // the current one; a window that first appears now gives nothing.
    if (window == nullptr || !window->WasActive)
        return std::nullopt;
    return window->Pos;
}

void sendWindowToBack(ImGuiID windowId)
{
    if (ImGuiWindow* window = ImGui::FindWindowByID(windowId))
        ImGui::BringWindowToDisplayBack(window);
}

bool inputEventsQueued()
{
    return !ImGui::GetCurrentContext()->InputEventsQueue.empty();
}

// Serves as a mark: if it returns 40 and two events are then queued, they get 40 and 41, and
// queuedInputEvents(40) lists them.
uint32_t nextInputEventId()
{
    return ImGui::GetCurrentContext()->InputEventsNextEventId;
}

std::vector<QueuedInputEvent> queuedInputEvents(uint32_t firstId)
{
    std::vector<QueuedInputEvent> events;
    for (const ImGuiInputEvent& queued : ImGui::GetCurrentContext()->InputEventsQueue)
        if (queued.EventId >= firstId)
            events.push_back({queued.EventId, inputEventOf(queued)});
    return events;
}

// Applies the next portion of the queue and returns the ID of the last event taken. Empty means
// that nothing was taken, which can be told from an empty queue only through inputEventsQueued.
std::optional<uint32_t> takeInputPortion()
{
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImVector<ImGuiInputEvent>& queue = g.InputEventsQueue;
    if (queue.empty())
        return std::nullopt;
    // a button after pointer motion starts the next portion, and so does a wheel step after another
    // (ImGui would add the steps up into one)
    int end = queue.Size;
    bool moved = false;
    bool wheeled = false;
    // `end` equal to the queue size means that no cut was found yet. Move, press, release is cut
    // at 1, so the move goes alone; press, move has no cut here.
    for (int n = 0; n < queue.Size && end == queue.Size; ++n)
    {
        const ImGuiInputEventType type = queue[n].Type;
        if (type == ImGuiInputEventType_MousePos)
            moved = true;
        else if ((type == ImGuiInputEventType_MouseButton && moved) ||
                 (type == ImGuiInputEventType_MouseWheel && wheeled))
            end = n;
        if (type == ImGuiInputEventType_MouseWheel)
            wheeled = true;
    }
    // Events past the cut are taken out so that ImGui cannot see them, and are appended after its
    // leftovers below, which keeps the original order.
    ImVector<ImGuiInputEvent> later;
    for (int n = end; n < queue.Size; ++n)
        later.push_back(queue[n]);
    queue.resize(end);
    // Noted beforehand because ImGui removes the events it takes from the queue.
    std::vector<ImU32> ids;
    ids.reserve(static_cast<size_t>(end));
    for (const ImGuiInputEvent& queued : queue)
        ids.push_back(queued.EventId);

    // ImGui's own trickling, as NewFrame runs it; it leaves what it did not take at the queue's head
    ImGui::UpdateInputEvents(g.IO.ConfigInputTrickleEventQueue);
    // With 5 events offered and 2 left over, 3 were taken and ids[2] is the last of them.
    const size_t taken = ids.size() - static_cast<size_t>(queue.Size);
    for (const ImGuiInputEvent& queued : later)
        queue.push_back(queued);
    if (taken == 0)
        return std::nullopt;
    return ids[taken - 1];
}

void newFrameHoldingInput()
{
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImVector<ImGuiInputEvent> held;
    // NewFrame would process queued events itself; with the queue swapped out it sees only the
    // input already applied, such as by takeInputPortion.
    held.swap(g.InputEventsQueue);
    ImGui::NewFrame();
    for (const ImGuiInputEvent& event : g.InputEventsQueue) // none from NewFrame itself, but keep the order
        held.push_back(event);
    held.swap(g.InputEventsQueue);
}

// ---- Pointer, popups and items ----

bool modalPopupOpen()
{
    return ImGui::GetTopMostPopupModal() != nullptr;
}

int openPopupCount()
{
    return ImGui::GetCurrentContext()->OpenPopupStack.Size;
}

ImGuiID hoveredRootWindowId()
{
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // A child window reports the ID of its root; 0 means that no window is hovered.
    return g.HoveredWindow != nullptr ? g.HoveredWindow->RootWindow->ID : 0;
}

ImGuiID activeId()
{
    return ImGui::GetActiveID();
}

// ImGui drops an active ID that no item claims during a frame; this claims it when the item itself
// is not submitted.
void keepAliveId(ImGuiID id)
{
    ImGui::KeepAliveID(id);
}

void activateInCurrentWindow(ImGuiID id)
{
    ImGui::SetActiveID(id, ImGui::GetCurrentWindow());
}

void clearActiveId()
{
    ImGui::ClearActiveID();
}

void setLastItem(ImGuiID id, const ScreenRect& rect)
{
    ImGui::SetLastItemData(id, ImGuiItemFlags_None, ImGuiItemStatusFlags_None,
                           ImRect(rect.minX, rect.minY, rect.maxX, rect.maxY));
}

// Items submitted by `draw` overwrite the last-item data; restoring it lets later item queries
// still refer to the item before the call.
void keepLastItemAcross(const std::function<void()>& draw)
{
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiLastItemData item = g.LastItemData;
    draw();
    g.LastItemData = item;
}

// True while a slider or drag field with this ID has been turned into a text field for typing a
// value.
bool textInputReplaces(ImGuiID id)
{
    return ImGui::TempInputIsActive(id);
}

int formatValue(char* buffer, size_t size, ImGuiDataType type, const void* value, const char* format)
{
    return ImGui::DataTypeFormatString(buffer, static_cast<int>(size), type, value, format);
}

// Stops at "##", so for "Save##1" the end is right after "Save".
const char* shownTextEnd(const char* text)
{
    return ImGui::FindRenderedTextEnd(text);
}

// Only the byte count is wanted, for example 3 for U+7B80; the decoded character is discarded.
int utf8CharLength(const char* text, const char* end)
{
    unsigned int codePoint = 0;
    return ImTextCharFromUtf8(&codePoint, text, end);
}

// Hashes without the ID stack, unlike ImGui::GetID, so a name gives the same key in every window.
ImGuiID storageKey(const char* name)
{
    return ImHashStr(name);
}

bool comboPopupOpen(const char* comboId)
{
    // Rebuilds the ID that BeginCombo gives its popup, so it must be called with the same ID stack
    // as the combo.
    return ImGui::IsPopupOpen(ImHashStr("##ComboPopup", 0, ImGui::GetID(comboId)), ImGuiPopupFlags_None);
}

// ---- Tab bars ----

ImGuiTabBar* currentTabBar()
{
    return ImGui::GetCurrentTabBar();
}

ImGuiID tabBarSelection(const ImGuiTabBar* bar)
{
    // A queued selection wins over the current one, which ImGui replaces only when it next lays
    // out the bar.
    return bar->NextSelectedTabId != 0 ? bar->NextSelectedTabId : bar->SelectedTabId;
}

void tabBarTabIds(const ImGuiTabBar* bar, std::vector<ImGuiID>& ids)
{
    ids.clear();
    ids.reserve(bar->Tabs.Size);
    for (const ImGuiTabItem& tab : bar->Tabs)
        ids.push_back(tab.ID);
}

void sortTabBarTabs(ImGuiTabBar* bar, std::span<const ImGuiID> order)
{
    // A tab missing from `order` ranks behind all listed ones, and the stable sort keeps such tabs
    // in their present sequence: order 7, 3 turns tabs 3, 9, 7 into 7, 3, 9.
    const auto rank = [&](const ImGuiTabItem& tab)
    { return static_cast<size_t>(std::find(order.begin(), order.end(), tab.ID) - order.begin()); };
    std::stable_sort(bar->Tabs.begin(), bar->Tabs.end(),
                     [&](const ImGuiTabItem& a, const ImGuiTabItem& b) { return rank(a) < rank(b); });
}

TabBarRange tabBarScrollingRange(const ImGuiTabBar* bar)
{
    return {bar->ScrollingRectMinX, bar->ScrollingRectMaxX};
}

void pressTabOnArrival(ImGuiTabBar* bar, ImGuiID tabId, const ScreenRect& rect)
{
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // Goes on only if the pointer reached the tab this very frame, the left button went down in
    // the same frame and no other item is active.
    if (tabId == 0 || g.HoveredId != tabId || g.HoveredIdPreviousFrame == tabId || g.ActiveId != 0 ||
        !ImGui::IsMouseClicked(ImGuiMouseButton_Left))
        return;
    bool hovered = false;
    bool held = false;
    const ImRect box(rect.minX, rect.minY, rect.maxX, rect.maxY);
    if (!ImGui::ButtonBehavior(box, tabId, &hovered, &held, ImGuiButtonFlags_PressedOnClick))
        return;
    // The tab may no longer exist, hence the lookup. Queuing sets the pending selection, so
    // tabBarSelection reports this tab at once.
    if (ImGuiTabItem* tab = ImGui::TabBarFindTabByID(bar, tabId))
        ImGui::TabBarQueueFocus(bar, tab);
}

// ---- What the item probe reports ----

std::optional<ScreenRect> shownModalRect()
{
    if (const ImGuiWindow* modal = ImGui::GetTopMostAndVisiblePopupModal())
        return rectOf(*modal);
    return std::nullopt;
}

bool modalBackdropFaded()
{
    // The ratio climbs to 1 while the backdrop fades in, so this turns true only when the fade has
    // finished.
    return ImGui::GetCurrentContext()->DimBgRatio >= 1.0f;
}

std::optional<ScreenRect> frontPopupRect()
{
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.OpenPopupStack.empty())
        return std::nullopt;
    const ImGuiWindow* popup = g.OpenPopupStack.back().Window;
    // An opened popup has no window until it is first begun, and may stay hidden while ImGui
    // measures its size.
    if (popup == nullptr || !popup->Active || popup->Hidden)
        return std::nullopt;
    return rectOf(*popup);
}

std::optional<ImVec2> navCursorWindowPos()
{
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (!g.NavCursorVisible || g.NavId == 0)
        return std::nullopt;
    return g.NavWindow != nullptr ? g.NavWindow->Pos : ImVec2(0.0f, 0.0f);
}

} // namespace vexa::imgui_shim
