/*
 * Nothing here advances the position, so a due entry stays due on later frames until
 * takeScreenshotNumber moves on; each entry is compared with its predecessor only once it is next.
 */
#include "viewer/screenshot_schedule.h"

#include <utility>

namespace vexa
{

void ScreenshotSchedule::setFrames(std::vector<int32_t> newFrames)
{
    frames = std::move(newFrames);
    index = 0;
}

bool ScreenshotSchedule::shouldCapture(int32_t frameCounter, bool hasOutput, bool capturePending) const
{
    if (exhausted() || capturePending || !hasOutput)
        return false;
    return frames[size_t(index)] <= frameCounter;
}

bool ScreenshotSchedule::exhausted() const
{
    const size_t next = size_t(index);
    if (next >= frames.size())
        return true;
    return next != 0 && frames[next] <= frames[next - 1];
}

} // namespace vexa
