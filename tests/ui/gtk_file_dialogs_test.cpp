// The GTK file dialogs shown for real on an X server of the test's own, answered with xdotool.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/viewer/viewer_process.h"
#include "ui/gtk_file_dialogs.h"

namespace
{

namespace fs = std::filesystem;

using vexa::DialogOutcome;
using vexa::DialogResult;
using vexa::test::XServer;

vexa::FileDialogFilter splatFilter()
{
    return {"3D Gaussian Files", "sog,ply,splat,ksplat,spz"};
}

class GtkFileDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("vexa_gtk_dialogs_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        // GTK keeps its file-chooser settings in memory instead of a settings daemon the test lacks
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Starts an X server of the test's own and points this process (GTK) at it.
    bool startDisplay()
    {
        server = XServer::start();
        if (!server)
            return false;
        ::setenv("DISPLAY", server->display().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        return true;
    }

    // On another thread: waits for the dialog titled `title`, gives it the keyboard and sends `keys`
    // (xdotool argument lists, one per command). The dialog itself runs on this thread.
    std::future<bool> answer(std::string title, std::vector<std::vector<std::string>> commands)
    {
        return std::async(std::launch::async,
                          [this, title, commands]
                          {
                              const std::string id = server->waitForWindow(title, std::chrono::seconds(60));
                              if (id.empty())
                                  return false;
                              std::this_thread::sleep_for(
                                  std::chrono::milliseconds(500)); // the chooser has built its widgets
                              if (server->xdotool({"windowfocus", "--sync", id}).exitCode != 0)
                                  return false;
                              for (const std::vector<std::string>& command : commands)
                              {
                                  if (server->xdotool(command).exitCode != 0)
                                      return false;
                                  std::this_thread::sleep_for(std::chrono::milliseconds(300));
                              }
                              return true;
                          });
    }

    // Runs `show` (a dialog shown on this thread) while `answers` are sent to it from another. A key lost
    // on a busy machine would leave the dialog waiting for ever: the dialogs titled `titles` that are still
    // open 30 s after the last answer was sent are closed, as a window manager's close button does, and
    // the test fails instead of hanging.
    DialogResult answered(const std::function<DialogResult()>& show, std::shared_future<bool> answers,
                          std::vector<std::string> titles)
    {
        std::mutex mutex;
        std::condition_variable wake;
        bool returned = false;
        bool closed = false;
        std::thread closer(
            [&]
            {
                answers.wait();
                std::unique_lock lock(mutex);
                auto limit = std::chrono::seconds(30);
                while (!wake.wait_for(lock, limit, [&] { return returned; }))
                {
                    for (const std::string& title : titles)
                    {
                        const std::string found = server->xdotool({"search", "--onlyvisible", "--name", title}).out;
                        const std::string id = found.substr(0, found.find('\n'));
                        if (!id.empty() && server->requestClose(id))
                            closed = true;
                    }
                    limit = std::chrono::seconds(5); // a closed question brings its chooser back
                }
            });
        const DialogResult result = show();
        {
            std::lock_guard lock(mutex);
            returned = true;
        }
        wake.notify_all();
        closer.join();
        EXPECT_FALSE(closed) << "a dialog was still open 30 s after its answers were sent";
        return result;
    }

    fs::path folder;
    std::unique_ptr<XServer> server;
};

// Checks that without a display both dialogs answer with an error text instead of crashing, and
// that the dialogs can be asked again afterwards.
TEST_F(GtkFileDialogs, MissingDisplayIsAnError)
{
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    const vexa::FileDialogs dialogs = vexa::gtkFileDialogs();
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const DialogResult opened = dialogs.open({"Open model file", splatFilter()});
        EXPECT_EQ(opened.outcome, DialogOutcome::Error);
        EXPECT_NE(opened.error.find("cannot open a display"), std::string::npos) << opened.error;
        EXPECT_TRUE(opened.path.empty());
        const DialogResult saved = dialogs.save({"Save screenshot", {"PNG Image", "png"}, "vexa-screenshot.png"});
        EXPECT_EQ(saved.outcome, DialogOutcome::Error);
        EXPECT_FALSE(saved.error.empty());
    }
}

// Checks the open dialog for real: a path entered in its location field (a non-ASCII file name
// completed by the chooser) and Enter come back as that UTF-8 path; Escape comes back as a cancel.
TEST_F(GtkFileDialogs, OpenDialogReturnsTypedPathOrCancel)
{
    ASSERT_TRUE(startDisplay());
    const fs::path picked = folder / "picked-é.ply";
    std::ofstream(picked) << "ply";
    const vexa::FileDialogs dialogs = vexa::gtkFileDialogs();

    // the typed part stays ASCII (xdotool's typing of other letters races with GTK's keymap); the
    // location field's completion supplies the rest of the one matching name
    const std::string prefix = (folder / "picked-").string();
    std::shared_future<bool> typed =
        answer(
            "Pick a model",
            {{"key", "ctrl+l"}, {"type", "--delay", "20", prefix}, {"sleep", "1.5"}, {"key", "End"}, {"key", "Return"}})
            .share();
    const DialogResult chosen =
        answered([&] { return dialogs.open({"Pick a model", splatFilter()}); }, typed, {"Pick a model"});
    EXPECT_TRUE(typed.get()) << "no dialog to answer";
    EXPECT_EQ(chosen.outcome, DialogOutcome::Chosen) << chosen.error;
    EXPECT_EQ(chosen.path, picked.string());

    std::shared_future<bool> escaped = answer("Pick another", {{"key", "Escape"}}).share();
    const DialogResult cancelled =
        answered([&] { return dialogs.open({"Pick another", splatFilter()}); }, escaped, {"Pick another"});
    EXPECT_TRUE(escaped.get()) << "no dialog to answer";
    EXPECT_EQ(cancelled.outcome, DialogOutcome::Cancelled);
    EXPECT_TRUE(cancelled.path.empty());

    // the dialog has left the screen once the call returned
    EXPECT_TRUE(server->xdotool({"search", "--onlyvisible", "--name", "Pick another"}).out.empty());
}

// Checks the save dialog for real: it proposes the default name, and a name typed over it comes back
// as the full path, exactly as typed (the caller adds the extension).
TEST_F(GtkFileDialogs, SaveDialogReturnsTypedName)
{
    ASSERT_TRUE(startDisplay());
    const vexa::FileDialogs dialogs = vexa::gtkFileDialogs();
    const fs::path target = folder / "shot";
    std::shared_future<bool> typed =
        answer("Save a shot", {{"key", "ctrl+a"}, {"type", "--delay", "20", target.string()}, {"key", "Return"}})
            .share();
    const DialogResult chosen =
        answered([&] { return dialogs.save({"Save a shot", {"PNG Image", "png"}, "vexa-screenshot.png"}); }, typed,
                 {"Save a shot"});
    EXPECT_TRUE(typed.get()) << "no dialog to answer";
    EXPECT_EQ(chosen.outcome, DialogOutcome::Chosen) << chosen.error;
    EXPECT_EQ(chosen.path, target.string());
}

// Checks the question before a file is replaced, asked about the final name (the typed one with its
// extension added): "shot" typed where shot.png exists asks; declining brings the chooser back, where
// Escape cancels and the file stays; accepting answers with shot.png. A name whose final file does not
// exist yet is not asked about.
TEST_F(GtkFileDialogs, SaveDialogAsksBeforeReplacingTheFinalName)
{
    ASSERT_TRUE(startDisplay());
    const fs::path existing = folder / "shot.png";
    std::ofstream(existing) << "old";
    const vexa::FileDialogs dialogs = vexa::gtkFileDialogs();
    vexa::SaveDialogRequest request{"Save a shot", {"PNG Image", "png"}, "vexa-screenshot.png", {}};
    request.finalPath = [](const std::string& path) { return fs::path(path).has_extension() ? path : path + ".png"; };
    const std::vector<std::string> typeShot = {"type", "--delay", "20", (folder / "shot").string()};

    // declined, then cancelled in the chooser that came back
    std::shared_future<bool> declined =
        std::async(std::launch::async,
                   [&]
                   {
                       return answer("Save a shot", {{"key", "ctrl+a"}, typeShot, {"key", "Return"}}).get() &&
                              answer("Replace file?", {{"key", "Escape"}}).get() &&
                              answer("Save a shot", {{"key", "Escape"}}).get();
                   });
    const DialogResult cancelled =
        answered([&] { return dialogs.save(request); }, declined, {"Replace file?", "Save a shot"});
    EXPECT_TRUE(declined.get()) << "no question before shot.png was replaced";
    EXPECT_EQ(cancelled.outcome, DialogOutcome::Cancelled);
    std::ifstream kept(existing);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()), "old");

    // accepted: the answer is the final name
    std::shared_future<bool> accepted =
        std::async(std::launch::async,
                   [&]
                   {
                       return answer("Save a shot", {{"key", "ctrl+a"}, typeShot, {"key", "Return"}}).get() &&
                              answer("Replace file?", {{"key", "alt+r"}}).get();
                   });
    const DialogResult replaced =
        answered([&] { return dialogs.save(request); }, accepted, {"Replace file?", "Save a shot"});
    EXPECT_TRUE(accepted.get()) << "no question before shot.png was replaced";
    EXPECT_EQ(replaced.outcome, DialogOutcome::Chosen) << replaced.error;
    EXPECT_EQ(replaced.path, existing.string());

    // a new final name is not asked about
    std::shared_future<bool> fresh =
        std::async(std::launch::async,
                   [&]
                   {
                       return answer("Save a shot", {{"key", "ctrl+a"},
                                                     {"type", "--delay", "20", (folder / "other").string()},
                                                     {"key", "Return"}})
                           .get();
                   });
    const DialogResult other = answered([&] { return dialogs.save(request); }, fresh, {"Replace file?", "Save a shot"});
    EXPECT_TRUE(fresh.get());
    EXPECT_EQ(other.outcome, DialogOutcome::Chosen) << other.error;
    EXPECT_EQ(other.path, (folder / "other.png").string());
}

} // namespace
