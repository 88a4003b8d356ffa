#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "ui/text_table.h"
#include "viewer/dialog_flows.h"

namespace
{

using vexa::DialogOutcome;
using vexa::DialogResult;

// Dialogs that answer from a script and keep the requests they were shown.
struct ScriptedDialogs
{
    std::vector<DialogResult> answers;
    std::vector<vexa::OpenDialogRequest> openRequests;
    std::vector<vexa::SaveDialogRequest> saveRequests;

    vexa::FileDialogs dialogs()
    {
        vexa::FileDialogs d;
        d.open = [this](const vexa::OpenDialogRequest& request)
        {
            openRequests.push_back(request);
            return next();
        };
        d.save = [this](const vexa::SaveDialogRequest& request)
        {
            saveRequests.push_back(request);
            return next();
        };
        return d;
    }

    DialogResult next()
    {
        DialogResult answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
};

// Checks the model dialog: its title and one filter, the chosen path handed back as it came, a
// cancel that is silent and an error that is logged as "NFD error: ..." and gives no path.
TEST(DialogFlows, ChooseModelFile)
{
    ScriptedDialogs script;
    script.answers = {{DialogOutcome::Chosen, "/scans/é/room.spz", ""},
                      {DialogOutcome::Cancelled, "", ""},
                      {DialogOutcome::Error, "", "GTK cannot open a display"}};
    const vexa::FileDialogs dialogs = script.dialogs();

    EXPECT_EQ(vexa::chooseModelFile(dialogs, "Open model file"), std::optional<std::string>("/scans/é/room.spz"));
    vexa::test::LogCapture log;
    EXPECT_EQ(vexa::chooseModelFile(dialogs, "Open model file"), std::nullopt);
    EXPECT_FALSE(log.contains("NFD error"));
    EXPECT_EQ(vexa::chooseModelFile(dialogs, "Load Slot B"), std::nullopt);
    EXPECT_TRUE(log.contains("NFD error: GTK cannot open a display")) << log.text();

    ASSERT_EQ(script.openRequests.size(), 3u);
    EXPECT_EQ(script.openRequests[0].title, "Open model file");
    EXPECT_EQ(script.openRequests[2].title, "Load Slot B");
    EXPECT_EQ(script.openRequests[0].filter.name, "3D Gaussian Files");
    EXPECT_EQ(script.openRequests[0].filter.extensions, "sog,ply,splat,ksplat,spz");
}

// Checks the screenshot dialog: PNG filter, proposed name, and the extension rule on the answer.
TEST(DialogFlows, ChooseScreenshotFileAppliesExtensionRule)
{
    ScriptedDialogs script;
    script.answers = {{DialogOutcome::Chosen, "/shots/shot", ""},
                      {DialogOutcome::Chosen, "/shots/shot.jpeg", ""},
                      {DialogOutcome::Cancelled, "", ""}};
    const vexa::FileDialogs dialogs = script.dialogs();
    EXPECT_EQ(vexa::chooseScreenshotFile(dialogs), std::optional<std::string>("/shots/shot.png"));
    EXPECT_EQ(vexa::chooseScreenshotFile(dialogs), std::optional<std::string>("/shots/shot.jpeg"));
    EXPECT_EQ(vexa::chooseScreenshotFile(dialogs), std::nullopt);
    ASSERT_EQ(script.saveRequests.size(), 3u);
    EXPECT_EQ(script.saveRequests[0].title, "Save screenshot");
    EXPECT_EQ(script.saveRequests[0].filter.name, "PNG Image");
    EXPECT_EQ(script.saveRequests[0].filter.extensions, "png");
    EXPECT_EQ(script.saveRequests[0].defaultName, "vexa-screenshot.png");
    // the dialog confirms replacing the file the capture is written to, the name with ".png" added
    ASSERT_TRUE(script.saveRequests[0].finalPath);
    EXPECT_EQ(script.saveRequests[0].finalPath("/shots/shot"), "/shots/shot.png");
    EXPECT_EQ(script.saveRequests[0].finalPath("/shots/shot.jpeg"), "/shots/shot.jpeg");
}

// Checks the bookmark and workspace dialogs: their filters and proposed names, and the ".json" rule on
// a save answer (appended without an extension, another extension kept).
TEST(DialogFlows, JsonFileDialogs)
{
    ScriptedDialogs script;
    script.answers = {{DialogOutcome::Chosen, "/views/front", ""},
                      {DialogOutcome::Chosen, "/views/front.txt", ""},
                      {DialogOutcome::Cancelled, "", ""},
                      {DialogOutcome::Chosen, "/views/a.json", ""}};
    const vexa::FileDialogs dialogs = script.dialogs();
    EXPECT_EQ(vexa::chooseFileToSave(dialogs, vexa::bookmarkFileSaveRequest(), ".json"),
              std::optional<std::string>("/views/front.json"));
    EXPECT_EQ(vexa::chooseFileToSave(dialogs, vexa::workspaceFileSaveRequest(), ".json"),
              std::optional<std::string>("/views/front.txt"));
    EXPECT_EQ(vexa::chooseFileToSave(dialogs, vexa::workspaceFileSaveRequest(), ".json"), std::nullopt);
    EXPECT_EQ(vexa::chooseFileToOpen(dialogs, vexa::workspaceFileOpenRequest()),
              std::optional<std::string>("/views/a.json"));

    ASSERT_EQ(script.saveRequests.size(), 3u);
    EXPECT_EQ(script.saveRequests[0].filter.name, "Camera Bookmarks");
    EXPECT_EQ(script.saveRequests[0].filter.extensions, "json");
    EXPECT_EQ(script.saveRequests[0].defaultName, "camera-bookmarks.json");
    EXPECT_EQ(script.saveRequests[1].filter.name, "Vexa Workspace");
    EXPECT_EQ(script.saveRequests[1].filter.extensions, "json");
    EXPECT_EQ(script.saveRequests[1].defaultName, "viewer-workspace.json");
    for (const vexa::SaveDialogRequest& request : script.saveRequests)
    {
        ASSERT_TRUE(request.finalPath);
        EXPECT_EQ(request.finalPath("/views/front"), "/views/front.json");
        EXPECT_EQ(request.finalPath("/views/front.txt"), "/views/front.txt");
    }
    ASSERT_EQ(script.openRequests.size(), 1u);
    EXPECT_EQ(script.openRequests[0].filter.name, "Vexa Workspace");
    EXPECT_EQ(vexa::bookmarkFileOpenRequest().filter.extensions, "json");
}

// Checks that the dialogs' texts follow the language and that missing dialogs are an error, not a crash.
TEST(DialogFlows, TranslatedTextsAndMissingDialogs)
{
    ScriptedDialogs script;
    script.answers = {{DialogOutcome::Cancelled, "", ""}};
    vexa::setLanguage(vexa::UiLanguage::SimplifiedChinese);
    EXPECT_EQ(vexa::chooseScreenshotFile(script.dialogs()), std::nullopt);
    const vexa::OpenDialogRequest open = vexa::modelFileRequest(vexa::translate("Open model file"));
    vexa::setLanguage(vexa::UiLanguage::English);
    ASSERT_EQ(script.saveRequests.size(), 1u);
    EXPECT_EQ(script.saveRequests[0].filter.name, "PNG 图像");
    EXPECT_EQ(open.filter.name, "3D 高斯文件");

    vexa::test::LogCapture log;
    EXPECT_EQ(vexa::chooseModelFile(vexa::FileDialogs{}, "Open model file"), std::nullopt);
    EXPECT_EQ(vexa::chooseScreenshotFile(vexa::FileDialogs{}), std::nullopt);
    EXPECT_TRUE(log.contains("NFD error: no file dialog")) << log.text();
}

} // namespace
