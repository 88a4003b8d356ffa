#pragma once

// The one rule for on/off environment switches, shared by the GPU set-up and the viewer.

namespace vexa
{

// True when the environment variable `name` is set, not empty and not exactly "0" (so "1", "yes",
// "00", "false" and " 0" all enable it). A null name is false.
bool envFlagEnabled(const char* name);

} // namespace vexa
