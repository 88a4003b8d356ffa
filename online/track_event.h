#pragma once

// Usage events: the one entry point the other subsystems call, from any thread. The event is queued
// on the process-wide ApiClient and sent in the background; nothing waits and nothing is retried.
// Before ApiClient::init, after ApiClient::shutdown and without an event service, events are dropped.

#include <string>
#include <string_view>

namespace vexa
{

inline constexpr size_t kEventActionMaxBytes = 128;
inline constexpr size_t kEventContentMaxBytes = 4096;
inline constexpr const char* kEventPath = "/log/app";

// The event body: the compact JSON object {"action": the action's first 128 bytes, "content": the
// content's first 4096 bytes}, the content travelling as a JSON string (it is itself compact JSON
// text or empty). A cut that splits a UTF-8 sequence, like any invalid UTF-8, becomes U+FFFD.
std::string makeEventBody(std::string_view action, std::string_view content);

// Queues the event `action` (a catalogue name such as "app_start") with `content` (compact JSON text
// or ""). An empty action does nothing. Never throws.
void trackEvent(std::string_view action, std::string_view content);

} // namespace vexa
