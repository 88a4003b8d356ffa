#pragma once

// The usage-event call sites of the viewer. Events pass through here so that every site names its
// action and content now; without an event client in this build they are dropped here.

#include <string_view>

namespace vexa
{

// One usage event: `action` is the catalogue name ("app_start"), `content` its compact JSON text or "".
inline void trackEvent(std::string_view action, std::string_view content)
{
    static_cast<void>(action);
    static_cast<void>(content);
}

} // namespace vexa
