/*
 * Owns a GLFW window together with the library's own lifetime, and forwards its input to stored
 * callables. GLFW calls plain functions, so create leaves the Window's address in the GLFW user
 * pointer and the static dispatch functions read it back to reach the callable. Since create
 * initialises GLFW and destroy terminates it, only one Window may be alive at a time. After
 * destroy the handle is null: the size and position getters return 0, the setters leave GLFW alone
 * and shouldClose answers true.
 */
#include "viewer/window.h"

#include <cstdlib>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <spdlog/spdlog.h>

#include "ui/imgui_internal_shim.h"
#include "viewer/window_icon.h"

namespace vexa
{

namespace
{

void logGlfwError(int code, const char* description)
{
    spdlog::error("GLFW error {}: {}", code, description != nullptr ? description : "");
}

Window* windowOf(GLFWwindow* glfwWindow)
{
    if (glfwWindow == nullptr)
        return nullptr;
    return static_cast<Window*>(glfwGetWindowUserPointer(glfwWindow));
}

} // namespace

std::unique_ptr<Window> Window::create(const WindowParams& params)
{
    // Set before glfwInit, which GLFW allows, so that a failing initialisation is logged with
    // GLFW's own reason.
    glfwSetErrorCallback(logGlfwError);
    // the X11 platform (XWayland on a Wayland desktop): the surface code and the icon path are written
    // for it; a Wayland session without an X server is left to GLFW's own choice
    const char* display = std::getenv("DISPLAY");
    const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    // False only when WAYLAND_DISPLAY is set and DISPLAY is unset or empty. With neither set it is
    // true, so X11 is still asked for. The hint has to be given before glfwInit, which picks the
    // platform.
    const bool x11Reachable =
        (display != nullptr && *display != '\0') || waylandDisplay == nullptr || *waylandDisplay == '\0';
    if (x11Reachable && glfwPlatformSupported(GLFW_PLATFORM_X11))
        glfwInitHint(GLFW_PLATFORM, GLFW_PLATFORM_X11);
    if (!glfwInit())
    {
        spdlog::error("Failed to initialize GLFW");
        return nullptr;
    }

    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* created = glfwCreateWindow(params.width, params.height, params.title.c_str(), nullptr, nullptr);
    if (created == nullptr)
    {
        spdlog::error("Failed to create GLFW window");
        // No Window exists yet whose destructor would terminate GLFW, so it is done here.
        glfwTerminate();
        return nullptr;
    }

    // std::make_unique cannot reach the private constructor. The object sits on the heap and
    // cannot be copied, so the address given to GLFW stays right while the unique_ptr is handed
    // on.
    std::unique_ptr<Window> result(new Window());
    result->window = created;
    glfwSetWindowUserPointer(created, result.get());

    // shown only once the icon is set, so the window never appears with the default one
    setWindowIconFromResources(created);
    glfwShowWindow(created);

    spdlog::info("GLFW window created ({}x{})", params.width, params.height);
    return result;
}

Window::~Window()
{
    destroy();
}

void Window::destroy()
{
    if (window != nullptr)
    {
        // Cleared first, so a callback that fires while the window is torn down gets null from
        // windowOf and returns.
        glfwSetWindowUserPointer(window, nullptr);
        glfwDestroyWindow(window);
        // The null marks GLFW as already terminated; the destructor calls destroy again after an
        // explicit call and must not repeat these steps.
        window = nullptr;
        glfwTerminate();
    }
    // Released even when there was no window, which frees whatever the callables captured.
    dropCallback = nullptr;
    keyCallback = nullptr;
    charCallback = nullptr;
}

int Window::framebufferWidth() const
{
    int w = 0, h = 0;
    if (window != nullptr)
        glfwGetFramebufferSize(window, &w, &h);
    return w;
}

int Window::framebufferHeight() const
{
    int w = 0, h = 0;
    if (window != nullptr)
        glfwGetFramebufferSize(window, &w, &h);
    return h;
}

int Window::width() const
{
    int w = 0, h = 0;
    if (window != nullptr)
        glfwGetWindowSize(window, &w, &h);
    return w;
}

int Window::height() const
{
    int w = 0, h = 0;
    if (window != nullptr)
        glfwGetWindowSize(window, &w, &h);
    return h;
}

int Window::positionX() const
{
    int x = 0, y = 0;
    if (window != nullptr)
        glfwGetWindowPos(window, &x, &y);
    return x;
}

int Window::positionY() const
{
    int x = 0, y = 0;
    if (window != nullptr)
        glfwGetWindowPos(window, &x, &y);
    return y;
}

void Window::setPosition(int x, int y)
{
    if (window != nullptr)
        glfwSetWindowPos(window, x, y);
}

void Window::setSize(int newWidth, int newHeight)
{
    if (window == nullptr || newWidth <= 0 || newHeight <= 0)
        return;
    glfwSetWindowSize(window, newWidth, newHeight);
}

bool Window::shouldClose() const
{
    return window == nullptr || glfwWindowShouldClose(window) != 0;
}

void Window::setDropCallback(DropCallback callback)
{
    // Stored before the GLFW callback is installed, so a dispatch finds the new callable. An empty
    // one is allowed: the dispatch functions test it before calling.
    dropCallback = std::move(callback);
    if (window != nullptr)
        glfwSetDropCallback(window, &Window::dispatchDrop);
}

void Window::setKeyCallback(KeyCallback callback)
{
    keyCallback = std::move(callback);
    if (window != nullptr)
        glfwSetKeyCallback(window, &Window::dispatchKey);
}

void Window::setCharCallback(CharCallback callback)
{
    charCallback = std::move(callback);
    if (window != nullptr)
        glfwSetCharCallback(window, &Window::dispatchChar);
}

void Window::dispatchDrop(GLFWwindow* glfwWindow, int count, const char** utf8Paths)
{
    Window* self = windowOf(glfwWindow);
    if (self == nullptr || !self->dropCallback)
        return;
    // GLFW's path strings are valid only until this callback returns, so the callable gets copies.
    // A null entry becomes "", which keeps the count and the order.
    std::vector<std::string> paths;
    if (count > 0 && utf8Paths != nullptr)
    {
        paths.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            paths.emplace_back(utf8Paths[i] != nullptr ? utf8Paths[i] : "");
    }
    self->dropCallback(paths);
}

void Window::dispatchKey(GLFWwindow* glfwWindow, int key, int scanCode, int action, int mods)
{
    Window* self = windowOf(glfwWindow);
    if (self != nullptr && self->keyCallback)
        self->keyCallback(key, scanCode, action, mods);
}

void Window::dispatchChar(GLFWwindow* glfwWindow, unsigned int codePoint)
{
    Window* self = windowOf(glfwWindow);
    if (self != nullptr && self->charCallback)
        self->charCallback(codePoint);
}

void setWindowIconFromResources(GLFWwindow* glfwWindow)
{
    // Wayland has no client-set window icons; asking would only raise a GLFW error
    if (glfwWindow == nullptr || glfwGetPlatform() == GLFW_PLATFORM_WAYLAND)
        return;

    // Each GLFWimage points into a pixel buffer owned by this list, so the list must live until
    // glfwSetWindowIcon returns; GLFW has copied the pixels by then.
    std::vector<std::vector<uint8_t>> pixels;
    std::vector<GLFWimage> images;
    pixels.reserve(std::size(kWindowIconSizes));
    images.reserve(std::size(kWindowIconSizes));
    for (const int size : kWindowIconSizes)
    {
        pixels.push_back(makeWindowIconPixels(size));
        images.push_back(GLFWimage{size, size, pixels.back().data()});
    }
    glfwSetWindowIcon(glfwWindow, static_cast<int>(images.size()), images.data());
}

void disableImeForWindow(GLFWwindow* glfwWindow)
{
    (void)glfwWindow;
}

void clearImGuiTextInput()
{
    // ImGui::GetIO needs a current context, so a call before ImGui is set up or after it is gone
    // ends here.
    if (ImGui::GetCurrentContext() == nullptr)
        return;
    // Clearing the active item takes the keyboard from a text field; the queue is emptied as well,
    // since characters already in it could still reach a field that becomes active in the same
    // frame.
    imgui_shim::clearActiveId();
    ImGui::GetIO().InputQueueCharacters.resize(0);
}

} // namespace vexa
