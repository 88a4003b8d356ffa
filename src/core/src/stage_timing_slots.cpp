/*
 * Tracks the state of each read-back slot without touching the GPU. A slot goes from Free to
 * InFlight by markInFlight, to Ready or Failed by markFinished, and back to Free by release. Frame
 * numbers tell older results from newer ones, since slot order says nothing about age.
 */
#include "src/core/stage_timing_slots.h"

#include <cassert>

namespace vexa
{

std::optional<size_t> TimingSlots::slotForNextFrame() const
{
    std::optional<size_t> oldestReady;
    size_t readyCount = 0;
    for (size_t i = 0; i < slots.size(); ++i)
    {
        const Slot& slot = slots[i];
        // A Failed slot holds no result worth keeping, so it is as good as a free one.
        if (slot.state == TimingSlotState::Free || slot.state == TimingSlotState::Failed)
            return i;
        if (slot.state == TimingSlotState::Ready)
        {
            ++readyCount;
            if (!oldestReady || slot.frame < slots[*oldestReady].frame)
                oldestReady = i;
        }
    }
    // a newer finished frame stays behind for the next read
    if (readyCount >= 2)
        return oldestReady;
    // With one Ready slot and the others in flight, the new frame is dropped rather than the only
    // finished result.
    return std::nullopt;
}

void TimingSlots::markInFlight(size_t slot)
{
    assert(slot < slots.size() && slots[slot].state != TimingSlotState::InFlight && "slot already in flight");
    slots[slot].state = TimingSlotState::InFlight;
    // Numbers only grow, so two slots never tie for oldest or newest.
    slots[slot].frame = ++framesWritten;
}

void TimingSlots::markFinished(size_t slot, bool success)
{
    assert(slot < slots.size() && slots[slot].state == TimingSlotState::InFlight && "no map in flight");
    slots[slot].state = success ? TimingSlotState::Ready : TimingSlotState::Failed;
}

void TimingSlots::release(size_t slot)
{
    assert(slot < slots.size() && slots[slot].state != TimingSlotState::InFlight && "map still in flight");
    slots[slot].state = TimingSlotState::Free;
}

std::optional<size_t> TimingSlots::newestReady() const
{
    std::optional<size_t> newest;
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].state == TimingSlotState::Ready && (!newest || slots[i].frame > slots[*newest].frame))
            newest = i;
    return newest;
}

} // namespace vexa
