#pragma once

// The load of model A as one state machine, from the request to the first frame drawn of the model,
// apart from threads, GPU work and the interface so it can be tested with stand-ins. It holds all the
// load has: the background parse, its result until the upload, the path and start time, and the wait
// of a new model's first frame. The App does what each step's action says.
//
//   idle --begin--> parsing --task ready, model read--> parsed --step--> upload-announced
//        --step--> idle: Finish (the App uploads and installs the model)
//   parsing --task ready, nothing read--> idle: Finish (the App reports the failure)
//
// Requests are refused in every state but idle; abandon() returns any state to idle.
//
// A model installed by a load of either road has its first frame held while the viewport panel's
// size is still changing: the render size of a frame is the one the interface measured in the frame
// before, and while the layout is being built (the program's first frames) a model drawn then would be
// drawn again at the size the layout keeps a frame later, which costs seconds on a software GPU. So the
// first frame waits until the panel measured one size with an area in three interface frames running
// (on a loaded machine the layout's first guess was seen to last two); a model installed while the
// layout is steady is drawn at once. Whether the main renderer has drawn the splats bound to it is the
// renderer's own record: the machine is told it each frame and keeps no copy.
//
// Main thread only; the parse task touches nothing here but its own result. The task must not throw
// (loadSceneTask turns every failure into a result).

#include <cassert>
#include <chrono>
#include <cstdint>
#include <exception>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vexa
{

enum class LoadStage
{
    Idle,
    Parsing,         // the task runs on a pool thread
    Parsed,          // the model read waits; "Preparing GPU upload" is shown
    UploadAnnounced, // "Uploading to GPU" has been on screen for one frame
};

// What the App does in this frame's step of the load.
enum class LoadAction
{
    None,          // no background load under way
    ShowParsing,   // the task has not finished: the parsing overlay, its texts kept current
    ShowParsed,    // the task read the model: "Preparing GPU upload"
    ShowUploading, // "Uploading to GPU" is drawn this frame, so the blocking upload runs in the next
    Finish,        // the load ends now: takeResult() holds the model read, or why nothing was
};

// `ResultT` has `scene` (testable as a bool: null when nothing was read) and `path` (the file read).
template <typename ResultT> class ModelLoad
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kSettledMeasurements = 3;

    LoadStage stage() const { return current; }
    bool busy() const { return current != LoadStage::Idle; }
    // The file of the background load under way (UTF-8, absolute); empty when there is none.
    const std::string& path() const { return loadPath; }
    // When the background load under way, or the last one, began.
    Clock::time_point startTime() const { return start; }

    // Starts the background load of `path`, whose parse is `parse`, begun at `now`. Only while idle:
    // the caller refuses a request while busy().
    void begin(std::string path, std::future<ResultT> parse, Clock::time_point now)
    {
        assert(!busy() && "a load request is refused while another one is under way");
        loadPath = std::move(path);
        start = now;
        task = std::move(parse);
        result.reset();
        current = LoadStage::Parsing;
    }

    // One step of the background load, once per frame before the frame renders. `held`: the parse's
    // result is held back (a test's switch), so the load stays in parsing.
    LoadAction step(bool held)
    {
        switch (current)
        {
        case LoadStage::Idle:
            return LoadAction::None;
        case LoadStage::Parsing:
            if (held || !task.valid() || task.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return LoadAction::ShowParsing;
            result = task.get();
            if (!result->scene)
            {
                current = LoadStage::Idle; // a failed parse ends in the frame its result is taken
                return LoadAction::Finish;
            }
            loadPath = result->path;
            current = LoadStage::Parsed;
            return LoadAction::ShowParsed;
        case LoadStage::Parsed:
            current = LoadStage::UploadAnnounced;
            return LoadAction::ShowUploading;
        case LoadStage::UploadAnnounced:
            current = LoadStage::Idle;
            return LoadAction::Finish;
        }
        return LoadAction::None;
    }

    // The result of the load that ended with Finish; the load under way is forgotten.
    ResultT takeResult()
    {
        assert(result && current == LoadStage::Idle && "a result is taken once, after Finish");
        ResultT taken = std::move(*result);
        result.reset();
        loadPath.clear();
        return taken;
    }

    // Waits for a running task without a time limit and drops its result and the model read, whatever
    // the stage; the load is idle afterwards. The message of an exception that came out of the task,
    // or empty.
    std::string abandon()
    {
        std::string failure;
        if (task.valid())
        {
            try
            {
                task.get();
            }
            catch (const std::exception& error)
            {
                failure = error.what();
            }
        }
        result.reset();
        loadPath.clear();
        current = LoadStage::Idle;
        return failure;
    }

    // ---- The first frame of an installed model ----

    // A model from a load begun at `loadStart` was installed: its first frame waits for a settled panel.
    void installed(Clock::time_point loadStart) { firstFrameOf = loadStart; }

    // The panel's content size the interface measured this frame (0 x 0 when it has no area).
    void panelMeasured(uint32_t width, uint32_t height)
    {
        const bool same = width == lastWidth && height == lastHeight;
        sameInARow = same ? sameInARow + 1 : 1;
        lastWidth = width;
        lastHeight = height;
        settled = sameInARow >= kSettledMeasurements && width != 0 && height != 0;
    }

    // `boundDrawn`, here and below: the main renderer has drawn the splats bound to it.
    // True while an installed model waits for its first frame.
    bool firstFrameWaiting(bool boundDrawn) const { return firstFrameOf.has_value() && !boundDrawn; }

    // True when the frame about to render may draw model A: no first frame waits, or the panel's size
    // is settled and `held` (a test's switch holding the first frame) is off.
    bool mayDraw(bool boundDrawn, bool held) const { return !firstFrameWaiting(boundDrawn) || (settled && !held); }

    // After the frame rendered: once the installed model was drawn, the start of its load (once);
    // nothing otherwise.
    std::optional<Clock::time_point> takeFirstFrame(bool boundDrawn)
    {
        if (!firstFrameOf || !boundDrawn)
            return std::nullopt;
        return std::exchange(firstFrameOf, std::nullopt);
    }

private:
    LoadStage current = LoadStage::Idle;
    std::future<ResultT> task;     // the background parse
    std::optional<ResultT> result; // the task's result, from the frame it is taken until the App takes it
    std::string loadPath;
    Clock::time_point start{};

    std::optional<Clock::time_point> firstFrameOf; // the load start of the installed model not drawn yet
    uint32_t lastWidth = 0;
    uint32_t lastHeight = 0;
    int sameInARow = 0; // measurements of the last size, the last one included
    bool settled = false;
};

// The overlay's detail line: the stage text, ": " and the file-name part of the path (the text after
// the last '/' or '\'); the whole path when that part is empty.
std::string loadStageDetail(std::string_view path, std::string_view stageText);

} // namespace vexa
