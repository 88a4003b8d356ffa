// The viewer program's online services, end to end under Xvfb: with no service configured a run opens
// no network connection at all; with services configured on loopback servers the events and the
// version check arrive there, and the status bar shows the update notice. The whole-window captures
// (status bar, About, Keyboard Shortcuts and Send Feedback popups) stay in the build folder.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "tests/support/loopback_server.h"
#include "tests/support/scratch_folder.h"
#include "tests/viewer/probe_file.h"
#include "tests/viewer/viewer_process.h"
#include "tests/viewer/viewer_scenes.h"

namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vexa::test::Image;
using vexa::test::LoopbackServer;
using vexa::test::RecordedRequest;
using vexa::test::Reply;
using vexa::test::RunOptions;

constexpr const char* kSettingNames[] = {"VEXA_EVENT_URL",   "VEXA_FEEDBACK_URL",     "VEXA_FEEDBACK_TOKEN",
                                         "VEXA_VERSION_URL", "VEXA_DOWNLOAD_URL",     "VEXA_WEBSITE_URL",
                                         "VEXA_CA_FILE",     "VEXA_VERSION_PLATFORM", "VEXA_OPEN_POPUP"};

void setEnv(RunOptions& options, const std::string& name, const std::string& value)
{
    for (auto& entry : options.env)
        if (entry.first == name)
        {
            entry.second = value;
            return;
        }
    options.env.emplace_back(name, value);
}

// The events a run on a model with a newer version and a screenshot tracks besides "app_start" and
// "render_capability", which come first.
constexpr const char* kRunEvents[] = {"model_open", "desktop_update_available", "export_screenshot"};

// The "action" of each recorded event request that carries one, in the order received.
std::vector<std::string> eventActions(const std::vector<RecordedRequest>& requests)
{
    std::vector<std::string> actions;
    for (const RecordedRequest& request : requests)
    {
        const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
        if (body.is_object() && body.contains("action") && body["action"].is_string())
            actions.push_back(body["action"].get<std::string>());
    }
    return actions;
}

// The orange of the update notice.
bool isNoticeOrange(const uint8_t* p)
{
    return p[0] > 220 && p[1] > 140 && p[1] < 200 && p[2] < 90;
}

class ViewerOnline : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = vexa::test::freshTestFolder("viewer_online");
        home = root / "home";
        work = root / "work";
        fs::create_directories(home);
        fs::create_directories(work);
        probeLog = root / "connections.log";
        // three splats: what the runs check does not depend on the model, and its frames are cheap
        scene = work / "orientation.ply";
        ASSERT_TRUE(vexa::test::writePlyScene(vexa::test::orientationCloud(), scene));
    }
    void TearDown() override { fs::remove_all(root); }

    // A run on the scene that writes one screenshot at frame 3 and ends after `frames` frames
    // (without them, when it is closed), with the connection probe preloaded and every online setting
    // unset.
    RunOptions probedRun(std::optional<int> frames) const
    {
        RunOptions options;
        options.args = {scene.string(), "--screenshot", "3"};
        options.env = {{"LD_PRELOAD", VEXA_CONNECT_PROBE}, {"VEXA_CONNECT_PROBE_LOG", probeLog.string()}};
        if (frames)
            options.env.emplace_back("VEXA_EXIT_AFTER_FRAMES", std::to_string(*frames));
        // a sanitizer runtime insists on coming first; the probe only wraps three libc calls
        const char* asan = std::getenv("ASAN_OPTIONS");
        options.env.emplace_back("ASAN_OPTIONS",
                                 std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
        for (const char* name : kSettingNames)
            options.env.emplace_back(name, "");
        return options;
    }

    Image capture(const RunOptions& options, const std::string& keepAs, const std::function<void()>& ready = {})
    {
        return vexa::test::captureViewerScreen(VEXA_VIEWER_PATH, options, home, work, "screenshot-1.png",
                                               fs::path(VEXA_TEST_OUTPUT_DIR) / keepAs, ready);
    }

    std::vector<std::string> probeLines() const
    {
        std::vector<std::string> lines;
        std::ifstream file(probeLog);
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }

    fs::path root;
    fs::path home;
    fs::path work;
    fs::path probeLog;
    fs::path scene;
};

// Checks that with no service configured the viewer makes no IPv4 or IPv6 socket or connection at
// all, with each popup open in turn: Send Feedback (which then says that feedback cannot be sent),
// Keyboard Shortcuts and About (showing the web site setting, which is only text); the captures are
// kept.
TEST_F(ViewerOnline, NoServiceConfiguredOpensNoConnection)
{
    for (const char* popup : {"feedback", "shortcuts", "about"})
    {
        fs::remove(probeLog);
        fs::remove(work / "screenshot-1.png");
        RunOptions options = probedRun(30);
        setEnv(options, "VEXA_OPEN_POPUP", popup);
        setEnv(options, "VEXA_WEBSITE_URL", "https://www.example.com");
        const Image screen = capture(options, std::string("viewer_popup_") + popup + ".png");
        ASSERT_GT(screen.width, 0) << popup;
        EXPECT_EQ(probeLines(), std::vector<std::string>{}) << popup;
        EXPECT_EQ(vexa::test::countPixels(screen, isNoticeOrange), 0u) << "an update notice without a check";
    }
}

// Checks the services against loopback servers: the usage events reach the event server with their
// headers (the device id from config.json among them), the version check asks the https version
// server (trusted through VEXA_CA_FILE) and its newer version shows the orange update notice in the
// status bar. The capture is kept as viewer_window_status_bar.png.
TEST_F(ViewerOnline, ServicesReachLoopbackServersAndNoticeShows)
{
    const std::unique_ptr<LoopbackServer> events = LoopbackServer::start();
    ASSERT_NE(events, nullptr);
    events->setDefaultReply(Reply::json(200, R"({"code":0})"));
    const std::optional<vexa::test::TestCertificates> certificates = vexa::test::TestCertificates::generate(root);
    ASSERT_TRUE(certificates.has_value());
    const std::unique_ptr<LoopbackServer> version = LoopbackServer::start(&*certificates);
    ASSERT_NE(version, nullptr);
    version->setDefaultReply(Reply::json(200, R"({"data":{"linux":{"version":"9.9.9"},"win":{"version":"1.0"}}})"));

    // the screen is captured, and the run closed, once the last of the events it tracks has arrived:
    // "desktop_update_available" comes in the frame that takes the version check's answer, whose
    // notice is then on screen, and shut-down discards the events still queued; on a slow machine
    // they take any number of frames
    RunOptions options = probedRun(std::nullopt);
    setEnv(options, "VEXA_EVENT_URL", events->url("/api"));
    setEnv(options, "VEXA_VERSION_URL", version->url("/api/desktop/latest"));
    setEnv(options, "VEXA_CA_FILE", certificates->caFile.string());
    const auto allTracked = [](const std::vector<RecordedRequest>& received)
    {
        const std::vector<std::string> actions = eventActions(received);
        return std::ranges::all_of(kRunEvents, [&](const char* expected)
                                   { return std::ranges::find(actions, expected) != actions.end(); });
    };
    const Image screen = capture(options, "viewer_window_status_bar.png",
                                 [&] { EXPECT_TRUE(events->waitUntil(allTracked, vexa::test::kFactLimit)); });
    ASSERT_GT(screen.width, 0);
    EXPECT_GT(vexa::test::countPixels(screen, isNoticeOrange), 30u) << "no update notice on screen";

    // the version check
    const std::vector<RecordedRequest> asked = version->requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].method, "GET");
    EXPECT_EQ(asked[0].target, "/api/desktop/latest");
    EXPECT_EQ(asked[0].header("Accept"), "application/json");

    // the device id program entry stored in config.json (below the run's HOME) goes with every event
    std::ifstream configFile(home / ".config" / "VexaViewer" / "config.json");
    const nlohmann::json config = nlohmann::json::parse(configFile, nullptr, false);
    ASSERT_TRUE(config.is_object() && config.contains("device_id") && config["device_id"].is_string());
    const std::string deviceId = config["device_id"].get<std::string>();
    EXPECT_EQ(deviceId.size(), 36u);

    // the events, in the order they were tracked
    std::vector<std::string> actions;
    for (const RecordedRequest& request : events->requests())
    {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/api/log/app");
        EXPECT_EQ(request.header("App-Name"), "PellixViewerDesktop");
        EXPECT_EQ(request.header("App-Version"), "0.3.0");
        EXPECT_EQ(request.header("Device-Type"), "Linux");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("X-Device-Id"), deviceId);
        const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << request.body;
        actions.push_back(body["action"].get<std::string>());
        if (actions.back() == "desktop_update_available")
        {
            EXPECT_EQ(body["content"], R"({"current_version":"0.3.0","latest_version":"9.9.9"})");
        }
    }
    ASSERT_GE(actions.size(), 4u);
    EXPECT_EQ(actions[0], "app_start");
    EXPECT_EQ(actions[1], "render_capability");
    for (const char* expected : kRunEvents)
        EXPECT_NE(std::find(actions.begin(), actions.end(), expected), actions.end()) << expected;

    // the probe saw connections to the two servers and nowhere else (libcurl also makes a socket to
    // see whether IPv6 works)
    const std::string toEvents = "connect inet 127.0.0.1 " + std::to_string(events->port());
    const std::string toVersion = "connect inet 127.0.0.1 " + std::to_string(version->port());
    bool sawEvents = false;
    bool sawVersion = false;
    for (const std::string& line : probeLines())
    {
        sawEvents = sawEvents || line == toEvents;
        sawVersion = sawVersion || line == toVersion;
        EXPECT_TRUE(line == toEvents || line == toVersion || line.starts_with("socket ")) << line;
    }
    EXPECT_TRUE(sawEvents);
    EXPECT_TRUE(sawVersion);
}

// Checks that the usage event of a model that fails to open carries no piece of the file's name: a
// file named "tax-return.alicesmith" (a PLY under a name the program does not read) is reported with
// the format "other".
TEST_F(ViewerOnline, OpenEventNamesOnlyFormatsTheProgramReads)
{
    const std::unique_ptr<LoopbackServer> events = LoopbackServer::start();
    ASSERT_NE(events, nullptr);
    events->setDefaultReply(Reply::json(200, R"({"code":0})"));
    const fs::path typed = work / "tax-return.alicesmith";
    fs::copy_file(scene, typed);

    RunOptions options;
    options.args = {typed.string()};
    options.env = {{"VEXA_EXIT_AFTER_FRAMES", "60"}};
    for (const char* name : kSettingNames)
        options.env.emplace_back(name, "");
    setEnv(options, "VEXA_EVENT_URL", events->url("/api"));
    const vexa::test::ProcessResult result =
        vexa::test::waitProcess(vexa::test::startProcess(VEXA_VIEWER_PATH, options, home, work), 120s);
    ASSERT_TRUE(result.exited) << "signal " << result.signal << (result.timedOut ? " (timed out)" : "");
    EXPECT_EQ(result.exitCode, 0);

    std::vector<std::string> failures;
    for (const RecordedRequest& request : events->requests())
    {
        const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << request.body;
        EXPECT_EQ(request.body.find("alicesmith"), std::string::npos) << request.body;
        if (body["action"] == "model_open_failed")
            failures.push_back(body["content"].get<std::string>());
    }
    EXPECT_EQ(failures, std::vector<std::string>{R"({"format":"other","stage":"load_scene"})"});
}

} // namespace
