#include <string>

#include <gtest/gtest.h>

#include "viewer/screenshot_requests.h"

namespace
{

using vexa::CaptureFrame;
using vexa::CaptureOrigin;
using vexa::CaptureStepKind;

// Checks the extension rule of the Screenshot dialog's answer, folders included.
TEST(ScreenshotRequests, ExtensionRule)
{
    const struct
    {
        const char* chosen;
        const char* written;
    } cases[] = {
        {"shot", "shot.png"},
        {"shot.jpeg", "shot.jpeg"},
        {".hidden", ".hidden.png"},
        {"name.", "name."},
        {"/home/u/shots/view", "/home/u/shots/view.png"},
        {"/home/u/shots.d/view", "/home/u/shots.d/view.png"},
        {"/home/u/.config", "/home/u/.config.png"},
        {"C:\\shots\\a.b.png", "C:\\shots\\a.b.png"},
        {"/tmp/..png", "/tmp/..png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vexa::screenshotPathWithExtension(c.chosen), c.written) << c.chosen;
}

CaptureFrame frame(bool modelLoaded, bool hasOutput, bool capturePending, bool scheduleDue)
{
    return CaptureFrame{modelLoaded, hasOutput, capturePending, scheduleDue};
}

// Checks that a dialog capture that cannot start (no model) fails at once and leaves nothing behind:
// the next command-line capture goes to its numbered file, never to the user's path.
TEST(ScreenshotRequests, DialogWithoutModelNeverRedirectsLaterCaptures)
{
    vexa::ScreenshotRequests requests;
    requests.requestDialogCapture("/home/u/mine.png");
    const vexa::CaptureStep failed = requests.step(frame(false, false, false, false));
    EXPECT_EQ(failed.kind, CaptureStepKind::FailDialog);
    EXPECT_EQ(failed.path, "/home/u/mine.png");
    EXPECT_FALSE(requests.dialogWaiting());

    const vexa::CaptureStep scheduled = requests.step(frame(true, true, false, true));
    EXPECT_EQ(scheduled.kind, CaptureStepKind::StartScheduled);
    const vexa::CaptureTag delivered = requests.takeDelivered();
    EXPECT_EQ(delivered.origin, CaptureOrigin::CommandLine);
    EXPECT_EQ(delivered.path, "");
}

// Checks that a dialog capture waits while a command-line capture is in flight or the model has no
// output yet, then starts with its own path, and that each delivery carries the tag it started with.
TEST(ScreenshotRequests, DialogWaitsItsTurnAndKeepsItsPath)
{
    vexa::ScreenshotRequests requests;
    EXPECT_EQ(requests.step(frame(true, true, false, true)).kind, CaptureStepKind::StartScheduled);
    requests.requestDialogCapture("/home/u/a.png");
    EXPECT_EQ(requests.step(frame(true, true, true, false)).kind, CaptureStepKind::None); // in flight
    EXPECT_EQ(requests.takeDelivered().origin, CaptureOrigin::CommandLine);
    EXPECT_EQ(requests.step(frame(true, false, false, true)).kind, CaptureStepKind::None); // no output yet
    const vexa::CaptureStep started = requests.step(frame(true, true, false, true));
    EXPECT_EQ(started.kind, CaptureStepKind::StartDialog); // the dialog goes before a due entry
    EXPECT_EQ(started.path, "/home/u/a.png");
    EXPECT_EQ(requests.step(frame(true, true, true, true)).kind, CaptureStepKind::None);
    const vexa::CaptureTag delivered = requests.takeDelivered();
    EXPECT_EQ(delivered.origin, CaptureOrigin::Dialog);
    EXPECT_EQ(delivered.path, "/home/u/a.png");
    EXPECT_EQ(requests.step(frame(true, true, false, true)).kind, CaptureStepKind::StartScheduled);
}

// Checks that a capture that ends without pixels is reported once with its own tag and frees the
// way for the next one; one still in flight is not lost.
TEST(ScreenshotRequests, LostCaptureEndsWithItsTag)
{
    vexa::ScreenshotRequests requests;
    requests.requestDialogCapture("/home/u/b.png");
    ASSERT_EQ(requests.step(frame(true, true, false, false)).kind, CaptureStepKind::StartDialog);
    EXPECT_FALSE(requests.takeLost(true).has_value());
    const std::optional<vexa::CaptureTag> lost = requests.takeLost(false);
    ASSERT_TRUE(lost.has_value());
    EXPECT_EQ(lost->origin, CaptureOrigin::Dialog);
    EXPECT_EQ(lost->path, "/home/u/b.png");
    EXPECT_FALSE(requests.takeLost(false).has_value());
    EXPECT_EQ(requests.step(frame(true, true, false, true)).kind, CaptureStepKind::StartScheduled);
}

// Checks that a frame the renderer could not draw settles what waits for its output: a dialog
// capture fails with its path, a due command-line entry fails (the caller consumes it), and nothing
// is recorded as in flight; a frame that is not due fails nothing.
TEST(ScreenshotRequests, FrameThatCouldNotBeDrawnFailsWhatWaits)
{
    CaptureFrame undrawn = frame(true, false, false, false);
    undrawn.drawFailed = true;
    vexa::ScreenshotRequests requests;
    EXPECT_EQ(requests.step(undrawn).kind, CaptureStepKind::None);
    requests.requestDialogCapture("/home/u/c.png");
    const vexa::CaptureStep dialog = requests.step(undrawn);
    EXPECT_EQ(dialog.kind, CaptureStepKind::FailDialog);
    EXPECT_EQ(dialog.path, "/home/u/c.png");
    EXPECT_FALSE(requests.dialogWaiting());

    undrawn.scheduleDue = true;
    EXPECT_EQ(requests.step(undrawn).kind, CaptureStepKind::FailScheduled);
    EXPECT_FALSE(requests.takeLost(false).has_value()) << "a failed entry counts as a capture in flight";
    EXPECT_EQ(requests.step(frame(true, true, false, true)).kind, CaptureStepKind::StartScheduled);
}

// Checks that a newer dialog choice replaces one still waiting, and that a model being loaded counts
// as a model whose output will come.
TEST(ScreenshotRequests, NewerDialogChoiceReplacesWaitingOne)
{
    vexa::ScreenshotRequests requests;
    requests.requestDialogCapture("/first.png");
    EXPECT_EQ(requests.step(frame(true, false, false, false)).kind, CaptureStepKind::None);
    requests.requestDialogCapture("/second.png");
    const vexa::CaptureStep started = requests.step(frame(true, true, false, false));
    EXPECT_EQ(started.kind, CaptureStepKind::StartDialog);
    EXPECT_EQ(started.path, "/second.png");
}

} // namespace
