#pragma once

// Counts the bind groups the process creates: the executable that links this object stands in for
// wgpuDeviceCreateBindGroup and forwards every call to Dawn's, so the count covers every caller in
// the executable (the renderer and its sort included) without their cooperation.

#include <cstdint>

namespace vexa::test
{

// Bind groups created since the process started.
uint64_t bindGroupsCreated();

} // namespace vexa::test
