#pragma once

// The program's one GLFW window (X11 platform, no client API: the WebGPU surface is made for it
// separately), its icon, and the routing of GLFW's drop, key and character callbacks to callables
// the application installs.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct GLFWwindow;

namespace vexa
{

struct WindowParams
{
    int width = 1600;
    int height = 900;
    std::string title; // UTF-8
};

class Window
{
public:
    using DropCallback = std::function<void(const std::vector<std::string>& utf8Paths)>;
    using KeyCallback = std::function<void(int32_t key, int32_t scanCode, int32_t action, int32_t mods)>;
    using CharCallback = std::function<void(uint32_t codePoint)>;

    // Initialises GLFW, creates the window hidden, sets its icon, then shows it. Null (after logging
    // "Failed to initialize GLFW" or "Failed to create GLFW window") when either step fails; GLFW is
    // then terminated again.
    static std::unique_ptr<Window> create(const WindowParams& params);

    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window();

    // Destroys the GLFW window and terminates GLFW, then drops the callables. Safe to call twice.
    void destroy();

    GLFWwindow* handle() const { return window; }

    int framebufferWidth() const;  // pixels
    int framebufferHeight() const; // pixels
    int width() const;             // screen coordinates
    int height() const;            // screen coordinates
    int positionX() const;
    int positionY() const;

    void setPosition(int x, int y);
    // Does nothing unless both values are greater than 0.
    void setSize(int newWidth, int newHeight);

    bool shouldClose() const;

    // Each stores the callable and installs the matching GLFW callback.
    void setDropCallback(DropCallback callback);
    void setKeyCallback(KeyCallback callback);
    void setCharCallback(CharCallback callback);

    // The GLFW callbacks: find the Window through the GLFW user pointer and call its callable, when
    // both exist. dispatchDrop copies the paths (UTF-8, in GLFW's order) into a new list.
    static void dispatchDrop(GLFWwindow* glfwWindow, int count, const char** utf8Paths);
    static void dispatchKey(GLFWwindow* glfwWindow, int key, int scanCode, int action, int mods);
    static void dispatchChar(GLFWwindow* glfwWindow, unsigned int codePoint);

private:
    Window() = default;

    GLFWwindow* window = nullptr;
    DropCallback dropCallback;
    KeyCallback keyCallback;
    CharCallback charCallback;
};

// Gives the window the program's icon (at several sizes). Leaves the default icon on platforms that
// have no window icons, and does nothing for a null window.
void setWindowIconFromResources(GLFWwindow* glfwWindow);

// Closes a half-typed input-method composition when the camera takes the keyboard. X11 input methods
// finish or drop their composition when the text field loses focus, which clearImGuiTextInput does,
// so there is nothing to do here.
void disableImeForWindow(GLFWwindow* glfwWindow);

// When an ImGui context exists: clears the active item and empties ImGui's queue of typed characters.
void clearImGuiTextInput();

} // namespace vexa
