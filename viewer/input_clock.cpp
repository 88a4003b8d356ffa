#include "viewer/input_clock.h"

#include <algorithm>
#include <cmath>

namespace vexa
{
namespace
{

// The first pass ever steps as one frame at 60 per second would.
constexpr double kFirstStepSeconds = 1.0 / 60.0;

// Pointer positions come as whole pixels from the window system and as floats from ImGui.
constexpr float kSamePositionPixels = 0.5f;

bool sameEvent(const InputEvent& window, const InputEvent& queued)
{
    if (window.kind != queued.kind)
        return false;
    switch (queued.kind)
    {
    case InputKind::Pointer:
        return std::abs(window.x - queued.x) < kSamePositionPixels &&
               std::abs(window.y - queued.y) < kSamePositionPixels;
    case InputKind::Button:
        return window.button == queued.button && window.down == queued.down;
    case InputKind::Key:
        return window.down == queued.down;
    case InputKind::PointerLeft:
    case InputKind::Wheel:
        return true;
    case InputKind::Text:
    case InputKind::Other:
        return false;
    }
    return false;
}

} // namespace

std::vector<std::optional<size_t>> pairInputEvents(std::span<const WindowInputEvent> window,
                                                   std::span<const QueuedInputEvent> queued)
{
    std::vector<std::optional<size_t>> pairs(queued.size());
    size_t next = 0; // the window events before this one are paired or passed over
    std::optional<size_t> lastKeyPress;
    for (size_t i = 0; i < queued.size(); ++i)
    {
        const InputEvent& event = queued[i].event;
        if (event.kind == InputKind::Text)
        {
            pairs[i] = lastKeyPress; // the character of the key press before it
            continue;
        }
        if (event.kind == InputKind::Other)
            continue;
        for (size_t j = next; j < window.size(); ++j)
        {
            if (!sameEvent(window[j].event, event))
                continue;
            pairs[i] = j;
            next = j + 1;
            if (event.kind == InputKind::Key && event.down)
                lastKeyPress = j;
            break;
        }
    }
    return pairs;
}

double InputClock::serverSeconds(uint32_t serverMs)
{
    // consecutive stamps lie far less than 2^31 ms apart, so the signed difference survives the wrap
    if (lastServerMs)
        unwrappedServerMs += static_cast<int32_t>(serverMs - *lastServerMs);
    else
        unwrappedServerMs = serverMs;
    lastServerMs = serverMs;
    return static_cast<double>(unwrappedServerMs) / 1000.0;
}

void InputClock::polled(double polledAt, std::span<const WindowInputEvent> window,
                        std::span<const QueuedInputEvent> added)
{
    if (!started)
    {
        current = polledAt - kFirstStepSeconds;
        started = true;
    }
    lastPoll = polledAt;

    // the offset first, from every event of this poll, so that none of them is put after the poll
    std::vector<double> seconds(window.size());
    for (size_t j = 0; j < window.size(); ++j)
    {
        seconds[j] = serverSeconds(window[j].serverMs);
        const double offset = polledAt - seconds[j];
        serverOffset = serverOffset ? std::min(*serverOffset, offset) : offset;
    }
    const std::vector<std::optional<size_t>> pairs = pairInputEvents(window, added);
    for (size_t i = 0; i < added.size(); ++i)
    {
        if (!pairs[i])
            continue;
        // ids only grow, so the list stays in queue order
        if (!stamps.empty() && added[i].id <= stamps.back().id)
            continue;
        stamps.push_back({added[i].id, seconds[*pairs[i]] + *serverOffset});
    }
}

float InputClock::passStep(std::optional<uint32_t> lastTakenId, bool moreQueued)
{
    std::optional<double> taken;
    while (lastTakenId && !stamps.empty() && stamps.front().id <= *lastTakenId)
    {
        taken = std::max(taken.value_or(stamps.front().seconds), stamps.front().seconds);
        stamps.pop_front();
    }
    double target = current;
    if (taken)
        target = *taken;
    else if (!moreQueued)
        target = lastPoll;
    const float step = std::max(static_cast<float>(target - current), kMinStepSeconds);
    current += static_cast<double>(step); // as ImGui adds it, so both clocks agree
    return step;
}

std::optional<double> InputClock::eventTime(uint32_t id) const
{
    for (const Stamp& stamp : stamps)
        if (stamp.id == id)
            return stamp.seconds;
    return std::nullopt;
}

} // namespace vexa
