#pragma once

// When the command-line screenshots are taken. The entries are consumed in order; the position in
// the list is also the count of screenshots written or attempted (a dialog screenshot moves it too),
// which numbers the files "screenshot-<n>.png".

#include <cstdint>
#include <vector>

namespace vexa
{

class ScreenshotSchedule
{
public:
    // Replaces the list and starts again at its first entry.
    void setFrames(std::vector<int32_t> frames);

    // Called once per rendered frame, after the frame counter moved to `frameCounter`. True when a
    // capture should be requested now: the next entry is due (its frame is this one or has passed),
    // the frame has rendered output and no capture is in flight. So a frame without output (the first
    // frame, before the viewport has a size) delays an entry instead of swallowing it. An entry that
    // is not above the one before it (1,1 or 5,3) would stand for a frame already gone: it is never
    // taken, and neither is anything after it.
    bool shouldCapture(int32_t frameCounter, bool hasOutput, bool capturePending) const;

    // Called when a screenshot's pixels arrive: advances to the next entry and returns the file number
    // (1 for the first screenshot of the run).
    int32_t takeScreenshotNumber() { return ++index; }

    int32_t screenshotIndex() const { return index; }

    // True when no entry is left that can still be taken: all were consumed, or the next one is not
    // above the one before it.
    bool exhausted() const;

private:
    std::vector<int32_t> frames;
    int32_t index = 0;
};

} // namespace vexa
