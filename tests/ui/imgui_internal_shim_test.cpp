#include <cfloat>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "tests/support/headless_imgui.h"
#include "ui/imgui_internal_shim.h"

namespace
{

namespace shim = vexa::imgui_shim;

void expectRect(const vexa::ScreenRect& rect, float minX, float minY, float maxX, float maxY)
{
    EXPECT_EQ(rect.minX, minX);
    EXPECT_EQ(rect.minY, minY);
    EXPECT_EQ(rect.maxX, maxX);
    EXPECT_EQ(rect.maxY, maxY);
}

// Each function of the shim checked on a context without a window, through what ImGui's public API
// then shows, so that a new ImGui release that changes an internal fails here.
class ImguiShim : public vexa::test::HeadlessImgui
{
protected:
    void frame(const std::function<void()>& body = [] {})
    {
        ImGui::NewFrame();
        body();
        ImGui::EndFrame();
    }
    // A window `name` at (x, y) of the given size, with `body` inside.
    static void
    window(const char* name, float x, float y, float width, float height, const std::function<void()>& body = [] {})
    {
        ImGui::SetNextWindowPos(ImVec2(x, y));
        ImGui::SetNextWindowSize(ImVec2(width, height));
        ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoSavedSettings);
        body();
        ImGui::End();
    }
    static void pointer(float x, float y) { ImGui::GetIO().AddMousePosEvent(x, y); }
    static void button(bool down) { ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, down); }
    static void wheel(float steps) { ImGui::GetIO().AddMouseWheelEvent(0.0f, steps); }
};

// Checks that the id of the window being built is the one the pointer finds over it, and that a
// window hidden for the frame is not found there.
TEST_F(ImguiShim, WindowIdsAndHiding)
{
    ImGuiID a = 0;
    ImGuiID b = 0;
    const auto both = [&](bool hideB)
    {
        window("A", 0, 0, 200, 200, [&] { a = shim::currentWindowId(); });
        window("B", 300, 0, 200, 200,
               [&]
               {
                   b = shim::currentWindowId();
                   if (hideB)
                       shim::hideCurrentWindowThisFrame();
               });
    };
    pointer(100, 100);
    frame([&] { both(false); });
    frame([&] { both(false); });
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(shim::hoveredRootWindowId(), a);
    pointer(400, 100);
    frame([&] { both(false); });
    EXPECT_EQ(shim::hoveredRootWindowId(), b);
    frame([&] { both(true); });
    frame([&] { both(true); });
    EXPECT_EQ(shim::hoveredRootWindowId(), 0u) << "a hidden window takes no pointer";
}

// Checks the current window's place, work edge, farthest widget, scroll and storage.
TEST_F(ImguiShim, WindowExtent)
{
    shim::WindowExtent extent;
    float workRight = 0.0f;
    float reached = 0.0f;
    const auto body = [&]
    {
        workRight = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
        ImGui::Button("wide", ImVec2(400.0f, 20.0f));
        reached = ImGui::GetItemRectMax().x;
        for (int line = 0; line < 40; ++line)
            ImGui::Text("line %d", line);
        ImGui::SetScrollY(30.0f);
        extent = shim::currentWindowExtent();
        EXPECT_EQ(extent.storage, ImGui::GetStateStorage());
    };
    frame([&] { window("W", 50, 60, 200, 150, body); });
    frame([&] { window("W", 50, 60, 200, 150, body); });
    EXPECT_EQ(extent.x, 50.0f);
    EXPECT_EQ(extent.y, 60.0f);
    EXPECT_EQ(extent.width, 200.0f);
    EXPECT_EQ(extent.height, 150.0f);
    EXPECT_FLOAT_EQ(extent.workRight, workRight);
    EXPECT_FLOAT_EQ(extent.reachedRight, reached);
    EXPECT_GT(extent.reachedRight, extent.workRight);
    EXPECT_EQ(extent.scrollY, 30.0f);
}

// Checks that a window's place is told in the frame after it was drawn, and no longer after a frame
// without it.
TEST_F(ImguiShim, DrawnWindowPos)
{
    EXPECT_FALSE(shim::drawnWindowPos("P"));
    frame([&] { window("P", 30, 40, 100, 100); });
    std::optional<ImVec2> seen;
    frame([&] { seen = shim::drawnWindowPos("P"); });
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->x, 30.0f);
    EXPECT_EQ(seen->y, 40.0f);
    frame([&] { seen = shim::drawnWindowPos("P"); });
    EXPECT_FALSE(seen);
    EXPECT_FALSE(shim::drawnWindowPos("Unknown"));
}

// Checks that a window sent to the back no longer takes the pointer where another covers it, and that
// an unknown id changes nothing.
TEST_F(ImguiShim, SendWindowToBack)
{
    ImGuiID front = 0;
    ImGuiID back = 0;
    const auto both = [&](bool sendBack)
    {
        window("Back", 0, 0, 300, 300, [&] { back = shim::currentWindowId(); });
        window("Front", 100, 100, 300, 300, [&] { front = shim::currentWindowId(); });
        if (sendBack)
            shim::sendWindowToBack(front);
        shim::sendWindowToBack(12345u);
    };
    pointer(200, 200);
    frame([&] { both(false); });
    frame([&] { both(false); });
    EXPECT_EQ(shim::hoveredRootWindowId(), front);
    frame([&] { both(true); });
    frame([&] { both(false); });
    EXPECT_EQ(shim::hoveredRootWindowId(), back);
}

// Checks that a press and a release of one frame leave the release for the next pass, and a single
// move leaves nothing.
TEST_F(ImguiShim, InputEventsQueued)
{
    frame();
    pointer(10, 10);
    bool queued = true;
    frame([&] { queued = shim::inputEventsQueued(); });
    EXPECT_FALSE(queued);
    button(true);
    button(false);
    frame([&] { queued = shim::inputEventsQueued(); });
    EXPECT_TRUE(queued);
}

// Checks that a NewFrame holding the input leaves the queued events, in order, for the next NewFrame.
TEST_F(ImguiShim, NewFrameHoldingInput)
{
    frame();
    pointer(10, 10);
    frame();
    pointer(30, 40);
    button(true);
    shim::newFrameHoldingInput();
    const ImGuiIO& io = ImGui::GetIO();
    EXPECT_EQ(io.MousePos.x, 10.0f);
    EXPECT_FALSE(io.MouseDown[0]);
    EXPECT_TRUE(shim::inputEventsQueued());
    ImGui::EndFrame();
    frame();
    EXPECT_EQ(io.MousePos.x, 30.0f);
    EXPECT_EQ(io.MousePos.y, 40.0f);
    EXPECT_TRUE(io.MouseDown[0]);
    EXPECT_FALSE(shim::inputEventsQueued());
}

// Checks the events the queue reports from an id on: their kinds, buttons, key states and places, a
// pointer that left the window apart from one that moved, and modifier states as carrying no time.
TEST_F(ImguiShim, QueuedInputEvents)
{
    frame();
    ImGuiIO& io = ImGui::GetIO();
    pointer(5, 6);
    const uint32_t from = shim::nextInputEventId();
    pointer(7, 8);
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Right, true);
    io.AddMouseWheelEvent(0.0f, 1.0f);
    io.AddKeyEvent(ImGuiMod_Ctrl, true);
    io.AddKeyEvent(ImGuiKey_A, true);
    io.AddInputCharacter('a');
    io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
    const std::vector<vexa::QueuedInputEvent> events = shim::queuedInputEvents(from);
    ASSERT_EQ(events.size(), 7u);
    const vexa::InputKind kinds[] = {vexa::InputKind::Pointer,    vexa::InputKind::Button, vexa::InputKind::Wheel,
                                     vexa::InputKind::Other,      vexa::InputKind::Key,    vexa::InputKind::Text,
                                     vexa::InputKind::PointerLeft};
    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ(events[i].event.kind, kinds[i]) << "event " << i;
        EXPECT_EQ(events[i].id, from + static_cast<uint32_t>(i)) << "event " << i;
    }
    EXPECT_EQ(events[0].event.x, 7.0f);
    EXPECT_EQ(events[0].event.y, 8.0f);
    EXPECT_EQ(events[1].event.button, ImGuiMouseButton_Right);
    EXPECT_TRUE(events[1].event.down);
    EXPECT_TRUE(events[4].event.down);
    EXPECT_EQ(shim::nextInputEventId(), from + 7u);
}

// Checks the portions the queue is taken in: a press after pointer motion waits for the next portion
// (the pointer's move is applied first, as at a high frame rate), a press and its release never share
// one, motion after a release waits too, and each wheel step is a portion of its own; each call
// reports the last event it took, and the NewFrame after it takes nothing more.
TEST_F(ImguiShim, TakeInputPortion)
{
    frame();
    const ImGuiIO& io = ImGui::GetIO();
    const uint32_t first = shim::nextInputEventId();
    pointer(10, 10);
    pointer(20, 10); // ids first, first + 1
    button(true);    // first + 2
    pointer(30, 10); // first + 3
    button(false);   // first + 4
    pointer(40, 10); // first + 5
    wheel(1.0f);     // first + 6
    wheel(1.0f);     // first + 7
    struct Portion
    {
        uint32_t last;
        float x;
        bool down;
        float wheel;
    };
    const Portion portions[] = {
        {first + 1, 20.0f, false, 0.0f}, {first + 2, 20.0f, true, 0.0f},  {first + 3, 30.0f, true, 0.0f},
        {first + 4, 30.0f, false, 0.0f}, {first + 5, 40.0f, false, 0.0f}, {first + 6, 40.0f, false, 1.0f},
        {first + 7, 40.0f, false, 1.0f},
    };
    for (const Portion& portion : portions)
    {
        const std::optional<uint32_t> taken = shim::takeInputPortion();
        shim::newFrameHoldingInput();
        ASSERT_TRUE(taken.has_value());
        EXPECT_EQ(*taken, portion.last);
        EXPECT_EQ(io.MousePos.x, portion.x) << "after event " << portion.last - first;
        EXPECT_EQ(io.MouseDown[0], portion.down) << "after event " << portion.last - first;
        EXPECT_EQ(io.MouseWheel, portion.wheel) << "after event " << portion.last - first;
        ImGui::EndFrame();
    }
    EXPECT_FALSE(shim::takeInputPortion().has_value()) << "an empty queue";
    EXPECT_FALSE(shim::inputEventsQueued());
}

// Checks that ImGui's clock, stepped per pass, decides a double-click: two clicks whose presses are
// 0.4 s apart are two clicks, 0.1 s apart a double-click.
TEST_F(ImguiShim, DoubleClickFollowsThePassesClock)
{
    for (const float apart : {0.4f, 0.1f})
    {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f; // far from any click before
        frame();
        bool doubled = false;
        for (int click = 0; click < 2; ++click)
            for (const bool down : {true, false})
            {
                button(down);
                shim::takeInputPortion();
                io.DeltaTime = down && click == 1 ? apart - 0.05f : 0.05f; // press to release: 0.05 s
                shim::newFrameHoldingInput();
                doubled = doubled || ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
                ImGui::EndFrame();
            }
        EXPECT_EQ(doubled, apart < io.MouseDoubleClickTime) << "presses " << apart << " s apart";
    }
}

// Checks that the popups open are counted at every level, and that a popup closed by one of its
// widgets leaves the count at once.
TEST_F(ImguiShim, OpenPopupCount)
{
    bool closeInner = false;
    int counted = -1;
    const auto popups = [&]
    {
        window("W", 0, 0, 400, 400,
               [&]
               {
                   if (!ImGui::IsPopupOpen("Outer"))
                       ImGui::OpenPopup("Outer");
                   if (ImGui::BeginPopup("Outer"))
                   {
                       if (!closeInner && !ImGui::IsPopupOpen("Inner"))
                           ImGui::OpenPopup("Inner");
                       if (ImGui::BeginPopup("Inner"))
                       {
                           if (closeInner)
                               ImGui::CloseCurrentPopup();
                           counted = shim::openPopupCount();
                           ImGui::EndPopup();
                       }
                       ImGui::EndPopup();
                   }
               });
    };
    frame([&] { counted = shim::openPopupCount(); });
    EXPECT_EQ(counted, 0);
    frame(popups);
    frame(popups);
    EXPECT_EQ(shim::openPopupCount(), 2);
    closeInner = true;
    frame(popups);
    EXPECT_EQ(counted, 1) << "the closed popup was still counted";
    EXPECT_EQ(shim::openPopupCount(), 1);
}

// Checks that an open modal popup is told, with its rectangle while shown, that its backdrop fades in
// over frames, and that nothing is told once it closes.
TEST_F(ImguiShim, ModalPopup)
{
    bool open = false;
    bool close = false;
    const auto modal = [&]
    {
        if (!ImGui::IsPopupOpen("Modal") && open)
            ImGui::OpenPopup("Modal");
        ImGui::SetNextWindowPos(ImVec2(100, 80));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        if (ImGui::BeginPopupModal("Modal", nullptr, ImGuiWindowFlags_NoSavedSettings))
        {
            if (close)
                ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
    };
    frame(modal);
    EXPECT_FALSE(shim::modalPopupOpen());
    EXPECT_FALSE(shim::shownModalRect());
    open = true;
    frame(modal);
    frame(modal);
    EXPECT_TRUE(shim::modalPopupOpen());
    const std::optional<vexa::ScreenRect> rect = shim::shownModalRect();
    ASSERT_TRUE(rect);
    expectRect(*rect, 100.0f, 80.0f, 400.0f, 280.0f);
    EXPECT_FALSE(shim::modalBackdropFaded()) << "the backdrop takes a few frames";
    for (int i = 0; i < 30; ++i)
        frame(modal);
    EXPECT_TRUE(shim::modalBackdropFaded());
    open = false;
    close = true;
    frame(modal);
    frame(modal);
    EXPECT_FALSE(shim::modalPopupOpen());
    EXPECT_FALSE(shim::shownModalRect());
}

// Checks that the front popup is told with its rectangle while it is shown, and nothing once closed.
TEST_F(ImguiShim, FrontPopup)
{
    bool open = true;
    const auto popup = [&]
    {
        window("W", 0, 0, 400, 400,
               [&]
               {
                   if (open && !ImGui::IsPopupOpen("Menu"))
                       ImGui::OpenPopup("Menu");
                   ImGui::SetNextWindowPos(ImVec2(20, 30));
                   ImGui::SetNextWindowSize(ImVec2(150, 100));
                   if (ImGui::BeginPopup("Menu"))
                   {
                       if (!open)
                           ImGui::CloseCurrentPopup();
                       ImGui::EndPopup();
                   }
               });
    };
    frame(popup);
    frame(popup);
    const std::optional<vexa::ScreenRect> rect = shim::frontPopupRect();
    ASSERT_TRUE(rect);
    expectRect(*rect, 20.0f, 30.0f, 170.0f, 130.0f);
    EXPECT_FALSE(shim::modalPopupOpen());
    open = false;
    frame(popup);
    frame(popup);
    EXPECT_FALSE(shim::frontPopupRect());
}

// Checks that the focus ring is told, at its window, once the keyboard moves it, and not before.
TEST_F(ImguiShim, NavCursorWindowPos)
{
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    const auto body = [&]
    {
        ImGui::SetNextWindowFocus();
        window("W", 40, 50, 200, 200,
               [&]
               {
                   ImGui::Button("one");
                   ImGui::Button("two");
               });
    };
    frame(body);
    frame(body);
    EXPECT_FALSE(shim::navCursorWindowPos());
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Tab, true);
    frame(body);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Tab, false);
    frame(body);
    frame(body);
    const std::optional<ImVec2> ring = shim::navCursorWindowPos();
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->x, 40.0f);
    EXPECT_EQ(ring->y, 50.0f);
}

// Checks that an item made active stays so while kept alive, is released when no longer kept alive or
// when cleared.
TEST_F(ImguiShim, ActiveItem)
{
    const ImGuiID id = 777u;
    const auto step = [&](bool activate, bool keepAlive, bool clear)
    {
        frame(
            [&]
            {
                window("W", 0, 0, 200, 200,
                       [&]
                       {
                           if (activate)
                               shim::activateInCurrentWindow(id);
                           if (keepAlive)
                               shim::keepAliveId(id);
                           if (clear)
                               shim::clearActiveId();
                       });
            });
    };
    EXPECT_EQ(shim::activeId(), 0u);
    step(true, true, false);
    EXPECT_EQ(shim::activeId(), id);
    EXPECT_TRUE(ImGui::IsAnyItemActive());
    for (int i = 0; i < 3; ++i)
        step(false, true, false);
    EXPECT_EQ(shim::activeId(), id) << "kept alive";
    step(false, false, false);
    step(false, false, false);
    EXPECT_EQ(shim::activeId(), 0u) << "not kept alive";
    step(true, true, false);
    step(false, true, true);
    EXPECT_EQ(shim::activeId(), 0u) << "cleared";
}

// Checks that the last item can be set, and kept across widgets drawn after it.
TEST_F(ImguiShim, LastItem)
{
    frame(
        [&]
        {
            window("W", 0, 0, 300, 300,
                   [&]
                   {
                       shim::setLastItem(4242u, {10.0f, 20.0f, 60.0f, 45.0f});
                       EXPECT_EQ(ImGui::GetItemID(), 4242u);
                       EXPECT_EQ(ImGui::GetItemRectMin().x, 10.0f);
                       EXPECT_EQ(ImGui::GetItemRectMin().y, 20.0f);
                       EXPECT_EQ(ImGui::GetItemRectMax().x, 60.0f);
                       EXPECT_EQ(ImGui::GetItemRectMax().y, 45.0f);

                       ImGui::Button("first");
                       const ImGuiID first = ImGui::GetItemID();
                       const ImVec2 firstMax = ImGui::GetItemRectMax();
                       ImGuiID inside = 0;
                       shim::keepLastItemAcross(
                           [&]
                           {
                               ImGui::SameLine();
                               ImGui::Button("second");
                               inside = ImGui::GetItemID();
                           });
                       EXPECT_NE(inside, first);
                       EXPECT_EQ(ImGui::GetItemID(), first);
                       EXPECT_EQ(ImGui::GetItemRectMax().x, firstMax.x);
                   });
        });
}

// Checks that a Ctrl+click turns a slider into a text field, as told for the slider only.
TEST_F(ImguiShim, TextInputReplacesSlider)
{
    float value = 0.5f;
    ImGuiID slider = 0;
    ImVec2 centre;
    const auto body = [&]
    {
        window("W", 0, 0, 300, 300,
               [&]
               {
                   ImGui::SliderFloat("##s", &value, 0.0f, 1.0f);
                   slider = ImGui::GetItemID();
                   centre = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) * 0.5f,
                                   (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) * 0.5f);
               });
    };
    frame(body);
    EXPECT_FALSE(shim::textInputReplaces(slider));
    pointer(centre.x, centre.y);
    frame(body);
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, true);
    frame(body);
    button(true);
    frame(body);
    button(false);
    frame(body);
    frame(body);
    EXPECT_TRUE(shim::textInputReplaces(slider));
    EXPECT_FALSE(shim::textInputReplaces(slider + 1));
}

// Checks values formatted as the sliders show them, and the shown end of labels.
TEST_F(ImguiShim, FormatsAndLabels)
{
    struct Case
    {
        ImGuiDataType type;
        float f;
        int i;
        const char* format;
        const char* expected;
    };
    const Case cases[] = {
        {ImGuiDataType_Float, 0.5f, 0, "%.2f", "0.50"},
        {ImGuiDataType_Float, 12.25f, 0, "%.1f px", "12.2 px"},
        {ImGuiDataType_S32, 0.0f, 42, "%d", "42"},
        {ImGuiDataType_S32, 0.0f, -7, "%d splats", "-7 splats"},
    };
    for (const Case& c : cases)
    {
        char text[64] = {};
        const void* value = c.type == ImGuiDataType_Float ? static_cast<const void*>(&c.f) : &c.i;
        const int length = shim::formatValue(text, sizeof(text), c.type, value, c.format);
        EXPECT_STREQ(text, c.expected) << c.format;
        EXPECT_EQ(length, static_cast<int>(std::strlen(c.expected))) << c.format;
    }

    const char* hidden = "Label##id";
    EXPECT_EQ(shim::shownTextEnd(hidden), hidden + 5);
    const char* plain = "Plain";
    EXPECT_EQ(shim::shownTextEnd(plain), plain + 5);
    const char* onlyId = "##id";
    EXPECT_EQ(shim::shownTextEnd(onlyId), onlyId);

    const char* utf8 = "a\xc3\xa9\xe2\x82\xac"; // a, e acute, euro sign
    const char* end = utf8 + std::strlen(utf8);
    EXPECT_EQ(shim::utf8CharLength(utf8, end), 1);
    EXPECT_EQ(shim::utf8CharLength(utf8 + 1, end), 2);
    EXPECT_EQ(shim::utf8CharLength(utf8 + 3, end), 3);
}

// Checks that a storage key depends on its name alone, not on the window or id scope it is made in.
TEST_F(ImguiShim, StorageKey)
{
    const ImGuiID outside = shim::storageKey("vexa.key");
    EXPECT_NE(outside, shim::storageKey("vexa.other"));
    ImGuiID inside = 0;
    frame(
        [&]
        {
            window("W", 0, 0, 100, 100,
                   [&]
                   {
                       ImGui::PushID("scope");
                       inside = shim::storageKey("vexa.key");
                       EXPECT_NE(ImGui::GetID("vexa.key"), inside) << "ids are scoped, keys are not";
                       ImGui::PopID();
                   });
        });
    EXPECT_EQ(inside, outside);
}

// Checks that a combo's open popup is told by the combo's id, in the scope it was made in.
TEST_F(ImguiShim, ComboPopupOpen)
{
    bool open = false;
    bool other = true;
    ImVec2 centre;
    const auto body = [&]
    {
        window("W", 0, 0, 300, 300,
               [&]
               {
                   ImGui::PushID("scope");
                   if (ImGui::BeginCombo("##v", "value"))
                       ImGui::EndCombo();
                   centre = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) * 0.5f,
                                   (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) * 0.5f);
                   open = shim::comboPopupOpen("##v");
                   other = shim::comboPopupOpen("##w");
                   ImGui::PopID();
               });
    };
    frame(body);
    EXPECT_FALSE(open);
    pointer(centre.x, centre.y);
    frame(body);
    button(true);
    frame(body);
    button(false);
    frame(body);
    frame(body);
    EXPECT_TRUE(open);
    EXPECT_FALSE(other);
}

// A tab bar "##bar" of tabs named `names`, in a window `width` pixels wide.
class ImguiShimTabs : public ImguiShim
{
protected:
    std::vector<std::string> names = {"Alpha", "Beta", "Gamma", "Delta"};
    std::vector<ImGuiID> ids;
    std::vector<ImVec2> centres;
    std::vector<float> rights;
    float width = 600.0f;
    std::function<void(ImGuiTabBar*, size_t, ImGuiID)> afterTab = [](ImGuiTabBar*, size_t, ImGuiID) {};
    std::function<void(ImGuiTabBar*)> inBar = [](ImGuiTabBar*) {};
    const char* selectName = nullptr;

    void barFrame()
    {
        frame(
            [&]
            {
                window("W", 0, 0, width, 200,
                       [&]
                       {
                           if (!ImGui::BeginTabBar("##bar", ImGuiTabBarFlags_FittingPolicyScroll))
                               return;
                           ImGuiTabBar* bar = shim::currentTabBar();
                           ids.clear();
                           centres.clear();
                           rights.clear();
                           for (size_t i = 0; i < names.size(); ++i)
                           {
                               const bool select = selectName != nullptr && names[i] == selectName;
                               const bool open = ImGui::BeginTabItem(names[i].c_str(), nullptr,
                                                                     select ? ImGuiTabItemFlags_SetSelected : 0);
                               ids.push_back(ImGui::GetItemID());
                               const ImVec2 min = ImGui::GetItemRectMin();
                               const ImVec2 max = ImGui::GetItemRectMax();
                               centres.push_back(ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f));
                               rights.push_back(max.x);
                               afterTab(bar, i, ImGui::GetItemID());
                               if (open)
                                   ImGui::EndTabItem();
                           }
                           inBar(bar);
                           ImGui::EndTabBar();
                       });
            });
    }
};

// Checks the bar's tab ids in order, its selection (the one asked for this frame, then the one shown)
// and a new order put on it.
TEST_F(ImguiShimTabs, IdsSelectionAndOrder)
{
    barFrame();
    barFrame();
    std::vector<ImGuiID> inBarIds;
    ImGuiID selection = 0;
    inBar = [&](ImGuiTabBar* bar)
    {
        shim::tabBarTabIds(bar, inBarIds);
        selection = shim::tabBarSelection(bar);
    };
    barFrame();
    EXPECT_EQ(inBarIds, ids);
    EXPECT_EQ(selection, ids[0]);

    selectName = "Gamma";
    barFrame();
    EXPECT_EQ(selection, ids[2]) << "asked for this frame";
    selectName = nullptr;
    barFrame();
    EXPECT_EQ(selection, ids[2]) << "shown";

    const std::vector<ImGuiID> before = ids;
    std::vector<ImGuiID> sorted;
    inBar = [&](ImGuiTabBar* bar)
    {
        const ImGuiID order[] = {before[3], before[1], 999u};
        shim::sortTabBarTabs(bar, order);
        shim::tabBarTabIds(bar, sorted);
    };
    barFrame();
    EXPECT_EQ(sorted, (std::vector<ImGuiID>{before[3], before[1], before[0], before[2]}));
}

// Checks that the bar's scrolling range lies within the window and that tabs past its end are outside it.
TEST_F(ImguiShimTabs, ScrollingRange)
{
    names = {"First tab", "Second tab", "Third tab", "Fourth tab", "Fifth tab", "Sixth tab"};
    width = 250.0f;
    shim::TabBarRange range;
    inBar = [&](ImGuiTabBar* bar) { range = shim::tabBarScrollingRange(bar); };
    barFrame();
    barFrame();
    barFrame();
    EXPECT_GE(range.minX, 0.0f);
    EXPECT_LE(range.maxX, width);
    EXPECT_LT(range.minX, range.maxX);
    EXPECT_GT(rights.back(), range.maxX) << "the last tab is scrolled out of view";
}

// Checks that a press arriving with the pointer selects the tab under it only when given to the tab.
TEST_F(ImguiShimTabs, PressOnArrival)
{
    for (const bool given : {false, true})
    {
        afterTab = [&](ImGuiTabBar* bar, size_t, ImGuiID id)
        {
            if (given)
                shim::pressTabOnArrival(bar, id,
                                        {ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y,
                                         ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y});
        };
        selectName = "Alpha";
        pointer(500, 150); // away from the bar
        barFrame();
        barFrame();
        selectName = nullptr;
        barFrame();
        ImGuiID selection = 0;
        inBar = [&](ImGuiTabBar* bar) { selection = shim::tabBarSelection(bar); };
        pointer(centres[1].x, centres[1].y);
        button(true);
        barFrame();
        button(false);
        barFrame();
        barFrame();
        EXPECT_EQ(selection == ids[1], given) << (given ? "given to the tab" : "as ImGui takes it");
        inBar = [](ImGuiTabBar*) {};
    }
}

} // namespace
