#pragma once

// The App's screenshots: the captures under way with their origin and path, the command-line frames
// to capture, and whether an unattended run ends after the last of them.

#include "viewer/screenshot_requests.h"
#include "viewer/screenshot_schedule.h"

namespace vexa
{

struct ScreenshotsFeature
{
    ScreenshotRequests requests; // origin and path of every capture
    ScreenshotSchedule schedule;
    bool exitAfterLast = false; // VEXA_EXIT_AFTER_SCREENSHOTS, set by scripts/viewer
};

} // namespace vexa
