#pragma once

// The WebGPU instance, adapter and device that every GPU resource hangs off, plus the bounded wait
// on a WebGPU future and the status-storing callback used by every asynchronous request.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <webgpu/webgpu.h>

#include "src/core/gpu_handle.h"

namespace vexa
{

struct GpuContextOptions
{
    bool enableImmediateErrorHandling = false; // instance toggle "enable_immediate_error_handling"
    bool skipValidation = false;               // device toggle "skip_validation"
    bool disableRobustness = false;            // device toggle "disable_robustness"
    bool disableWorkgroupInit = false;         // device toggle "disable_workgroup_init"
    bool metalUseArgumentBuffers = false;      // device toggle "metal_use_argument_buffers" (Apple only)
    bool disableLazyClear = false;             // device toggle "lazy_clear_resource_on_first_use" off
    bool nonzeroClearOnCreation = false;       // device toggle "nonzero_clear_resources_on_creation_for_testing"
    WGPUPowerPreference powerPreference = WGPUPowerPreference_HighPerformance;
    std::vector<WGPUFeatureName> requiredFeatures; // the device fails unless the adapter has every one
    std::vector<WGPUFeatureName> optionalFeatures; // requested when the adapter has them
};

// The start-up options: fast toggles (validation off, no workgroup zeroing, no zeroing of new buffers
// and textures) with robustness kept on, optional Subgroups and, with `gpuTiming`, TimestampQuery.
// When gpuValidationRequested() says so (tests set VEXA_GPU_VALIDATION=1; debug builds default to on)
// validation stays on and every new resource starts filled with non-zero bytes, so a read of memory
// nothing wrote shows in the images and counters the tests compare.
GpuContextOptions startupGpuContextOptions(bool gpuTiming);

// Uncaptured errors and device loss as reported by the device callbacks (main thread only).
struct GpuErrorLog
{
    uint64_t uncapturedErrorCount = 0;
    std::string lastUncapturedError; // "<type>: <message>" of the latest uncaptured error
    bool deviceLost = false;
};

class GpuContext
{
public:
    // A fully built context (instance, adapter and device all present), or null after logging why.
    static std::unique_ptr<GpuContext> create(const GpuContextOptions& options);
    ~GpuContext() = default; // members release device, adapter, instance in that order

    GpuContext(const GpuContext&) = delete;
    GpuContext& operator=(const GpuContext&) = delete;

    WGPUInstance instance() const { return instanceHandle.get(); }
    WGPUAdapter adapter() const { return adapterHandle.get(); }
    WGPUDevice device() const { return deviceHandle.get(); }

    bool hasFeature(WGPUFeatureName feature) const;
    const GpuErrorLog& errorLog() const { return *errors; }

private:
    GpuContext() = default;

    // Declared first so the callbacks' target outlives the device.
    std::unique_ptr<GpuErrorLog> errors = std::make_unique<GpuErrorLog>();
    GpuInstance instanceHandle;
    GpuAdapter adapterHandle;
    GpuDevice deviceHandle;
};

// Waits for one future: up to 50 attempts of wgpuInstanceWaitAny with 100 ms each followed by
// wgpuInstanceProcessEvents. True on success; false after an error log ("{name} wait failed" or
// "{name} timed out"). A timed-out wait still returns only once the future is done, so its callback
// never writes into storage the caller has let go.
bool waitForFuture(WGPUInstance instance, WGPUFuture future, std::string_view name);

// Work-done and buffer-map callbacks: store the status into the uint32_t that userdata1 points to.
void storeCallbackStatus(WGPUQueueWorkDoneStatus status, WGPUStringView message, void* userdata1, void* userdata2);
void storeCallbackStatus(WGPUMapAsyncStatus status, WGPUStringView message, void* userdata1, void* userdata2);

// The instance a device was created from, as a new owned reference (null for a null device).
GpuInstance instanceOfDevice(WGPUDevice device);

// The text of a WebGPU string view (a null pointer is empty; WGPU_STRLEN means NUL-terminated).
std::string fromStringView(WGPUStringView view);

// "Validation", "OutOfMemory", "Internal" or "Unknown".
const char* errorTypeName(WGPUErrorType type);

} // namespace vexa
