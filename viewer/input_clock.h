#pragma once

// ImGui's clock across the interface passes of a frame. A slow frame applies the input that queued up
// meanwhile in several passes built within a few milliseconds; were ImGui's clock to advance by that
// little between them, two clicks made 0.4 s apart would count as a double-click, and a held key
// would not repeat. So each queued event is given the time it happened (the window system's time
// stamp of the event it came from, put on the program's clock), and each pass runs at the time of the
// last event it takes. A pass that takes nothing (a frame without input) runs at the time the frame
// polled its events: ImGui's clock stays behind the program's by about a frame's work, advances by the
// real time between frames and never goes backwards.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "ui/input_event.h"

namespace vexa
{

// For each of `queued` (in queue order), the index in `window` (the window system's events of the
// same poll, in order) of the event it came from, or nothing: each is paired with the next unpaired
// window event of its kind (the same button and state, the same key state, the same pointer position)
// after the one paired before it, a typed character with the key press before it; events of kind
// Other are never paired.
std::vector<std::optional<size_t>> pairInputEvents(std::span<const WindowInputEvent> window,
                                                   std::span<const QueuedInputEvent> queued);

class InputClock
{
public:
    // The smallest step between two passes (ImGui asks for a positive one).
    static constexpr float kMinStepSeconds = 1e-5f;

    // A poll of the window's events at `polledAt` (seconds on the program's clock): `window` are the
    // window system's input events as they waited before it (empty where their times are unknown),
    // `added` the events the poll put into ImGui's queue. Each added event paired with a window event
    // is given that event's time.
    void polled(double polledAt, std::span<const WindowInputEvent> window, std::span<const QueuedInputEvent> added);

    // The step of ImGui's clock (seconds, at least kMinStepSeconds) to a pass that took ImGui's queued
    // events up to and including `lastTakenId` (nothing: it took none); `moreQueued`: events wait for
    // later passes. The pass runs at the latest time of the events it took; a pass that took none of
    // known time runs just after the pass before it while events wait, else at the last poll's time.
    float passStep(std::optional<uint32_t> lastTakenId, bool moreQueued);

    // ImGui's time of the last pass, on the program's clock.
    double passTime() const { return current; }
    // The time given to queued event `id` that no pass has taken yet.
    std::optional<double> eventTime(uint32_t id) const;

private:
    struct Stamp
    {
        uint32_t id = 0;
        double seconds = 0.0;
    };

    // `serverMs` on a clock that does not wrap around, in seconds.
    double serverSeconds(uint32_t serverMs);

    std::deque<Stamp> stamps; // the timed events still queued, ids increasing
    // the program's clock minus the server's, at most: an event cannot be polled before it happened,
    // so the smallest difference seen between a poll and an event it found is the closest bound
    std::optional<double> serverOffset;
    std::optional<uint32_t> lastServerMs;
    int64_t unwrappedServerMs = 0;
    double lastPoll = 0.0;
    double current = 0.0;
    bool started = false;
};

} // namespace vexa
