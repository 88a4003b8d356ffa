#pragma once

// Which screenshot capture runs, and where its pixels go. Every capture carries its origin and its
// path from the moment it starts, so a dialog capture that could not start never redirects a later
// command-line capture into the user's file, and a command-line capture never takes a dialog's path.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexa
{

// The Screenshot dialog's answer with ".png" appended when its file name has no extension. The
// extension is the part from the last dot of the file name (after the last '/' or '\') to its end; a
// dot that is the file name's first character does not count, and a name ending in a dot has the
// extension ".". So "shot" -> "shot.png", "shot.jpeg" and "name." stay, ".hidden" -> ".hidden.png".
std::string screenshotPathWithExtension(std::string_view utf8Path);

enum class CaptureOrigin
{
    CommandLine, // a "--screenshot" frame: numbered "screenshot-<n>.png" in the current directory
    Dialog,      // the Screenshot dialog: the path the user chose
};

struct CaptureTag
{
    CaptureOrigin origin = CaptureOrigin::CommandLine;
    std::string path; // UTF-8; empty for command-line captures
};

// The frame's facts the decision needs.
struct CaptureFrame
{
    bool modelLoaded = false;    // model A is on screen (or being loaded: its output will come)
    bool hasOutput = false;      // the renderer drew this frame
    bool capturePending = false; // the renderer's read-back of an earlier capture is in flight
    bool scheduleDue = false;    // a command-line entry is due (ScreenshotSchedule::shouldCapture)
    bool drawFailed = false;     // the renderer was asked for this frame and could draw nothing
};

enum class CaptureStepKind
{
    None,
    StartDialog,    // request a capture for the waiting dialog path
    StartScheduled, // request a capture for the due command-line entry
    FailDialog,     // the dialog path cannot be captured (no model): report it and drop it
    FailScheduled,  // the due command-line entry cannot be captured (the model cannot be drawn)
};

struct CaptureStep
{
    CaptureStepKind kind = CaptureStepKind::None;
    std::string path; // the dialog path for StartDialog and FailDialog
};

class ScreenshotRequests
{
public:
    // The Screenshot dialog chose `path`; it is captured on the next frame that can. A newer choice
    // replaces one still waiting.
    void requestDialogCapture(std::string path);
    bool dialogWaiting() const { return waitingDialogPath.has_value(); }
    // Forgets a dialog capture that has not started yet (one in flight still delivers to its path).
    void dropWaitingDialogCapture() { waitingDialogPath.reset(); }

    // Once per rendered frame, after rendering. A waiting dialog capture goes first; it waits while
    // another capture is in flight or the model's output is not there yet, and fails when no model
    // is loaded or the renderer could not draw it. Otherwise a due command-line entry starts, or fails
    // when the model could not be drawn (no output would ever come). A start records the capture's tag.
    CaptureStep step(const CaptureFrame& frame);

    // The pixels of the capture in flight arrived: its tag (command line when none was recorded).
    CaptureTag takeDelivered();

    // The tag of a capture that ended without pixels: recorded as started, yet the renderer has no
    // capture in flight (the request was not taken, or its read-back failed). Empty otherwise.
    std::optional<CaptureTag> takeLost(bool capturePending);

private:
    std::optional<std::string> waitingDialogPath;
    std::optional<CaptureTag> inFlight;
};

} // namespace vexa
