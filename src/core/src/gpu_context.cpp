#include "src/core/gpu_context.h"

#include <cstdint>
#include <cstring>

#include <spdlog/spdlog.h>

#include "src/core/device_features.h"

namespace vexa
{

namespace
{

// Toggles chained to the instance or device descriptor, with storage for their names.
struct TogglesChain
{
    std::vector<const char*> enabled;
    std::vector<const char*> disabled;
    WGPUDawnTogglesDescriptor descriptor = WGPU_DAWN_TOGGLES_DESCRIPTOR_INIT;

    WGPUChainedStruct* chain()
    {
        descriptor.enabledToggleCount = enabled.size();
        descriptor.enabledToggles = enabled.empty() ? nullptr : enabled.data();
        descriptor.disabledToggleCount = disabled.size();
        descriptor.disabledToggles = disabled.empty() ? nullptr : disabled.data();
        return &descriptor.chain;
    }
};

void onAdapterRequestEnded(WGPURequestAdapterStatus status, WGPUAdapter adapter, WGPUStringView message,
                           void* userdata1, void*)
{
    if (status == WGPURequestAdapterStatus_Success)
        *static_cast<WGPUAdapter*>(userdata1) = adapter;
    else
        spdlog::error("Adapter request failed: {}", fromStringView(message));
}

void onDeviceRequestEnded(WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView message, void* userdata1,
                          void*)
{
    if (status == WGPURequestDeviceStatus_Success)
        *static_cast<WGPUDevice*>(userdata1) = device;
    else
        spdlog::error("Device request failed: {}", fromStringView(message));
}

void onDeviceLost(const WGPUDevice*, WGPUDeviceLostReason reason, WGPUStringView message, void* userdata1, void*)
{
    // Releasing the device at shut-down reports Destroyed or CallbackCancelled: not a fault.
    if (reason == WGPUDeviceLostReason_Destroyed || reason == WGPUDeviceLostReason_CallbackCancelled)
    {
        spdlog::debug("Device released (reason {})", static_cast<uint32_t>(reason));
        return;
    }
    static_cast<GpuErrorLog*>(userdata1)->deviceLost = true;
    spdlog::error("Device lost (reason {}): {}", static_cast<uint32_t>(reason), fromStringView(message));
}

void onUncapturedError(const WGPUDevice*, WGPUErrorType type, WGPUStringView message, void* userdata1, void*)
{
    const std::string text = fromStringView(message);
    GpuErrorLog* log = static_cast<GpuErrorLog*>(userdata1);
    log->uncapturedErrorCount += 1;
    log->lastUncapturedError = std::string(errorTypeName(type)) + ": " + text;
    spdlog::error("GPU error ({}): {}", errorTypeName(type), text);
}

GpuInstance createInstance(bool enableImmediateErrorHandling)
{
    TogglesChain toggles;
    if (enableImmediateErrorHandling)
        toggles.enabled.push_back("enable_immediate_error_handling");

    // TimedWaitAny lets waitForFuture wait with a time-out. ShaderSourceSPIRV, where Dawn offers it,
    // lets the interface fall back to its SPIR-V shaders when its WGSL is refused; without the
    // instance feature Dawn rejects every SPIR-V module ("SPIR-V is disallowed").
    WGPUInstanceFeatureName features[2] = {WGPUInstanceFeatureName_TimedWaitAny};
    size_t featureCount = 1;
    if (wgpuHasInstanceFeature(WGPUInstanceFeatureName_ShaderSourceSPIRV))
        features[featureCount++] = WGPUInstanceFeatureName_ShaderSourceSPIRV;
    WGPUInstanceDescriptor desc = WGPU_INSTANCE_DESCRIPTOR_INIT;
    desc.nextInChain = toggles.chain();
    desc.requiredFeatureCount = featureCount;
    desc.requiredFeatures = features;
    GpuInstance instance(wgpuCreateInstance(&desc));
    if (!instance)
        spdlog::error("Failed to create WebGPU instance");
    return instance;
}

GpuDevice requestDevice(WGPUAdapter adapter, const GpuContextOptions& options, GpuErrorLog* errors)
{
    // buffer limits: ask for everything the adapter offers
    WGPULimits limits = WGPU_LIMITS_INIT;
    bool haveLimits = false;
    WGPULimits adapterLimits = WGPU_LIMITS_INIT;
    if (wgpuAdapterGetLimits(adapter, &adapterLimits) == WGPUStatus_Success)
    {
        if (std::optional<BufferLimits> chosen = selectBufferLimits(
                adapterLimits.maxBufferSize, adapterLimits.maxStorageBufferBindingSize, WGPU_LIMIT_U64_UNDEFINED))
        {
            limits.maxBufferSize = chosen->maxBufferSize;
            limits.maxStorageBufferBindingSize = chosen->maxStorageBufferBindingSize;
            haveLimits = true;
            spdlog::info("Requesting WebGPU buffer limits: maxBufferSize={} MB, maxStorageBufferBindingSize={} MB",
                         chosen->maxBufferSize >> 20, chosen->maxStorageBufferBindingSize >> 20);
        }
    }
    else
    {
        spdlog::warn("Failed to query adapter limits; using default limits");
    }

    // features
    std::vector<uint32_t> required(options.requiredFeatures.begin(), options.requiredFeatures.end());
    std::vector<uint32_t> optional(options.optionalFeatures.begin(), options.optionalFeatures.end());
    FeatureSelection selection =
        selectDeviceFeatures(required, optional, [adapter](uint32_t feature)
                             { return wgpuAdapterHasFeature(adapter, static_cast<WGPUFeatureName>(feature)) != 0; });
    for (const std::string& warning : selection.warnings)
        spdlog::warn("{}", warning);
    if (!selection.ok)
        return GpuDevice();
    std::vector<WGPUFeatureName> features;
    for (uint32_t feature : selection.features)
        features.push_back(static_cast<WGPUFeatureName>(feature));

    // toggles; "use_dxc" only means something on Windows
    TogglesChain toggles;
    if (options.skipValidation)
        toggles.enabled.push_back("skip_validation");
    if (options.disableRobustness)
        toggles.enabled.push_back("disable_robustness");
    if (options.disableWorkgroupInit)
        toggles.enabled.push_back("disable_workgroup_init");
    if (options.disableLazyClear)
        toggles.disabled.push_back("lazy_clear_resource_on_first_use");
    if (options.nonzeroClearOnCreation)
        toggles.enabled.push_back("nonzero_clear_resources_on_creation_for_testing");
#ifdef __APPLE__
    if (options.metalUseArgumentBuffers)
        toggles.enabled.push_back("metal_use_argument_buffers");
#endif
#ifdef _WIN32
    toggles.enabled.push_back("use_dxc");
#endif

    WGPUDeviceDescriptor desc = WGPU_DEVICE_DESCRIPTOR_INIT;
    desc.nextInChain = toggles.chain();
    desc.label = toStringView("Pellix Viewer Device");
    desc.requiredFeatureCount = features.size();
    desc.requiredFeatures = features.empty() ? nullptr : features.data();
    desc.requiredLimits = haveLimits ? &limits : nullptr;
    desc.defaultQueue.label = toStringView("Default Queue");
    desc.deviceLostCallbackInfo.mode = WGPUCallbackMode_AllowProcessEvents;
    desc.deviceLostCallbackInfo.callback = onDeviceLost;
    desc.deviceLostCallbackInfo.userdata1 = errors;
    desc.uncapturedErrorCallbackInfo.callback = onUncapturedError;
    desc.uncapturedErrorCallbackInfo.userdata1 = errors;

    WGPUDevice slot = nullptr;
    WGPURequestDeviceCallbackInfo callback = WGPU_REQUEST_DEVICE_CALLBACK_INFO_INIT;
    callback.mode = WGPUCallbackMode_AllowProcessEvents;
    callback.callback = onDeviceRequestEnded;
    callback.userdata1 = &slot;
    const WGPUFuture future = wgpuAdapterRequestDevice(adapter, &desc, callback);
    GpuInstance instance(wgpuAdapterGetInstance(adapter)); // the getter adds a reference
    if (!waitForFuture(instance.get(), future, "Device request"))
    {
        if (slot)
            wgpuDeviceRelease(slot);
        return GpuDevice();
    }
    return GpuDevice(slot);
}

} // namespace

GpuContextOptions startupGpuContextOptions(bool gpuTiming)
{
    GpuContextOptions options;
    const bool validate = gpuValidationRequested();
    options.enableImmediateErrorHandling = false;
    options.skipValidation = !validate;
    // The GPU layer's bounds checks of shader memory stay on: an index or a count that came from
    // memory no pass wrote reads or writes within its buffer instead of past it. They cost about 4% of
    // a frame's work at 100k splats and 10% at 1M on a software GPU (render_bench --robustness=both).
    options.disableRobustness = false;
    options.disableWorkgroupInit = true; // our shaders initialise their workgroup memory themselves
    // Every buffer and texture is written before it is read (the counters are cleared by each frame,
    // the rest is written whole or read only as far as a frame wrote it), so the GPU layer need not
    // zero new ones on their first use. On a software GPU that zeroing ran on one thread over fresh
    // memory: a third of a large model's upload, and its first frame zeroed the intersection room whole
    // when the frame needs part of it.
    options.disableLazyClear = true;
    options.nonzeroClearOnCreation = validate;
    options.metalUseArgumentBuffers = true;
    options.powerPreference = WGPUPowerPreference_HighPerformance;
    options.optionalFeatures.push_back(WGPUFeatureName_Subgroups);
    if (gpuTiming)
        options.optionalFeatures.push_back(WGPUFeatureName_TimestampQuery);
    return options;
}

std::unique_ptr<GpuContext> GpuContext::create(const GpuContextOptions& options)
{
    std::unique_ptr<GpuContext> context(new GpuContext());

    // instance
    context->instanceHandle = createInstance(options.enableImmediateErrorHandling);
    if (!context->instanceHandle)
        return nullptr;

    // adapter
    {
        WGPURequestAdapterOptions adapterOptions = WGPU_REQUEST_ADAPTER_OPTIONS_INIT;
        adapterOptions.powerPreference = options.powerPreference;
        WGPUAdapter slot = nullptr;
        WGPURequestAdapterCallbackInfo callback = WGPU_REQUEST_ADAPTER_CALLBACK_INFO_INIT;
        callback.mode = WGPUCallbackMode_AllowProcessEvents;
        callback.callback = onAdapterRequestEnded;
        callback.userdata1 = &slot;
        const WGPUFuture future = wgpuInstanceRequestAdapter(context->instance(), &adapterOptions, callback);
        const bool waited = waitForFuture(context->instance(), future, "Adapter request");
        context->adapterHandle = GpuAdapter(slot);
        if (!waited || !context->adapterHandle)
            return nullptr;
    }

    // device
    context->deviceHandle = requestDevice(context->adapter(), options, context->errors.get());
    if (!context->deviceHandle)
        return nullptr;

    spdlog::info("Dawn initialized successfully");
    return context;
}

bool GpuContext::hasFeature(WGPUFeatureName feature) const
{
    return wgpuDeviceHasFeature(device(), feature) != 0;
}

bool waitForFuture(WGPUInstance instance, WGPUFuture future, std::string_view name)
{
    constexpr int kAttempts = 50;
    constexpr uint64_t kSliceNs = 100'000'000; // 100 ms, so the whole wait stays near 5 s
    for (int attempt = 0; attempt < kAttempts; ++attempt)
    {
        WGPUFutureWaitInfo info = WGPU_FUTURE_WAIT_INFO_INIT;
        info.future = future;
        const WGPUWaitStatus status = wgpuInstanceWaitAny(instance, 1, &info, kSliceNs);
        wgpuInstanceProcessEvents(instance);
        if (status == WGPUWaitStatus_Success)
            return true;
        if (status == WGPUWaitStatus_Error)
        {
            spdlog::error("{} wait failed", name);
            return false;
        }
    }
    spdlog::error("{} timed out", name);
    // The callback still points at the caller's storage (a status on its stack): returning before it
    // ran would let it write there later. Wait for it, then report the timeout.
    WGPUFutureWaitInfo info = WGPU_FUTURE_WAIT_INFO_INIT;
    info.future = future;
    wgpuInstanceWaitAny(instance, 1, &info, UINT64_MAX);
    wgpuInstanceProcessEvents(instance);
    return false;
}

void storeCallbackStatus(WGPUQueueWorkDoneStatus status, WGPUStringView, void* userdata1, void*)
{
    *static_cast<uint32_t*>(userdata1) = static_cast<uint32_t>(status);
}

void storeCallbackStatus(WGPUMapAsyncStatus status, WGPUStringView, void* userdata1, void*)
{
    *static_cast<uint32_t*>(userdata1) = static_cast<uint32_t>(status);
}

GpuInstance instanceOfDevice(WGPUDevice device)
{
    if (!device)
        return GpuInstance();
    GpuAdapter adapter(wgpuDeviceGetAdapter(device)); // both getters add a reference
    return GpuInstance(adapter ? wgpuAdapterGetInstance(adapter.get()) : nullptr);
}

std::string fromStringView(WGPUStringView view)
{
    if (view.data == nullptr)
        return std::string();
    if (view.length == WGPU_STRLEN)
        return std::string(view.data, std::strlen(view.data));
    return std::string(view.data, view.length);
}

const char* errorTypeName(WGPUErrorType type)
{
    switch (type)
    {
    case WGPUErrorType_Validation:
        return "Validation";
    case WGPUErrorType_OutOfMemory:
        return "OutOfMemory";
    case WGPUErrorType_Internal:
        return "Internal";
    case WGPUErrorType_NoError:
    case WGPUErrorType_Unknown:
    case WGPUErrorType_Force32:
        break;
    }
    return "Unknown";
}

} // namespace vexa
