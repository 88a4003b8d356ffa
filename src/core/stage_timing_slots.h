#pragma once

// The bookkeeping of the renderer's ring of stage-timing read-back buffers, without GPU calls. Each
// frame's timestamps go into a slot of their own, which is mapped in the background; a read takes the
// newest slot whose map has finished and never waits for one still on the GPU.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vexa
{

inline constexpr size_t kStageTimingSlotCount = 3;

enum class TimingSlotState : uint8_t
{
    Free,     // unmapped, may take a frame's timestamps
    InFlight, // the copy is submitted and the map requested
    Ready,    // mapped: holds the timestamps of frame `frame`
    Failed,   // the map ended without success; holds nothing
};

class TimingSlots
{
public:
    // The slot the next frame's timestamps go into: a free or failed one; else the oldest ready slot
    // as long as another slot is ready too (so a read always finds a result once one arrived); nothing
    // when every slot waits for the GPU or holds the only result.
    std::optional<size_t> slotForNextFrame() const;

    // A frame's copy into `slot` is submitted and its map requested; frames are numbered in order.
    void markInFlight(size_t slot);
    // The map of `slot` finished: Ready on success, else Failed.
    void markFinished(size_t slot, bool success);
    // The slot is unmapped again (after a read, or to take a new frame).
    void release(size_t slot);

    // The ready slot of the latest frame; nothing when no slot is ready.
    std::optional<size_t> newestReady() const;

    TimingSlotState state(size_t slot) const { return slots[slot].state; }
    uint64_t frame(size_t slot) const { return slots[slot].frame; } // the order of the frame it holds, from 1

private:
    struct Slot
    {
        TimingSlotState state = TimingSlotState::Free;
        uint64_t frame = 0;
    };
    std::array<Slot, kStageTimingSlotCount> slots{};
    uint64_t framesWritten = 0;
};

} // namespace vexa
