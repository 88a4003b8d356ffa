#pragma once

// The status bar's texts: camera mode, splat counts, the model's file name and the frame rate on the
// left; the product and its version on the right; the update notice after it while the version check
// has found a newer release. Pure: the texts come from the record and the current language.

#include <cstdint>
#include <string>
#include <string_view>

namespace vexa
{

inline constexpr size_t kStatusBarLeftMaxBytes = 511;   // what a 512-byte text buffer holds
inline constexpr size_t kStatusBarVisibleMaxBytes = 63; // likewise for 64 bytes
inline constexpr int32_t kVersionStatusUpdateAvailable = 1;

struct StatusBarInput
{
    int32_t cameraMode = 0; // 0 Orbit, 1 Fly, 2 Trackball, 3 FPS
    bool modelLoaded = false;
    std::string_view modelPath; // UTF-8
    uint32_t splatCount = 0;    // 0 without a model
    bool countersValid = false; // the renderer's counters were read at least once
    uint32_t visibleCount = 0;
    float visiblePercent = 0.0f; // of the splat count
    float fps = 0.0f;
    float frameMs = 0.0f;
    int32_t versionStatus = 2; // 1: a newer release exists
    std::string_view latestVersion;
};

struct StatusBarTexts
{
    std::string left;
    std::string right;  // "Pellix Viewer v0.3.0"
    std::string notice; // " | Update available v<latest>", empty without an update
};

// The name of a camera mode in the current language ("FPS" in every language, "Unknown" for a value
// outside 0 to 3).
const char* cameraModeName(int32_t mode);

// The file-name part of `path` (after the last '/' or '\'), or the whole path when that part is empty.
std::string_view modelFileName(std::string_view path);

// The three texts. The left one is "<mode> | <count> Splats | <visible> | <model> | <fps> fps (<ms> ms)",
// with "Visible --" until counters exist for a model, and "--" as the model without one; it is cut
// to 511 bytes at a character boundary.
StatusBarTexts statusBarTexts(const StatusBarInput& input);

} // namespace vexa
