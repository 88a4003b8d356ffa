/*
 * Starts programs as child processes for tests, waits for them with time limits, and gives them a
 * virtual X display to draw on. An XServer object owns one Xvfb process: xdotool and xwd runs
 * against its display find windows, send keys and take pictures. captureViewerScreen ties it
 * together: start the server, start the viewer on it, wait for its first screenshot file and a few
 * more frames, grab the screen, then let the viewer end. A started process has to be passed to
 * waitProcess or waitWhileFramesCome, which reap it. Failures mostly come back as empty values or
 * false; captureViewerScreen also records them as test expectations.
 */
#include "tests/viewer/viewer_process.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/viewer/probe_file.h"
#include "tests/viewer/xwd_image.h"

// The calling process's own environment, a null-terminated array of "NAME=value" strings that
// environmentWith copies from.
extern "C" char** environ;

namespace vexa::test
{
namespace
{

namespace fs = std::filesystem;

// The test's environment with `settings` set or replaced, DISPLAY removed when asked.
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& settings,
                                         bool unsetDisplay)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        // The flag removes only the inherited DISPLAY. A DISPLAY listed in `settings` is still
        // appended below, so an explicit display wins over unsetDisplay.
        bool replaced = unsetDisplay && name == "DISPLAY";
        for (const auto& setting : settings)
            replaced = replaced || setting.first == name;
        if (!replaced)
            environment.push_back(text);
    }
    // Settings go in after their inherited namesakes were dropped, so a name is not present twice,
    // provided `settings` itself holds it once. An empty value gives "NAME=", which is set but
    // empty.
    for (const auto& [name, value] : settings)
        environment.push_back(name + "=" + value);
    return environment;
}

// Builds the null-terminated pointer array that execve expects. The pointers refer into `texts`,
// so that vector must outlive the result and must not be changed or resized after this call.
std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The full path of `program` from PATH ("/..." names are kept): execve does not search.
std::string findProgram(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return program;
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    // With "/usr/bin:/bin" (13 characters) the first round takes 0 to 8, "/usr/bin", the second
    // starts at 9 and ends at 13, "/bin", and start becomes 14, which ends the loop. The min turns
    // "no more colons" into the end of the string.
    while (start <= folders.size())
    {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const fs::path candidate = fs::path(folders.substr(start, end - start)) / program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        start = end + 1;
    }
    // Nothing was found, so the bare name goes back; execve then fails and the child exits with
    // 127.
    return program;
}

} // namespace

// Returns the child's pid without waiting for it, or -1 when fork fails. The child reports its own
// set-up errors by exit code: 125 for a redirected stream, 126 for the working folder, 127 for a
// program that could not be executed.
pid_t startProcess(const std::string& program, const RunOptions& options, const fs::path& home, const fs::path& cwd)
{
    std::vector<std::pair<std::string, std::string>> settings = {
        {"HOME", home.string()},
        {"XDG_RUNTIME_DIR", home.string()},
        // empty counts as unset: config.json goes below the test's HOME, never into the user's folder
        {"XDG_CONFIG_HOME", ""},
        // the X client library keeps a few allocations until exit; they are not the viewer's
        {"LSAN_OPTIONS", "suppressions=" VEXA_LSAN_SUPPRESSIONS},
        // the test device: validated, and every new GPU buffer and texture filled with non-zero bytes,
        // so a frame or a counter that reads memory nothing wrote shows in what the test checks
        {"VEXA_GPU_VALIDATION", "1"}};
    for (const auto& setting : options.env) // the options' own values replace these defaults
    {
        // The search covers entries added by earlier rounds too, so when options.env names a
        // variable twice the last value wins. captureViewerScreen relies on this when it appends
        // its own DISPLAY.
        const auto same = std::find_if(settings.begin(), settings.end(),
                                       [&](const auto& entry) { return entry.first == setting.first; });
        if (same != settings.end())
            same->second = setting.second;
        else
            settings.push_back(setting);
    }
    // All strings and pointer arrays are built before the fork. Between fork and execve the child
    // should make plain system calls only, since a lock such as the allocator's may have been held
    // by another thread at the fork.
    std::vector<std::string> environment = environmentWith(settings, options.unsetDisplay);
    std::vector<char*> envp = pointersTo(environment);

    std::vector<std::string> args = options.args;
    args.insert(args.begin(), findProgram(program));
    std::vector<char*> argv = pointersTo(args);
    const std::string folder = cwd.string();
    const std::string outPath = options.stdoutPath.string();
    const std::string errPath = options.stderrPath.string();

    const auto redirect = [](const std::string& path, int target)
    {
        // An empty path leaves the stream as inherited, so the output shows up among the test's
        // own.
        if (path.empty())
            return;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit rather than exit: the child must not run the test program's exit handlers or flush
        // its copied stdio buffers a second time.
        if (fd < 0 || ::dup2(fd, target) < 0)
            ::_exit(125);
    };

    const pid_t child = ::fork();
    if (child != 0)
        return child;
    redirect(outPath, 1);
    redirect(errPath, 2);
    if (::chdir(folder.c_str()) != 0)
        ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

// Reaps the child, and kills it with SIGKILL once `limit` has passed. The pid is no longer valid
// afterwards, so a child may be waited for only once.
ProcessResult waitProcess(pid_t child, std::chrono::seconds limit)
{
    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // With WNOHANG, 0 means the child is still running.
    while (::waitpid(child, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            result.timedOut = true;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // polled: a child's end has no descriptor here
    }
    result.exited = WIFEXITED(status);
    // An exit code exists only after a normal exit. A child ended by SIGSEGV gives exited false,
    // exitCode -1 and signal 11 on Linux.
    result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

// Sets no limit on the whole run, only on the gap between frames, so a slow machine may take long
// as long as the frame number keeps changing. Once frames stop or the child ends, `shutdownLimit`
// applies.
ProcessResult waitWhileFramesCome(pid_t child, const ProbeFile& probe, std::chrono::seconds shutdownLimit)
{
    // looks without reaping, so waitProcess still collects the status
    const auto ended = [child]
    {
        // Zeroed first, because with WNOHANG waitid also returns 0 when nothing has ended; si_pid
        // then stays 0 and does not match the child.
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == child;
    };
    int32_t last = probe.frame();
    // The inner condition also checks for the end of the child, so a finished run is noticed at
    // once instead of after the probe's whole wait.
    while (!ended() && probe.waitFor([&] { return probe.frame() != last || ended(); }))
        last = probe.frame();
    return waitProcess(child, shutdownLimit);
}

// Runs a command to its end and collects its standard output; standard error stays the test's own.
// A program that cannot be executed gives exit code 127, one that is killed gives -1.
CommandOutput runCommand(const std::vector<std::string>& argvIn,
                         const std::vector<std::pair<std::string, std::string>>& env, std::chrono::seconds limit)
{
    CommandOutput output;
    if (argvIn.empty())
        return output;
    std::vector<std::string> environment = environmentWith(env, false);
    std::vector<char*> envp = pointersTo(environment);
    std::vector<std::string> args = argvIn;
    args[0] = findProgram(args[0]);
    std::vector<char*> argv = pointersTo(args);

    int pipeFds[2] = {-1, -1};
    // Close-on-exec closes both original pipe ends in the new program; the copy that dup2 makes as
    // descriptor 1 does not carry the flag. The parent closes its write end too, since the read
    // below sees end of file only when no writer is left.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return output;
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::dup2(pipeFds[1], 1);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (child < 0)
    {
        ::close(pipeFds[0]);
        return output;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (true)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd poller{pipeFds[0], POLLIN, 0};
        // Each wait is at most a second, and a timeout or an interrupted poll just leads back to
        // the deadline check.
        if (::poll(&poller, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000))) <= 0)
            continue;
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof(buffer));
        // 0 is end of file, meaning the command closed its output, usually by exiting.
        if (got <= 0)
            break;
        output.out.append(buffer, static_cast<size_t>(got));
    }
    ::close(pipeFds[0]);
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
    // The command gets what is left of the limit, but at least one second to exit. With a limit of
    // 10 s and output ending after 3.2 s, the remaining 6.8 s are cut to 6 s.
    const ProcessResult result = waitProcess(child, std::max(left, std::chrono::seconds(1)));
    output.exitCode = result.exited ? result.exitCode : -1;
    return output;
}

bool waitForFile(const fs::path& path, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::error_code ec;
    while (std::chrono::steady_clock::now() < deadline)
    {
        // The file must have content, as it may be seen just after it was created. The check of
        // `ec` comes last because file_size returns a huge value on failure, which would pass the
        // comparison if the file vanished between the two calls.
        if (fs::exists(path, ec) && fs::file_size(path, ec) > 0 && !ec)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25)); // polled: the file's folder may not exist yet
    }
    return false;
}

Image loadPng(const fs::path& path)
{
    Image image;
    int channels = 0;
    // The final 4 asks for RGBA whatever the file holds; `channels` receives the file's own count
    // and is not used.
    stbi_uc* data = stbi_load(path.c_str(), &image.width, &image.height, &channels, 4);
    if (data != nullptr)
    {
        image.rgba.assign(data, data + size_t(image.width) * size_t(image.height) * 4);
        stbi_image_free(data);
    }
    else
    {
        // A file that cannot be read gives a 0 by 0 image with no pixels, so callers test the
        // width.
        image.width = image.height = 0;
    }
    return image;
}

bool savePng(const Image& image, const fs::path& path)
{
    // An empty image is refused before anything is written. The last argument is the length of a
    // row in bytes.
    return image.width > 0 &&
           stbi_write_png(path.c_str(), image.width, image.height, 4, image.rgba.data(), image.width * 4) != 0;
}

// Averages over all bytes, alpha included: single pixels (10,20,30,255) and (14,20,30,255) differ
// by 4 in one of four bytes, giving 1.0.
double meanAbsoluteDifference(const Image& a, const Image& b)
{
    // Infinity makes a mismatch or an empty image fail any upper bound, where 0 would look like a
    // perfect match.
    if (a.width != b.width || a.height != b.height || a.rgba.empty())
        return std::numeric_limits<double>::infinity();
    double sum = 0.0;
    for (size_t i = 0; i < a.rgba.size(); ++i)
        sum += std::abs(int(a.rgba[i]) - int(b.rgba[i]));
    return sum / static_cast<double>(a.rgba.size());
}

// ---- Scenes ----

// ---- XServer ----

std::unique_ptr<XServer> XServer::start(int width, int height)
{
    // Made without close-on-exec, because Xvfb has to inherit the write end: it reports the
    // display number there once it is ready.
    int pipeFds[2] = {-1, -1};
    if (::pipe(pipeFds) != 0)
        return nullptr;
    // With -displayfd Xvfb picks a free display itself, so tests running side by side do not
    // collide. -noreset keeps the server's state when its last client leaves, which happens after
    // each xdotool run while no viewer is connected.
    std::vector<std::string> args = {
        findProgram("Xvfb"), "-displayfd", std::to_string(pipeFds[1]),
        "-screen",           "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
        "-nolisten",         "tcp",        "-noreset"};
    std::vector<char*> argv = pointersTo(args);
    std::vector<std::string> environment = environmentWith({}, false);
    std::vector<char*> envp = pointersTo(environment);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0)
    {
        // a test killed by ctest's time limit takes its X server along: left running, the server would
        // keep ctest waiting on the output it inherited (tests start their servers from the main thread,
        // whose end the signal follows)
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect, and then no signal would ever come; a
        // changed parent pid shows that.
        if (::getppid() != parent)
            ::_exit(127);
        ::close(pipeFds[0]);
        const int devNull = ::open("/dev/null", O_WRONLY);
        if (devNull >= 0)
            ::dup2(devNull, 2); // Xvfb's start-up chatter
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string number;
    pollfd poller{pipeFds[0], POLLIN, 0};
    char c = 0;
    // Reads up to the newline, so "99\n" becomes display ":99". If Xvfb is not installed the child
    // exits, the pipe closes and the number stays empty. The 20 seconds apply to each byte.
    while (::poll(&poller, 1, 20000) > 0 && ::read(pipeFds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(pipeFds[0]);
    if (child < 0 || number.empty())
    {
        std::fprintf(stderr, "XServer: Xvfb did not report a display\n");
        if (child > 0)
        {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        return nullptr;
    }
    // The object takes over the child; its destructor ends and reaps it.
    return std::unique_ptr<XServer>(new XServer(child, ":" + number));
}

XServer::~XServer()
{
    // The guard matters because kill with 0 or a negative pid would signal whole groups of
    // processes.
    if (pid > 0)
    {
        ::kill(pid, SIGTERM);
        // SIGTERM lets Xvfb clean up its display's lock file and socket; waitProcess resorts to
        // SIGKILL after five seconds.
        if (waitProcess(pid, std::chrono::seconds(5)).timedOut)
            std::fprintf(stderr, "XServer: Xvfb %s had to be killed\n", name.c_str());
    }
}

CommandOutput XServer::xdotool(const std::vector<std::string>& args) const
{
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(argv, {{"DISPLAY", name}});
}

std::string XServer::waitForWindow(const std::string& title, std::chrono::seconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline)
    {
        const CommandOutput found = xdotool({"search", "--onlyvisible", "--name", title});
        // Several windows may match, one id per line; the first is taken. An empty string is
        // returned when the limit passes without a match.
        if (found.exitCode == 0 && !found.out.empty())
            return found.out.substr(0, found.out.find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // polled: each look is an xdotool run
    }
    return {};
}

bool XServer::waitForWindowGone(const std::string& title, std::chrono::seconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline)
    {
        const CommandOutput found = xdotool({"search", "--onlyvisible", "--name", title});
        // A search without matches makes xdotool exit with a non-zero code, so that counts as gone
        // just like empty output.
        if (found.exitCode != 0 || found.out.empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // polled: each look is an xdotool run
    }
    return false;
}

// True means the keys were sent, not that the dialog accepted the path; answerFileChooser checks
// that by waiting for the window to go.
bool XServer::typeIntoFileChooser(const std::string& title, const fs::path& path, ChooserField field,
                                  std::chrono::seconds limit) const
{
    const std::string dialog = waitForWindow(title, limit);
    if (dialog.empty())
        return false;
    std::this_thread::sleep_for(std::chrono::seconds(1)); // the chooser fills its folder view
    // without a window manager the keyboard goes to the window under the pointer
    xdotool({"mousemove", "--window", dialog, "40", "40"});
    xdotool({"windowfocus", "--sync", dialog});
    if (field == ChooserField::Location)
    {
        xdotool({"key", "ctrl+l"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the location field opens
    }
    // Selects what the field already holds, so the typed path replaces it, including text left by
    // an earlier try.
    xdotool({"key", "ctrl+a"});
    xdotool({"type", "--delay", "40", path.string()});
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // and completes what was typed
    xdotool({"key", "Return"});
    return true;
}

// Returns an empty string on success and otherwise a message saying what went wrong.
std::string XServer::answerFileChooser(const std::string& title, const fs::path& path, ChooserField field,
                                       std::chrono::seconds limit) const
{
    constexpr int kTries = 3;
    for (int attempt = 0; attempt < kTries; ++attempt)
    {
        // Only the first try waits the full limit for the dialog to appear. On a later try it was
        // open before, so if it is missing now it closed late and the answer was taken.
        if (!typeIntoFileChooser(title, path, field, attempt == 0 ? limit : std::chrono::seconds(1)))
            return attempt == 0 ? "no " + title + " dialog" : std::string(); // the last Return closed it
        if (waitForWindowGone(title, std::chrono::seconds(20)))
            return {};
    }
    return "the " + title + " dialog did not take " + path.string();
}

std::optional<WindowGeometry> XServer::windowGeometry(const std::string& windowId) const
{
    const CommandOutput shell = xdotool({"getwindowgeometry", "--shell", windowId});
    WindowGeometry geometry;
    std::istringstream lines(shell.out);
    for (std::string line; std::getline(lines, line);)
    {
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string name = line.substr(0, equals);
        // For "WIDTH=1280" the equals sign is at 5 and the number is read from 6 on. Text that is
        // no number reads as 0, which the check below rejects for width and height.
        const int value = std::atoi(line.c_str() + equals + 1);
        if (name == "X")
            geometry.x = value;
        else if (name == "Y")
            geometry.y = value;
        else if (name == "WIDTH")
            geometry.width = value;
        else if (name == "HEIGHT")
            geometry.height = value;
    }
    if (shell.exitCode != 0 || geometry.width <= 0 || geometry.height <= 0)
        return std::nullopt;
    return geometry;
}

// Takes the root window, so everything on the display is in the picture, popups included. Any
// failure gives an empty image.
Image XServer::captureScreen() const
{
    const CommandOutput dump = runCommand({"xwd", "-root", "-silent"}, {{"DISPLAY", name}});
    Image image;
    if (dump.exitCode != 0)
        return image;
    // The dump is binary and may contain zero bytes, so it is passed with its size. The span only
    // views dump.out, which stays alive during the decoding.
    const XwdResult decoded = readXwd(std::span(reinterpret_cast<const uint8_t*>(dump.out.data()), dump.out.size()));
    if (!decoded.image)
        return image;
    image.width = static_cast<int>(decoded.image->width);
    image.height = static_cast<int>(decoded.image->height);
    image.rgba = decoded.image->rgba;
    return image;
}

// With `ready` the viewer is expected to keep running until its window is closed here; without it
// the run must end by itself. `firstScreenshot` is relative to `work` and must not exist
// beforehand, or the wait for it ends at once.
Image captureViewerScreen(const std::string& program, const RunOptions& options, const fs::path& home,
                          const fs::path& work, const fs::path& firstScreenshot, const fs::path& keepAs,
                          const std::function<void()>& ready)
{
    const std::unique_ptr<XServer> server = XServer::start();
    // Expectations rather than assertions, since gtest's fatal assertions need a function
    // returning void. It also means a failed step still goes on to wait for the viewer.
    EXPECT_NE(server, nullptr);
    if (!server)
        return {};
    const ProbeFile probe(work / "capture-probe.txt");
    // A probe file left by an earlier run in the same folder would report that run's frames.
    fs::remove(probe.path());
    RunOptions withDisplay = options;
    withDisplay.env.emplace_back("DISPLAY", server->display());
    withDisplay.env.emplace_back("VEXA_ITEM_PROBE_FILE", probe.path().string());
    const pid_t viewer = startProcess(program, withDisplay, home, work);
    EXPECT_TRUE(waitForFile(work / firstScreenshot, kFactLimit));
    if (ready)
        ready();
    // the frame after the capture is on screen (a run that ends with its screenshots draws no more)
    probe.waitForFramesPass(3, std::chrono::seconds(10));
    // Taken before the viewer is closed or awaited, as its window disappears with it.
    Image screen = server->captureScreen();
    ProcessResult result;
    if (ready)
    {
        const std::string window = server->waitForWindow("Pellix Viewer", std::chrono::seconds(30));
        EXPECT_TRUE(server->requestClose(window)) << "no viewer window to close";
        result = waitProcess(viewer, std::chrono::seconds(120)); // shut-down takes well under a second
    }
    else
    {
        result = waitWhileFramesCome(viewer, probe);
    }
    EXPECT_TRUE(result.exited) << "signal " << result.signal << (result.timedOut ? " (timed out)" : "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(savePng(screen, keepAs));
    return screen;
}

} // namespace vexa::test
