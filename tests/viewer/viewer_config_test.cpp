// End to end: what the viewer remembers between runs, in a temporary HOME on an X server of each
// test's own. The theme and the language are changed through the menu and a file is opened through
// the dialog, all with real input (xdotool); the next start shows them again and config.json is
// private to its owner. A corrupt config.json is moved aside, and a stored window placement applies.
// The whole-window captures stay in the build folder.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/scratch_folder.h"
#include "tests/viewer/probe_file.h"
#include "tests/viewer/viewer_process.h"
#include "tests/viewer/viewer_scenes.h"

namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using vexa::test::Image;
using vexa::test::ProcessResult;
using vexa::test::RunOptions;
using vexa::test::XServer;

// The English layout of a 1280 x 720 window at (0, 0) (there is no window manager to move it).
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 720;
constexpr int kViewMenuX = 68; // "View" in the menu bar
constexpr int kMenuBarY = 12;
constexpr int kMenuItemX = 110;       // inside the View menu
constexpr int kInterfaceStyleY = 107; // View > Interface Style
constexpr int kLanguageY = 129;       // View > Language
constexpr int kSubmenuX = 280;        // inside either submenu
constexpr int kSubmenuThirdY = 151;   // "Drafting Light" under Interface Style
constexpr int kSubmenuSecondY = 151;  // "Simplified Chinese" under Language (it opens one row lower)
constexpr int kRecentEntryX = 40;     // the first entry of the Files panel's recent list
constexpr int kRecentEntryY = 127;

struct Region
{
    int x0, y0, x1, y1;
};
constexpr Region kMenuStrip = {0, 0, 420, 24};     // the menu bar's texts
constexpr Region kEmptyPanel = {5, 420, 230, 680}; // the Files panel below its content
constexpr Region kViewport = {245, 55, 985, 690};
constexpr Region kFilesPanel = {0, 30, 240, 600};

// The red of the Files panel's notices.
bool isNoticeRed(const uint8_t* p)
{
    return p[0] > 200 && p[1] > 60 && p[1] < 130 && p[2] > 50 && p[2] < 120;
}

double meanBrightness(const Image& image, Region r)
{
    double sum = 0.0;
    size_t count = 0;
    for (int y = r.y0; y < std::min(r.y1, image.height); ++y)
        for (int x = r.x0; x < std::min(r.x1, image.width); ++x)
        {
            const uint8_t* p = image.at(x, y);
            sum += (p[0] + p[1] + p[2]) / 3.0;
            ++count;
        }
    return count == 0 ? 0.0 : sum / static_cast<double>(count);
}

Image crop(const Image& image, Region r)
{
    Image out;
    if (image.width < r.x1 || image.height < r.y1)
        return out;
    out.width = r.x1 - r.x0;
    out.height = r.y1 - r.y0;
    for (int y = r.y0; y < r.y1; ++y)
        out.rgba.insert(out.rgba.end(), image.at(r.x0, y), image.at(r.x0, y) + size_t(out.width) * 4);
    return out;
}

size_t countIn(const Image& image, Region r, bool (*test)(const uint8_t*))
{
    size_t count = 0;
    for (int y = r.y0; y < std::min(r.y1, image.height); ++y)
        for (int x = r.x0; x < std::min(r.x1, image.width); ++x)
            count += test(image.at(x, y)) ? 1 : 0;
    return count;
}

bool isLightTheme(const Image& screen)
{
    return meanBrightness(screen, kEmptyPanel) > 200.0;
}

// The orientation scene: its red and its green splat are in the viewport.
bool showsScene(const Image& screen)
{
    return countIn(screen, kViewport, vexa::test::isRed) > 20 && countIn(screen, kViewport, vexa::test::isGreen) > 20;
}

uint32_t modeOf(const fs::path& path)
{
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

class ViewerConfig : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = vexa::test::freshTestFolder("viewer_config");
        home = root / "home";
        work = root / "work";
        fs::create_directories(home);
        fs::create_directories(work);
        configFile = home / ".config" / "VexaViewer" / "config.json";
        probe = std::make_unique<vexa::test::ProbeFile>(root / "probe.txt");
        server = XServer::start();
        ASSERT_NE(server, nullptr);
    }
    void TearDown() override
    {
        if (viewer > 0)
            vexa::test::waitProcess(viewer, 1s); // kills what is still running
        server.reset();
        fs::remove_all(root);
    }

    // Starts the viewer with `args` and waits for its window; false when it does not appear.
    bool start(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {})
    {
        RunOptions options;
        options.args = std::move(args);
        // GTK keeps its file-chooser settings in memory: the test has no settings daemon
        options.env = {{"DISPLAY", server->display()},
                       {"GSETTINGS_BACKEND", "memory"},
                       {"NO_AT_BRIDGE", "1"},
                       {"VEXA_ITEM_PROBE_FILE", probe->path().string()}};
        options.env.insert(options.env.end(), env.begin(), env.end());
        fs::remove(probe->path()); // the last run's file would answer for this one
        viewer = vexa::test::startProcess(VEXA_VIEWER_PATH, options, home, work);
        window = server->waitForWindow("Pellix Viewer", vexa::test::kFactLimit);
        if (!window.empty())
            probe->expectFact("frames.10"); // the first frames are drawn
        return !window.empty();
    }

    // Closes the window as a window manager would; the program's exit status.
    ProcessResult close()
    {
        EXPECT_TRUE(server->requestClose(window));
        const ProcessResult result = vexa::test::waitProcess(viewer, 60s);
        viewer = -1;
        return result;
    }

    // Waits for the viewer to end by itself.
    ProcessResult waitForExit()
    {
        const ProcessResult result = vexa::test::waitProcess(viewer, 90s);
        viewer = -1;
        return result;
    }

    // The screen once `done` holds for it, or the last capture after `limit`.
    Image captureUntil(const std::function<bool(const Image&)>& done, std::chrono::seconds limit = 30s) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        Image screen = server->captureScreen();
        while (!(screen.width > 0 && done(screen)) && std::chrono::steady_clock::now() < deadline)
        {
            // the screen changes only when the program presents a frame (a program that has ended
            // presents none: the screen is captured again after a while then)
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            probe->waitForFramesPass(3, std::min<std::chrono::milliseconds>(left, 2s));
            screen = server->captureScreen();
        }
        return screen;
    }

    // Moves the pointer to (x, y) in the window (which lies at (0, 0)) and waits until the program
    // has seen it there.
    void movePointer(int x, int y) const
    {
        // a move to where the pointer is already sends no event (and a closed dialog may have left the
        // program without one): it comes from a pixel beside
        server->xdotool(
            {"mousemove", std::to_string(x + 1), std::to_string(y), "mousemove", std::to_string(x), std::to_string(y)});
        probe->expectPointerAt(x, y);
    }

    // The pointer off the window: no hover state, no tooltip, on screen.
    void moveAway() const
    {
        server->xdotool({"mousemove", "1910", "1070"});
        probe->expectPointerOff(kWindowWidth, kWindowHeight);
        probe->expectFramesPass(3);
    }

    // View > the menu item at `itemY` > the submenu item at `submenuY`, with the pointer.
    void chooseFromViewMenu(int itemY, int submenuY) const
    {
        server->xdotool({"windowfocus", "--sync", window});
        server->xdotool({"mousemove", std::to_string(kViewMenuX), std::to_string(kMenuBarY), "click", "1"});
        probe->expectFact("popup.open");
        movePointer(kMenuItemX, itemY);
        probe->expectPopupOver(kSubmenuX, itemY); // the submenu opens while the item is hovered
        movePointer(kSubmenuX, itemY);
        movePointer(kSubmenuX, submenuY);
        server->xdotool({"click", "1"});
        probe->expectFact("popup.open", false);
    }

    // Ctrl+O over the viewport, then the path typed into the dialog; empty when it took the path.
    std::string openThroughDialog(const fs::path& path) const
    {
        server->xdotool({"windowfocus", "--sync", window});
        movePointer(600, 400);
        server->xdotool({"key", "ctrl+o"});
        return server->answerFileChooser("Open model file", path, vexa::test::ChooserField::Location);
    }

    json readConfig() const { return json::parse(vexa::test::readFileText(configFile), nullptr, false); }

    // Polls config.json until `done` holds for it (at most `limit`); the last content read.
    json configWhen(const std::function<bool(const json&)>& done, std::chrono::seconds limit = 20s) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        json config = readConfig();
        // the program saves from its frame: each new frame (or a while, once it has ended) is worth a look
        probe->waitFor(
            [&]
            {
                config = readConfig();
                return done(config);
            },
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
        return config;
    }

    static void keep(const Image& screen, const std::string& name)
    {
        EXPECT_TRUE(vexa::test::savePng(crop(screen, {0, 0, kWindowWidth, kWindowHeight}),
                                        fs::path(VEXA_TEST_OUTPUT_DIR) / name))
            << name;
    }

    fs::path root;
    fs::path home;
    fs::path work;
    fs::path configFile;
    std::unique_ptr<vexa::test::ProbeFile> probe;
    std::unique_ptr<XServer> server;
    pid_t viewer = -1;
    std::string window;
};

// Checks a restart with real input: the first run creates a private config.json holding only the
// device id; the theme (View > Interface Style > Drafting Light) and the language (View > Language >
// Simplified Chinese) are chosen in the menu and a file is opened through the dialog; after closing,
// the second start shows the light theme, the Chinese menu and the file in the recent list (a click
// opens it), config.json keeps mode 0600 and the device id, and removing the entry through its context
// menu saves the empty list at once. The capture of the second start is kept as
// viewer_config_second_start.png.
TEST_F(ViewerConfig, ThemeLanguageAndRecentFileSurviveRestart)
{
    const fs::path scene = work / "models" / "restart.ply";
    fs::create_directories(scene.parent_path());
    ASSERT_TRUE(vexa::test::writePlyScene(vexa::test::orientationCloud(), scene));
    const std::string scenePath = fs::canonical(scene).string();

    // ---- first run ----
    ASSERT_TRUE(start({})) << "the viewer's window did not appear";
    ASSERT_TRUE(vexa::test::waitForFile(configFile, 10s)) << "no config.json at " << configFile;
    const json created = readConfig();
    ASSERT_TRUE(created.is_object()) << vexa::test::readFileText(configFile);
    ASSERT_TRUE(created.contains("device_id") && created["device_id"].is_string());
    const std::string deviceId = created["device_id"].get<std::string>();
    EXPECT_EQ(deviceId.size(), 36u);
    EXPECT_EQ(created, json({{"device_id", deviceId}}));
    EXPECT_EQ(modeOf(configFile), 0600u);

    moveAway();
    const Image graphite = server->captureScreen();
    EXPECT_LT(meanBrightness(graphite, kEmptyPanel), 80.0) << "the first run is not in the dark default theme";

    chooseFromViewMenu(kInterfaceStyleY, kSubmenuThirdY);
    moveAway();
    EXPECT_TRUE(isLightTheme(captureUntil(isLightTheme, 10s))) << "Drafting Light was not applied";

    ASSERT_EQ("", openThroughDialog(scene));
    EXPECT_TRUE(showsScene(captureUntil(showsScene, 60s))) << "the opened file is not shown";
    // a change of the recent list is saved at once
    const json opened = configWhen([&](const json& c) { return c.is_object() && c.contains("recent_files"); });
    EXPECT_EQ(opened["recent_files"], json::array({scenePath}));

    moveAway();
    const Image english = server->captureScreen();
    chooseFromViewMenu(kLanguageY, kSubmenuSecondY);
    moveAway();
    const Image chinese = captureUntil(
        [&](const Image& screen)
        { return vexa::test::meanAbsoluteDifference(crop(screen, kMenuStrip), crop(english, kMenuStrip)) > 2.0; });
    EXPECT_GT(vexa::test::meanAbsoluteDifference(crop(chinese, kMenuStrip), crop(english, kMenuStrip)), 2.0)
        << "the menu bar did not change its language";
    keep(chinese, "viewer_config_first_run.png");

    ProcessResult result = close();
    EXPECT_TRUE(result.exited && result.exitCode == 0) << "exit " << result.exitCode << " signal " << result.signal;
    const json saved = readConfig();
    ASSERT_TRUE(saved.is_object()) << vexa::test::readFileText(configFile);
    EXPECT_EQ(saved["ui"], json({{"language", "zh-CN"}, {"theme", "light"}}));
    EXPECT_EQ(saved["recent_files"], json::array({scenePath}));
    EXPECT_EQ(saved["device_id"], deviceId);
    EXPECT_EQ(saved["window"], json({{"height", kWindowHeight}, {"width", kWindowWidth}, {"x", 0}, {"y", 0}}));
    for (const char* key : {"camera_bookmarks", "model_transform", "recent_workspaces", "render"})
        EXPECT_TRUE(saved.contains(key)) << key;
    EXPECT_EQ(modeOf(configFile), 0600u);

    // ---- second run ----
    ASSERT_TRUE(start({})) << "the viewer's window did not appear again";
    moveAway();
    const Image second = captureUntil(
        [&](const Image& screen)
        {
            return isLightTheme(screen) &&
                   vexa::test::meanAbsoluteDifference(crop(screen, kMenuStrip), crop(chinese, kMenuStrip)) < 1.0;
        });
    keep(second, "viewer_config_second_start.png");
    EXPECT_TRUE(isLightTheme(second)) << "the light theme is not back";
    EXPECT_LT(vexa::test::meanAbsoluteDifference(crop(second, kMenuStrip), crop(chinese, kMenuStrip)), 1.0)
        << "the menu bar is not the Chinese one";
    EXPECT_FALSE(showsScene(second)) << "nothing is opened at start";

    // the recent entry is listed: a click opens it
    server->xdotool({"windowfocus", "--sync", window});
    movePointer(kRecentEntryX, kRecentEntryY);
    server->xdotool({"click", "1"});
    EXPECT_TRUE(showsScene(captureUntil(showsScene, 60s))) << "the recent entry did not open the file";

    // its context menu's last item, "Remove from Recent Files", empties the list, saved at once
    movePointer(kRecentEntryX, kRecentEntryY);
    server->xdotool({"click", "3"});
    // a loaded machine draws a frame in seconds: the keys go only to a menu that is open, and Return
    // only once a frame has moved to its last item
    probe->expectFact("popup.open");
    server->xdotool({"key", "Up"});
    probe->expectFramesPass(2);
    server->xdotool({"key", "Return"});
    const json removed = configWhen([](const json& c) { return c.is_object() && c["recent_files"].empty(); });
    EXPECT_EQ(removed["recent_files"], json::array()) << "the removal was not saved";

    result = close();
    EXPECT_TRUE(result.exited && result.exitCode == 0) << "exit " << result.exitCode << " signal " << result.signal;
    const json last = readConfig();
    EXPECT_EQ(last["ui"], json({{"language", "zh-CN"}, {"theme", "light"}}));
    EXPECT_EQ(last["recent_files"], json::array());
    EXPECT_EQ(last["device_id"], deviceId);
    EXPECT_EQ(modeOf(configFile), 0600u);
}

// Checks that a config.json that is not JSON is found moved aside byte for byte after start-up, that
// the Files panel says so while the run goes on (the settings in use are the defaults), and that the
// run then writes a complete new config.json with a fresh device id in its place. The capture is kept
// as viewer_config_unreadable.png.
TEST_F(ViewerConfig, CorruptConfigIsMovedAsideByteForByte)
{
    fs::create_directories(configFile.parent_path());
    using namespace std::string_literals;
    const std::string corrupt = "{\"recent_files\": [\"/a.ply\"], \"ui\": {\"theme\": \"li\x00\xff"s; // cut short
    std::ofstream(configFile, std::ios::binary).write(corrupt.data(), static_cast<std::streamsize>(corrupt.size()));
    ::chmod(configFile.c_str(), 0644);

    ASSERT_TRUE(start({}));
    const auto showsNotice = [](const Image& screen) { return countIn(screen, kFilesPanel, isNoticeRed) > 30; };
    const Image screen = captureUntil(showsNotice);
    keep(screen, "viewer_config_unreadable.png");
    EXPECT_GT(countIn(screen, kFilesPanel, isNoticeRed), 30u) << "the Files panel does not tell";
    const ProcessResult result = close();
    EXPECT_TRUE(result.exited && result.exitCode == 0) << "exit " << result.exitCode << " signal " << result.signal;

    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(configFile.parent_path()))
        if (entry.path().filename().string().starts_with("config.json.unreadable-"))
            aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(vexa::test::readFileText(aside[0]), corrupt);

    const json written = readConfig();
    ASSERT_TRUE(written.is_object()) << vexa::test::readFileText(configFile);
    EXPECT_EQ(written["device_id"].get<std::string>().size(), 36u);
    EXPECT_EQ(written["ui"], json({{"language", "en"}, {"theme", "graphite"}}));
    EXPECT_EQ(written["recent_files"], json::array());
    EXPECT_EQ(modeOf(configFile), 0600u) << "the replacement is a new file";
}

// Checks that a config.json kept as a symbolic link into a dotfiles folder (as dotfile managers do)
// stays that link through a run: the program's saves land in the link's target, which keeps its mode,
// and no file replaces the link.
TEST_F(ViewerConfig, ConfigKeptAsLinkStaysALink)
{
    const fs::path dotfiles = home / "dotfiles" / "viewer";
    fs::create_directories(dotfiles);
    fs::create_directories(configFile.parent_path());
    const fs::path target = dotfiles / "config.json";
    std::ofstream(target) << json({{"device_id", "kept_id-1"}, {"ui", {{"theme", "light"}}}}).dump();
    ::chmod(target.c_str(), 0640);
    fs::create_symlink("../../dotfiles/viewer/config.json", configFile);

    ASSERT_TRUE(start({}, {{"VEXA_EXIT_AFTER_FRAMES", "20"}}));
    const ProcessResult result = waitForExit();
    EXPECT_TRUE(result.exited && result.exitCode == 0) << "exit " << result.exitCode << " signal " << result.signal;

    EXPECT_TRUE(fs::is_symlink(configFile)) << "the link was replaced by a file";
    const json written = json::parse(vexa::test::readFileText(target), nullptr, false);
    ASSERT_TRUE(written.is_object()) << vexa::test::readFileText(target);
    EXPECT_EQ(written["device_id"], "kept_id-1");
    EXPECT_EQ(written["ui"], json({{"language", "en"}, {"theme", "light"}}));
    EXPECT_TRUE(written.contains("window")) << "the run's save did not reach the target";
    EXPECT_EQ(modeOf(target), 0640u);
    for (const auto& entry : fs::directory_iterator(configFile.parent_path()))
        EXPECT_EQ(entry.path().filename(), "config.json") << "left beside the link";
}

// Checks that a stored window placement, render settings and a bookmark list apply at start-up (the
// window comes up at the stored size and position), and that the next save keeps them and the device
// id while it drops a key the program does not know.
TEST_F(ViewerConfig, StoredPlacementAndSettingsApply)
{
    fs::create_directories(configFile.parent_path());
    const json stored = {
        {"device_id", "abc_DEF-123"},
        {"window", {{"x", 100}, {"y", 50}, {"width", 1000}, {"height", 600}}},
        {"render", {{"quality", {{"sh_degree", 2}}}, {"display", {{"show_grid", false}}}}},
        {"model_transform", {{"uniform_scale", 5000}}},
        {"camera_bookmarks", json::array({{{"name", "Entry"}}, 5})},
        {"unknown_key", true},
    };
    std::ofstream(configFile) << stored.dump();
    ::chmod(configFile.c_str(), 0640);

    ASSERT_TRUE(start({}));
    const vexa::test::CommandOutput geometry = server->xdotool({"getwindowgeometry", window});
    EXPECT_NE(geometry.out.find("Position: 100,50"), std::string::npos) << geometry.out;
    EXPECT_NE(geometry.out.find("Geometry: 1000x600"), std::string::npos) << geometry.out;
    const ProcessResult result = close();
    EXPECT_TRUE(result.exited && result.exitCode == 0) << "exit " << result.exitCode << " signal " << result.signal;

    const json saved = readConfig();
    ASSERT_TRUE(saved.is_object()) << vexa::test::readFileText(configFile);
    EXPECT_EQ(saved["device_id"], "abc_DEF-123");
    EXPECT_FALSE(saved.contains("unknown_key"));
    EXPECT_EQ(saved["window"], json({{"height", 600}, {"width", 1000}, {"x", 100}, {"y", 50}}));
    EXPECT_EQ(saved["render"]["quality"]["sh_degree"], 2);
    EXPECT_EQ(saved["render"]["display"]["show_grid"], false);
    EXPECT_EQ(saved["model_transform"]["uniform_scale"], 1000.0);
    ASSERT_EQ(saved["camera_bookmarks"].size(), 2u);
    EXPECT_EQ(saved["camera_bookmarks"][0]["name"], "Entry");
    EXPECT_EQ(saved["camera_bookmarks"][1]["name"], "View 2");
    EXPECT_EQ(modeOf(configFile), 0640u) << "an existing file keeps its mode";
}

} // namespace
