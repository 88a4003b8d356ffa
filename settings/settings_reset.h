#pragma once

// The reset of all settings as an ordered plan of steps, decided from what exists when the user
// confirms it. The App carries the steps out in this order; a step about an object that does not
// exist is left out. What the reset keeps: the recent files and workspaces, the language, the window
// position, model A itself, a background load, the Simplify settings and job, and the online state.

#include <vector>

namespace vexa
{

inline constexpr int kResetWindowWidth = 1280; // pixels
inline constexpr int kResetWindowHeight = 720;

enum class ResetStep
{
    ClearPendingInput,       // dropped files, a pending screenshot path, the shortcut key states
    DefaultRenderSettings,   // the Render Settings panel: default settings, identity transform
    PushMainRenderer,        // the defaults into model A's renderer at once
    ClearMainEnvironment,    // the main renderer's environment map and the record of its skybox
    RebindModelA,            // model A's buffers bound again (a filter preview may be bound)
    ClearCompareEnvironment, // the compare renderer's environment map and the record of its skybox
    ClearBookmarks,          // no bookmarks, no selection, no fly-to
    CloseCompareSlot,        // compare slot B emptied
    WaitForGpuIdle,          // submitted frames may still read the filter preview's buffers
    DropFilterPreview,       // its scene, then its buffers
    DefaultFilter,           // the Splat Filter options, an empty result, preview off
    DefaultEffect,           // the animation effect and its animate switch
    ResetReadbackTimer,      // the counters' read-back timer
    LeaveFullscreen,         // the panels and menu come back ...
    RebuildLayout,           // ... in the default layout, built again in the next frame
    DefaultTheme,            // graphite
    DefaultCameraPanel,      // the Camera panel's mode, field of view and tuning
    DefaultCameraController, // the controller's mode and tuning
    ReleaseCursor,           // a captured first-person cursor
    ResetCamera,             // frames model A, or the start pose without a model
    DefaultWindowSize,       // kResetWindowWidth x kResetWindowHeight; the position stays
    SaveConfig,              // config.json written with the reset values and the kept lists
};

// What exists at the moment of the reset.
struct ResetFacts
{
    bool mainRenderer = false;         // model A's renderer
    bool modelGpuData = false;         // model A's splat buffers
    bool compareRenderer = false;      // compare slot B's renderer
    bool filterPreviewGpuData = false; // the Splat Filter preview's buffers
};

// The steps in the order they run.
std::vector<ResetStep> planSettingsReset(const ResetFacts& facts);

} // namespace vexa
