#pragma once

// Running the pellix-viewer program (and the X tools around it) from the end-to-end tests: child
// processes with their own environment, folder and time limit, PNG screenshots, an X server of a
// test's own, xdotool input and whole-screen captures with xwd.
//
// The test processes run GPU threads, so every child is prepared before fork() and the child only
// calls async-signal-safe functions (dup2, chdir, execve).

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <sys/types.h>

namespace vexa::test
{

struct ProcessResult
{
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
    bool timedOut = false;
};

struct RunOptions
{
    std::vector<std::string> args;                        // after the program path
    std::vector<std::pair<std::string, std::string>> env; // set or replaced
    bool unsetDisplay = false;                            // remove DISPLAY from the environment
    std::filesystem::path stdoutPath;                     // empty: inherited
    std::filesystem::path stderrPath;                     // empty: inherited
};

// Starts `program` with HOME and XDG_RUNTIME_DIR set to `home`, XDG_CONFIG_HOME empty (so config.json
// lives below `home`), the leak suppressions of the viewer tests, the test GPU device
// (VEXA_GPU_VALIDATION=1), `options.env` on top of the test's own environment (replacing those
// defaults too), in the folder `cwd`.
pid_t startProcess(const std::string& program, const RunOptions& options, const std::filesystem::path& home,
                   const std::filesystem::path& cwd);

// Waits for `child` at most `limit`; kills it (SIGKILL) and reports timedOut after that.
ProcessResult waitProcess(pid_t child, std::chrono::seconds limit);

class ProbeFile;

// Waits for `child`, a viewer run that ends by itself (its frame limit or last screenshot) and writes
// `probe`, for as long as its frames keep coming: each frame may take up to the fact limit
// (probe_file.h), however many frames are left. Kills it and reports timedOut when none came in that
// time, or when it has not ended within `shutdownLimit` of its last frame.
ProcessResult waitWhileFramesCome(pid_t child, const ProbeFile& probe,
                                  std::chrono::seconds shutdownLimit = std::chrono::seconds(60));

// A program's exit code and everything it wrote to standard output (stderr is inherited).
struct CommandOutput
{
    int exitCode = -1;
    std::string out;
};

// Runs argv[0] (looked up in PATH) with `env` on top of the test's environment; at most `limit`.
CommandOutput runCommand(const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& env = {},
                         std::chrono::seconds limit = std::chrono::seconds(60));

// True once `path` exists with a size above 0, false after `limit`.
bool waitForFile(const std::filesystem::path& path, std::chrono::milliseconds limit);

struct Image
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int x, int y) const { return rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
};

// An empty image (width 0) when the file cannot be read.
Image loadPng(const std::filesystem::path& path);
bool savePng(const Image& image, const std::filesystem::path& path);

// The mean position of the pixels that pass `test`; (-1, -1) when there is none.
template <typename Test> glm::vec2 centroid(const Image& image, Test test)
{
    glm::dvec2 sum(0.0);
    size_t count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (test(image.at(x, y)))
            {
                sum += glm::dvec2(x, y);
                ++count;
            }
    return count == 0 ? glm::vec2(-1.0f) : glm::vec2(sum / static_cast<double>(count));
}

// How many pixels pass `test`.
template <typename Test> size_t countPixels(const Image& image, Test test)
{
    size_t count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            count += test(image.at(x, y)) ? 1 : 0;
    return count;
}

// The mean absolute difference per channel byte of two images of one size (infinity otherwise).
double meanAbsoluteDifference(const Image& a, const Image& b);

// A window's place on the screen and its size, in pixels.
struct WindowGeometry
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The field of a GTK file chooser that takes a typed path: an Open chooser's location field (opened with
// Ctrl+L) or a Save chooser's name field (which has the keyboard when it opens).
enum class ChooserField
{
    Location,
    Name,
};

// An Xvfb of the test's own on a free display number, stopped by the destructor; no other test's
// window can cover what it shows. There is no window manager: the keyboard goes to the window
// under the pointer.
class XServer
{
public:
    // Null when Xvfb does not start (the failure is printed).
    static std::unique_ptr<XServer> start(int width = 1920, int height = 1080);
    ~XServer();

    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return name; } // ":N"

    // xdotool with this display; its output and exit code.
    CommandOutput xdotool(const std::vector<std::string>& args) const;

    // The id of the first window titled `title`, waiting for it at most `limit`; empty when none came.
    std::string waitForWindow(const std::string& title, std::chrono::seconds limit) const;
    // Waits until no window titled `title` is shown, at most `limit`; false when one still is.
    bool waitForWindowGone(const std::string& title, std::chrono::seconds limit) const;

    // Types `path` into the field of the GTK file chooser titled `title` and presses Return, after a pause
    // in which it builds its widgets (it reports nothing a test could wait for). False when no such
    // chooser came within `limit`.
    bool typeIntoFileChooser(const std::string& title, const std::filesystem::path& path, ChooserField field,
                             std::chrono::seconds limit) const;
    // typeIntoFileChooser until the chooser has closed: on a busy machine keys sent while it still builds
    // its widgets are lost, so while it stays open the path is typed again. Empty when it took the path;
    // otherwise what went wrong.
    std::string answerFileChooser(const std::string& title, const std::filesystem::path& path, ChooserField field,
                                  std::chrono::seconds limit = std::chrono::seconds(60)) const;

    // Where the window (an id from waitForWindow) is and how large; nothing when xdotool cannot tell.
    std::optional<WindowGeometry> windowGeometry(const std::string& windowId) const;

    // The whole screen (xwd -root), or an empty image when the capture fails.
    Image captureScreen() const;

    // Asks the window (an id from waitForWindow) to close as a window manager's close button does: a
    // WM_DELETE_WINDOW message. False when the display or the id cannot be used.
    bool requestClose(const std::string& windowId) const;

private:
    XServer(pid_t pid, std::string name) : pid(pid), name(std::move(name)) {}
    pid_t pid = -1;
    std::string name;
};

// Runs `program` (the viewer) with `options` under an X server of its own (so no other test's window
// can cover it) until `firstScreenshot` is written in `work`, captures that screen, waits for the
// program to end (expecting exit code 0) and keeps the capture as `keepAs` for a person to look at.
// Without `ready` the run ends by itself (its frame limit or last screenshot). With it the test ends
// the run: `ready` is called once the screenshot is written (the caller's wait for what the capture
// must show and the run must still do), and after the capture the program is asked to close as a
// window manager's close button does. Test expectations on the way fail the calling test; an empty
// image when no capture was made.
Image captureViewerScreen(const std::string& program, const RunOptions& options, const std::filesystem::path& home,
                          const std::filesystem::path& work, const std::filesystem::path& firstScreenshot,
                          const std::filesystem::path& keepAs, const std::function<void()>& ready = {});

} // namespace vexa::test
