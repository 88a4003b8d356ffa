#pragma once

// The frame rate the status bar shows: one sample per half second of frame time, the mean over the
// frames of that half second.

#include <cstdint>

namespace vexa
{

struct FrameRate
{
    float accumulatedTime = 0.0f; // seconds since the last sample
    int32_t accumulatedFrames = 0;
    float fps = 0.0f;     // of the last sample, 0 before the first
    float frameMs = 0.0f; // mean frame time of the last sample, milliseconds

    // Counts one frame of `dt` seconds; a dt of 0 or less is ignored.
    void addFrameTime(float dt);
};

} // namespace vexa
