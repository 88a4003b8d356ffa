/*
 * Blocks the calling thread until the work submitted so far to the device's queue is done, by
 * waiting without a time-out on a future from that queue.
 */
#include "src/core/gpu_idle.h"

#include <cstdint>
#include <limits>

#include "src/core/gpu_context.h"
#include "src/core/gpu_handle.h"

namespace vexa
{

bool waitForGpuIdle(WGPUInstance instance, WGPUDevice device)
{
    if (!instance || !device)
        return false;

    GpuQueue queue(wgpuDeviceGetQueue(device));
    uint32_t status = WGPUQueueWorkDoneStatus_Error; // overwritten by the callback inside the wait
    WGPUQueueWorkDoneCallbackInfo callback = WGPU_QUEUE_WORK_DONE_CALLBACK_INFO_INIT;
    // The callback can run only inside the wait below, while status is still alive on this stack.
    callback.mode = WGPUCallbackMode_WaitAnyOnly;
    callback.callback = storeCallbackStatus;
    callback.userdata1 = &status;
    WGPUFutureWaitInfo wait = WGPU_FUTURE_WAIT_INFO_INIT;
    wait.future = wgpuQueueOnSubmittedWorkDone(queue.get(), callback);
    const WGPUWaitStatus waited = wgpuInstanceWaitAny(instance, 1, &wait, std::numeric_limits<uint64_t>::max());
    // A completed wait only means the callback ran; its status tells whether the work itself
    // succeeded.
    return waited == WGPUWaitStatus_Success && wait.completed && status == WGPUQueueWorkDoneStatus_Success;
}

} // namespace vexa
