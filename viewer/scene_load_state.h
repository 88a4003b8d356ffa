#pragma once

// The background load's state machine, apart from threads and GPU work so it can be tested alone:
// idle -> parsing -> parsed -> upload-announced -> idle. Requests are refused in every state but idle.

#include <string>
#include <string_view>

namespace vexa
{

enum class LoadStage
{
    Idle,
    Parsing,         // the task runs on a pool thread
    Parsed,          // the scene waits; "Preparing GPU upload" is shown
    UploadAnnounced, // "Uploading to GPU" has been on screen for one frame
};

// What the main loop does in this frame's poll.
enum class LoadPollAction
{
    None,
    PollTask,         // poll the task's future with a zero wait
    ShowUploading,    // show the uploading overlay and return: the upload runs next frame
    UploadAndInstall, // create the GPU buffers now and install the scene
};

class SceneLoadState
{
public:
    LoadStage stage() const { return current; }
    bool busy() const { return current != LoadStage::Idle; }

    // Starts a load; false (and nothing changes) while another one is under way.
    bool begin()
    {
        if (busy())
            return false;
        current = LoadStage::Parsing;
        return true;
    }

    // The task's result was taken: a parsed scene waits for the upload, or the load ended.
    void taskFinished(bool parsed) { current = parsed ? LoadStage::Parsed : LoadStage::Idle; }

    // Moves the upload on by one frame.
    LoadPollAction poll()
    {
        switch (current)
        {
        case LoadStage::Idle:
            return LoadPollAction::None;
        case LoadStage::Parsing:
            return LoadPollAction::PollTask;
        case LoadStage::Parsed:
            current = LoadStage::UploadAnnounced;
            return LoadPollAction::ShowUploading;
        case LoadStage::UploadAnnounced:
            current = LoadStage::Idle;
            return LoadPollAction::UploadAndInstall;
        }
        return LoadPollAction::None;
    }

    // Back to idle from any state (shut-down waits for the task and drops its result).
    void reset() { current = LoadStage::Idle; }

private:
    LoadStage current = LoadStage::Idle;
};

// The overlay's detail line: the stage text, ": " and the file-name part of the path (the text after
// the last '/' or '\'); the whole path when that part is empty.
std::string loadStageDetail(std::string_view path, std::string_view stageText);

} // namespace vexa
