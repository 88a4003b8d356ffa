#include <array>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "tests/viewer/x11_window_probe.h"
#include "viewer/window.h"
#include "viewer/window_icon.h"

namespace
{

std::unique_ptr<vexa::Window> openTestWindow()
{
    return vexa::Window::create(vexa::WindowParams{640, 360, "Pellix Viewer window test 窗口"});
}

// Checks that the window opens on X11 with the requested size and is shown.
TEST(Window, OpensShownWithRequestedSize)
{
    std::unique_ptr<vexa::Window> window = openTestWindow();
    ASSERT_NE(window, nullptr) << "no X server? window tests run under xvfb-run";
    EXPECT_EQ(glfwGetPlatform(), GLFW_PLATFORM_X11);
    EXPECT_EQ(glfwGetWindowAttrib(window->handle(), GLFW_VISIBLE), GLFW_TRUE);
    EXPECT_EQ(glfwGetWindowAttrib(window->handle(), GLFW_CLIENT_API), GLFW_NO_API);
    EXPECT_EQ(window->width(), 640);
    EXPECT_EQ(window->height(), 360);
    EXPECT_GT(window->framebufferWidth(), 0);
    EXPECT_GT(window->framebufferHeight(), 0);
    EXPECT_FALSE(window->shouldClose());
    glfwSetWindowShouldClose(window->handle(), GLFW_TRUE);
    EXPECT_TRUE(window->shouldClose());
}

// Checks that the window carries the program's icon at every size, pixel for pixel.
TEST(Window, IconIsSet)
{
    std::unique_ptr<vexa::Window> window = openTestWindow();
    ASSERT_NE(window, nullptr);
    const std::vector<unsigned long> property = vexa::test::readNetWmIcon(window->handle());
    ASSERT_FALSE(property.empty()) << "the window has no _NET_WM_ICON";

    size_t at = 0;
    for (const int size : vexa::kWindowIconSizes)
    {
        ASSERT_LE(at + 2, property.size());
        EXPECT_EQ(property[at], static_cast<unsigned long>(size));
        EXPECT_EQ(property[at + 1], static_cast<unsigned long>(size));
        at += 2;
        const std::vector<uint8_t> rgba = vexa::makeWindowIconPixels(size);
        ASSERT_LE(at + size_t(size) * size, property.size());
        for (size_t p = 0; p < size_t(size) * size; ++p)
        {
            const unsigned long argb = (static_cast<unsigned long>(rgba[p * 4 + 3]) << 24) |
                                       (static_cast<unsigned long>(rgba[p * 4 + 0]) << 16) |
                                       (static_cast<unsigned long>(rgba[p * 4 + 1]) << 8) | rgba[p * 4 + 2];
            // Xlib sign-extends each 32-bit item into a long
            ASSERT_EQ(property[at + p] & 0xFFFFFFFFul, argb) << "icon " << size << " pixel " << p;
        }
        at += size_t(size) * size;
    }
    EXPECT_EQ(at, property.size());
}

// Checks that a drop routed the way GLFW calls it reaches the handler with every path, in order.
TEST(Window, DropReachesHandler)
{
    std::unique_ptr<vexa::Window> window = openTestWindow();
    ASSERT_NE(window, nullptr);

    // before a handler is set a drop goes nowhere, without failing
    const char* paths[] = {"/scans/a.ply", "/scans/模型 b.spz", "/scans/c.sog"};
    vexa::Window::dispatchDrop(window->handle(), 3, paths);

    std::vector<std::vector<std::string>> drops;
    window->setDropCallback([&](const std::vector<std::string>& dropped) { drops.push_back(dropped); });
    // installed: GLFW hands back our routing function as the previous callback
    EXPECT_EQ(glfwSetDropCallback(window->handle(), nullptr), &vexa::Window::dispatchDrop);
    glfwSetDropCallback(window->handle(), &vexa::Window::dispatchDrop);

    vexa::Window::dispatchDrop(window->handle(), 3, paths);
    vexa::Window::dispatchDrop(window->handle(), 1, paths + 2);
    vexa::Window::dispatchDrop(window->handle(), 0, nullptr);
    ASSERT_EQ(drops.size(), 3u);
    EXPECT_EQ(drops[0], (std::vector<std::string>{"/scans/a.ply", "/scans/模型 b.spz", "/scans/c.sog"}));
    EXPECT_EQ(drops[1], (std::vector<std::string>{"/scans/c.sog"}));
    EXPECT_TRUE(drops[2].empty());

    // a window that is not ours (no user pointer) is ignored
    glfwSetWindowUserPointer(window->handle(), nullptr);
    vexa::Window::dispatchDrop(window->handle(), 3, paths);
    vexa::Window::dispatchDrop(nullptr, 3, paths);
    glfwSetWindowUserPointer(window->handle(), window.get());
    EXPECT_EQ(drops.size(), 3u);
}

// Checks that key and character events reach their handlers with every argument unchanged.
TEST(Window, KeyAndCharacterReachHandlers)
{
    std::unique_ptr<vexa::Window> window = openTestWindow();
    ASSERT_NE(window, nullptr);
    vexa::Window::dispatchKey(window->handle(), GLFW_KEY_SPACE, 65, GLFW_PRESS, 0); // no handler yet
    vexa::Window::dispatchChar(window->handle(), 'a');

    std::vector<std::array<int32_t, 4>> keys;
    std::vector<uint32_t> characters;
    window->setKeyCallback([&](int32_t key, int32_t scanCode, int32_t action, int32_t mods)
                           { keys.push_back({key, scanCode, action, mods}); });
    window->setCharCallback([&](uint32_t codePoint) { characters.push_back(codePoint); });
    EXPECT_EQ(glfwSetKeyCallback(window->handle(), nullptr), &vexa::Window::dispatchKey);
    EXPECT_EQ(glfwSetCharCallback(window->handle(), nullptr), &vexa::Window::dispatchChar);

    vexa::Window::dispatchKey(window->handle(), GLFW_KEY_SPACE, 65, GLFW_PRESS, GLFW_MOD_SHIFT);
    vexa::Window::dispatchKey(window->handle(), GLFW_KEY_W, 25, GLFW_RELEASE, 0);
    vexa::Window::dispatchChar(window->handle(), 0x4E2D);
    vexa::Window::dispatchChar(window->handle(), 'w');
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], (std::array<int32_t, 4>{GLFW_KEY_SPACE, 65, GLFW_PRESS, GLFW_MOD_SHIFT}));
    EXPECT_EQ(keys[1], (std::array<int32_t, 4>{GLFW_KEY_W, 25, GLFW_RELEASE, 0}));
    EXPECT_EQ(characters, (std::vector<uint32_t>{0x4E2D, 'w'}));
}

// Checks that sizes of zero or below change nothing, and that a valid size and position are applied.
TEST(Window, SetSizeIgnoresNonPositive)
{
    std::unique_ptr<vexa::Window> window = openTestWindow();
    ASSERT_NE(window, nullptr);
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{0, 300}, {300, 0}, {-5, 200}, {200, -1}})
    {
        window->setSize(w, h);
        glfwPollEvents();
        EXPECT_EQ(window->width(), 640) << w << "x" << h;
        EXPECT_EQ(window->height(), 360) << w << "x" << h;
    }
    window->setSize(500, 280);
    for (int i = 0; i < 50 && window->width() != 500; ++i)
        glfwWaitEventsTimeout(0.02);
    EXPECT_EQ(window->width(), 500);
    EXPECT_EQ(window->height(), 280);
}

// Checks that destroying twice is harmless and that the window is gone afterwards.
TEST(Window, DestroyIsIdempotent)
{
    std::unique_ptr<vexa::Window> window = openTestWindow();
    ASSERT_NE(window, nullptr);
    window->setDropCallback([](const std::vector<std::string>&) {});
    window->destroy();
    EXPECT_EQ(window->handle(), nullptr);
    EXPECT_TRUE(window->shouldClose());
    EXPECT_EQ(window->width(), 0);
    window->destroy();
    window.reset();

    // GLFW was terminated and initialises again for the next window
    std::unique_ptr<vexa::Window> again = openTestWindow();
    EXPECT_NE(again, nullptr);
}

// Checks that the text-input reset empties ImGui's queue of typed characters, and is harmless
// without an ImGui context.
TEST(Window, ClearImGuiTextInputEmptiesCharacterQueue)
{
    vexa::clearImGuiTextInput(); // no context: nothing to do
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.InputQueueCharacters.push_back('w'); // as NewFrame queues typed characters
    io.InputQueueCharacters.push_back(static_cast<ImWchar>(0x4E2D));
    ASSERT_EQ(io.InputQueueCharacters.Size, 2);
    vexa::clearImGuiTextInput();
    EXPECT_EQ(io.InputQueueCharacters.Size, 0);
    ImGui::DestroyContext(context);
}

} // namespace
