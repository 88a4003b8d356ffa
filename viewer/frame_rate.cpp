/*
 * Sums frame times until they reach half a second, then publishes the means and restarts; 30
 * frames in 0.5 s give 60 fps.
 */
#include "viewer/frame_rate.h"

namespace vexa
{

namespace
{

constexpr float kSampleSeconds = 0.5f;

} // namespace

void FrameRate::addFrameTime(float dt)
{
    if (!(dt > 0.0f))
        return;
    accumulatedTime += dt;
    accumulatedFrames += 1;
    if (accumulatedTime < kSampleSeconds)
        return;
    fps = static_cast<float>(accumulatedFrames) / accumulatedTime;
    frameMs = accumulatedTime * 1000.0f / static_cast<float>(accumulatedFrames);
    accumulatedTime = 0.0f;
    accumulatedFrames = 0;
}

} // namespace vexa
