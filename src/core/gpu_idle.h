#pragma once

// The blocking wait for the GPU to finish everything submitted so far.

#include <webgpu/webgpu.h>

namespace vexa
{

// Waits, without a time limit, until the device's queue has finished all submitted work; called before
// releasing buffers or renderers that submitted work may still read. False when the instance or the
// device is missing, or the work-done status is anything but Success.
bool waitForGpuIdle(WGPUInstance instance, WGPUDevice device);

} // namespace vexa
