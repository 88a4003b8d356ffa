/*
 * Converts data read back after rendering: timestamp pairs into per-stage milliseconds with a sum,
 * and padded image rows into tightly packed ones.
 */
#include "src/core/render_readback.h"

#include <cstring>

namespace vexa
{

StageTimings stageTimingsFromTimestamps(std::span<const uint64_t, kStageTimestampCount> nanoseconds)
{
    StageTimings t;
    for (const RenderStageInfo& info : kRenderStages)
    {
        const uint64_t begin = nanoseconds[stageBeginTimestamp(info.stage)];
        const uint64_t end = nanoseconds[stageEndTimestamp(info.stage)];
        // An end before its begin counts as 0 instead of wrapping around; 2,500,000 ns gives 2.5
        // ms.
        t.*info.ms = end >= begin ? static_cast<double>(end - begin) * 1e-6 : 0.0;
        t.total += t.*info.ms;
    }
    t.valid = true;
    return t;
}

bool packImageRows(std::vector<uint8_t>& out, std::span<const uint8_t> mapped, uint32_t width, uint32_t height,
                   uint32_t rowPitchBytes)
{
    const uint64_t rowBytes = uint64_t(width) * 4;
    // The last row needs its full pitch too. On failure out stays untouched.
    if (rowBytes > rowPitchBytes || uint64_t(rowPitchBytes) * height > mapped.size())
        return false;
    out.resize(static_cast<size_t>(rowBytes * height));
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(out.data() + y * rowBytes, mapped.data() + uint64_t(y) * rowPitchBytes, rowBytes);
    return true;
}

} // namespace vexa
