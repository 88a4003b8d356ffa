/*
 * Creates buffers, shader modules and compute pipelines on a WebGPU device and turns a failure
 * into a logged message and an empty handle. The creators of single objects open a GpuErrorScope
 * before their GPU calls and read it once with finish(), so errors come back as text where they
 * arose. ComputePipelineBatch instead starts several creations, lets a callback fill one outcome
 * for each, and collects them at the end in the order of the requests. Sampler and blend presets
 * and device queries complete the set.
 */
#include "src/core/gpu_resources.h"

#include <spdlog/spdlog.h>

#include "src/core/device_features.h"
#include "src/core/gpu_context.h"

namespace vexa
{

namespace
{

struct ScopeResult
{
    // Stays false when the pop fails or its callback never runs, which finish() reports as a
    // problem.
    bool done = false;
    WGPUErrorType type = WGPUErrorType_NoError;
    std::string message;
};

void onScopePopped(WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView message, void* userdata1, void*)
{
    ScopeResult* result = static_cast<ScopeResult*>(userdata1);
    result->done = status == WGPUPopErrorScopeStatus_Success;
    result->type = type;
    // Copied, because the message view is valid only during the callback.
    result->message = fromStringView(message);
}

// One scope catches one kind of error, hence a scope for each filter. The constructor pushes and
// finish() pops exactly this array's length, which keeps the device's scope stack balanced.
constexpr WGPUErrorFilter kScopeFilters[] = {WGPUErrorFilter_Validation, WGPUErrorFilter_OutOfMemory,
                                             WGPUErrorFilter_Internal};

} // namespace

// Until finish(), errors of these kinds go to the scopes and not to the uncaptured-error callback.
// Scopes form a stack, so nested GpuErrorScope objects must finish in reverse order.
GpuErrorScope::GpuErrorScope(WGPUDevice device) : device(device)
{
    for (WGPUErrorFilter filter : kScopeFilters)
        wgpuDevicePushErrorScope(device, filter);
}

// On an early exit this still pops the scopes; the errors found then are dropped.
GpuErrorScope::~GpuErrorScope()
{
    if (!finished)
        (void)finish();
}

std::string GpuErrorScope::finish()
{
    // Set first so that the destructor does not pop a second time. Call finish() once per object,
    // since each call pops a full set of scopes.
    finished = true;
    GpuInstance instance = instanceOfDevice(device);
    std::string errors;
    // The innermost scope pops first, so the joined text runs from internal to out-of-memory to
    // validation errors, for example "OutOfMemory: a; Validation: b".
    for (size_t i = 0; i < std::size(kScopeFilters); ++i)
    {
        ScopeResult result;
        WGPUPopErrorScopeCallbackInfo callback = WGPU_POP_ERROR_SCOPE_CALLBACK_INFO_INIT;
        callback.mode = WGPUCallbackMode_AllowProcessEvents;
        callback.callback = onScopePopped;
        callback.userdata1 = &result;
        const WGPUFuture future = wgpuDevicePopErrorScope(device, callback);
        const bool waited = waitForFuture(instance.get(), future, "Error scope");
        std::string problem;
        // A pop that did not complete counts as an error, since nothing is then known about the
        // calls it covered.
        if (!waited || !result.done)
            problem = "error scope did not complete";
        else if (result.type != WGPUErrorType_NoError)
            problem = std::string(errorTypeName(result.type)) + ": " + result.message;
        if (!problem.empty())
            errors += (errors.empty() ? "" : "; ") + problem;
    }
    return errors;
}

namespace
{

GpuBuffer createCheckedBuffer(WGPUDevice device, std::string_view owner, std::string_view label, WGPUBufferUsage usage,
                              uint64_t sizeBytes, bool mappedAtCreation)
{
    // Rounds up to the multiple of 4 that mapping at creation and queue writes need: 5 becomes 8,
    // and 8 stays 8. Adding 3 to a size above UINT64_MAX - 3 would wrap to 0, so such a size
    // becomes the maximum and the check below sees a huge buffer, not an empty one.
    const uint64_t alignedBytes = sizeBytes > UINT64_MAX - 3 ? UINT64_MAX : (sizeBytes + 3) & ~uint64_t(3);
    const WGPULimits limits = deviceLimits(device);
    const std::string sizeProblem = checkBufferSize(label, alignedBytes, (usage & WGPUBufferUsage_Storage) != 0,
                                                    limits.maxBufferSize, limits.maxStorageBufferBindingSize);
    if (!sizeProblem.empty())
    {
        spdlog::error("{}: {}", owner, sizeProblem);
        return GpuBuffer();
    }

    GpuErrorScope scope(device);
    WGPUBufferDescriptor desc = WGPU_BUFFER_DESCRIPTOR_INIT;
    desc.label = toStringView(label);
    desc.usage = usage;
    desc.size = alignedBytes;
    desc.mappedAtCreation = mappedAtCreation ? WGPU_TRUE : WGPU_FALSE;
    GpuBuffer buffer(wgpuDeviceCreateBuffer(device, &desc));
    const std::string errors = scope.finish();
    // WebGPU can return a non-null handle to an invalid object, so the scope's errors decide even
    // when there is a buffer.
    if (!buffer || !errors.empty())
    {
        spdlog::error("{}: failed to create buffer \"{}\" ({} bytes): {}", owner, label, alignedBytes,
                      errors.empty() ? "no buffer returned" : errors);
        return GpuBuffer();
    }
    return buffer;
}

} // namespace

GpuBuffer createBuffer(WGPUDevice device, std::string_view owner, std::string_view label, WGPUBufferUsage usage,
                       uint64_t sizeBytes)
{
    return createCheckedBuffer(device, owner, label, usage, sizeBytes, false);
}

// The buffer comes back still mapped: the caller writes through bytes and must unmap it before the
// queue can use it. On failure the buffer is empty, and the reason has been logged.
MappedBuffer createMappedBuffer(WGPUDevice device, std::string_view owner, std::string_view label,
                                WGPUBufferUsage usage, uint64_t sizeBytes)
{
    MappedBuffer mapped;
    mapped.buffer = createCheckedBuffer(device, owner, label, usage, sizeBytes, true);
    if (!mapped.buffer)
        return mapped;
    // Asked of the buffer, because creation may have rounded the size up: a request for 5 bytes
    // gives a span of 8.
    const uint64_t bytes = wgpuBufferGetSize(mapped.buffer.get());
    // A size beyond size_t counts as having no range, since the cast for the span would cut it
    // short.
    void* range = bytes > SIZE_MAX ? nullptr : wgpuBufferGetMappedRange(mapped.buffer.get(), 0, bytes);
    if (range == nullptr)
    {
        spdlog::error("{}: buffer \"{}\" ({} bytes) has no mapped range", owner, label, bytes);
        mapped.buffer.reset();
        return mapped;
    }
    mapped.bytes = std::span<uint8_t>(static_cast<uint8_t*>(range), static_cast<size_t>(bytes));
    return mapped;
}

// CopyDst is added to the caller's usage because the data arrives by a queue write. That write
// copies the bytes before it returns, so neither the caller's span nor the padded copy has to live
// longer.
GpuBuffer createBufferWithData(WGPUDevice device, std::string_view owner, std::string_view label, WGPUBufferUsage usage,
                               std::span<const uint8_t> bytes)
{
    GpuBuffer buffer = createBuffer(device, owner, label, usage | WGPUBufferUsage_CopyDst, bytes.size());
    if (!buffer || bytes.empty())
        return buffer;
    GpuQueue queue(wgpuDeviceGetQueue(device)); // the getter adds a reference
    if ((bytes.size() & 3) == 0)
    {
        wgpuQueueWriteBuffer(queue.get(), buffer.get(), 0, bytes.data(), bytes.size());
    }
    else
    {
        // queue writes must be a multiple of 4 bytes: pad the tail with zeros
        std::vector<uint8_t> padded(bytes.begin(), bytes.end());
        // The same rounding as the buffer's own size, so 5 bytes are written as 8 and fill it
        // exactly.
        padded.resize((bytes.size() + 3) & ~size_t(3), 0);
        wgpuQueueWriteBuffer(queue.get(), buffer.get(), 0, padded.data(), padded.size());
    }
    return buffer;
}

GpuShaderModule createShaderModule(WGPUDevice device, std::string_view owner, std::string_view label,
                                   std::string_view code)
{
    GpuErrorScope scope(device);
    WGPUShaderSourceWGSL source = WGPU_SHADER_SOURCE_WGSL_INIT;
    source.code = toStringView(code);
    WGPUShaderModuleDescriptor desc = WGPU_SHADER_MODULE_DESCRIPTOR_INIT;
    // The WGSL text travels in a struct chained to the descriptor, so source must stay alive until
    // the create call.
    desc.nextInChain = &source.chain;
    desc.label = toStringView(label);
    GpuShaderModule module(wgpuDeviceCreateShaderModule(device, &desc));
    const std::string errors = scope.finish();
    if (!module || !errors.empty())
    {
        spdlog::error("{}: shader module \"{}\" does not compile: {}", owner, label,
                      errors.empty() ? "no module returned" : errors);
        return GpuShaderModule();
    }
    return module;
}

GpuComputePipeline createComputePipeline(WGPUDevice device, std::string_view owner, std::string_view label,
                                         WGPUShaderModule module, WGPUBindGroupLayout layout)
{
    // Covers the pipeline layout as well as the pipeline, so a fault in either ends up in the same
    // message.
    GpuErrorScope scope(device);
    WGPUPipelineLayoutDescriptor layoutDesc = WGPU_PIPELINE_LAYOUT_DESCRIPTOR_INIT;
    layoutDesc.label = toStringView(label);
    layoutDesc.bindGroupLayoutCount = 1;
    layoutDesc.bindGroupLayouts = &layout;
    GpuPipelineLayout pipelineLayout(wgpuDeviceCreatePipelineLayout(device, &layoutDesc));

    WGPUComputePipelineDescriptor desc = WGPU_COMPUTE_PIPELINE_DESCRIPTOR_INIT;
    desc.label = toStringView(label);
    desc.layout = pipelineLayout.get();
    desc.compute.module = module;
    desc.compute.entryPoint = toStringView("main");
    GpuComputePipeline pipeline(wgpuDeviceCreateComputePipeline(device, &desc));
    const std::string errors = scope.finish();
    if (!pipeline || !errors.empty())
    {
        spdlog::error("{}: compute pipeline \"{}\" cannot be created: {}", owner, label,
                      errors.empty() ? "no pipeline returned" : errors);
        return GpuComputePipeline();
    }
    return pipeline;
}

struct ComputePipelineBatch::Outcome
{
    std::string label;
    // Starts as a failure, so a request whose callback never ran is reported by finish() and not
    // taken for a success.
    WGPUCreatePipelineAsyncStatus status = WGPUCreatePipelineAsyncStatus_CallbackCancelled;
    GpuComputePipeline pipeline;
    std::string message;
};

namespace
{

void onPipelineCreated(WGPUCreatePipelineAsyncStatus status, WGPUComputePipeline pipeline, WGPUStringView message,
                       void* userdata1, void*)
{
    auto* outcome = static_cast<ComputePipelineBatch::Outcome*>(userdata1);
    outcome->status = status;
    // Takes over the reference that the callback delivers; the handle then owns the pipeline until
    // finish() moves it out.
    outcome->pipeline = GpuComputePipeline(pipeline);
    outcome->message = fromStringView(message);
}

} // namespace

ComputePipelineBatch::ComputePipelineBatch(WGPUDevice device, std::string_view owner) : device(device), owner(owner) {}

ComputePipelineBatch::~ComputePipelineBatch()
{
    waitForAll(); // the callbacks write into the outcomes
}

// Starts one creation and returns without waiting for it. The module and layout are used during
// this call, while the result appears later in the outcome added here.
void ComputePipelineBatch::request(const ComputePipelineRequest& r)
{
    // Allocated on its own so that its address, which the callback keeps, stays the same when the
    // vector grows.
    outcomes.push_back(std::make_unique<Outcome>());
    outcomes.back()->label = std::string(r.label);
    WGPUPipelineLayoutDescriptor layoutDesc = WGPU_PIPELINE_LAYOUT_DESCRIPTOR_INIT;
    layoutDesc.label = toStringView(r.label);
    layoutDesc.bindGroupLayoutCount = 1;
    layoutDesc.bindGroupLayouts = &r.layout;
    GpuPipelineLayout pipelineLayout(wgpuDeviceCreatePipelineLayout(device, &layoutDesc));

    WGPUComputePipelineDescriptor desc = WGPU_COMPUTE_PIPELINE_DESCRIPTOR_INIT;
    desc.label = toStringView(r.label);
    desc.layout = pipelineLayout.get();
    desc.compute.module = r.module;
    desc.compute.entryPoint = toStringView("main");
    WGPUCreateComputePipelineAsyncCallbackInfo callback = WGPU_CREATE_COMPUTE_PIPELINE_ASYNC_CALLBACK_INFO_INIT;
    // Callbacks run only inside the wait in waitForAll(), so no outcome changes behind the back of
    // the code that reads it.
    callback.mode = WGPUCallbackMode_WaitAnyOnly;
    callback.callback = onPipelineCreated;
    callback.userdata1 = outcomes.back().get();
    WGPUFutureWaitInfo wait = WGPU_FUTURE_WAIT_INFO_INIT;
    wait.future = wgpuDeviceCreateComputePipelineAsync(device, &desc, callback);
    waits.push_back(wait);
}

void ComputePipelineBatch::waitForAll()
{
    if (waits.empty())
        return;
    const GpuInstance instance = instanceOfDevice(device);
    size_t pending = waits.size();
    // A wait may return once a single future has completed, so it is repeated until none is left;
    // with three requests, pending might go from 3 to 1 to 0.
    while (pending > 0)
    {
        if (wgpuInstanceWaitAny(instance.get(), waits.size(), waits.data(), UINT64_MAX) != WGPUWaitStatus_Success)
            break; // the outcomes not delivered stay failures
        pending = 0;
        for (const WGPUFutureWaitInfo& w : waits)
            pending += w.completed ? 0 : 1;
    }
    // Makes the destructor's call after finish() return at once.
    waits.clear();
}

// Gives one entry per request, in request order. A failed one is logged and stays an empty handle
// at its index, so the others keep their places and the caller must test each.
std::vector<GpuComputePipeline> ComputePipelineBatch::finish()
{
    waitForAll();
    std::vector<GpuComputePipeline> pipelines(outcomes.size());
    for (size_t i = 0; i < outcomes.size(); ++i)
    {
        Outcome& outcome = *outcomes[i];
        if (outcome.status != WGPUCreatePipelineAsyncStatus_Success || !outcome.pipeline)
        {
            spdlog::error("{}: compute pipeline \"{}\" cannot be created: {}", owner, outcome.label,
                          outcome.message.empty() ? "no pipeline returned" : outcome.message);
            continue;
        }
        pipelines[i] = std::move(outcome.pipeline);
    }
    // With both vectors empty the batch could take new requests, whose results would again start
    // at index 0.
    outcomes.clear();
    return pipelines;
}

std::vector<GpuComputePipeline> createComputePipelines(WGPUDevice device, std::string_view owner,
                                                       std::span<const ComputePipelineRequest> requests)
{
    // The requests are all started before the first wait, which allows the implementation to
    // compile them side by side.
    ComputePipelineBatch batch(device, owner);
    for (const ComputePipelineRequest& r : requests)
        batch.request(r);
    return batch.finish();
}

// For colours not yet multiplied by their alpha: the result is source x alpha + destination x (1 -
// alpha).
WGPUBlendState alphaOverBlend()
{
    WGPUBlendState blend = WGPU_BLEND_STATE_INIT;
    blend.color.operation = WGPUBlendOperation_Add;
    blend.color.srcFactor = WGPUBlendFactor_SrcAlpha;
    blend.color.dstFactor = WGPUBlendFactor_OneMinusSrcAlpha;
    blend.alpha.operation = WGPUBlendOperation_Add;
    // One and not SrcAlpha, which would square the source alpha. Alpha 0.25 over 0.5 gives 0.25 +
    // 0.5 x 0.75 = 0.625.
    blend.alpha.srcFactor = WGPUBlendFactor_One;
    blend.alpha.dstFactor = WGPUBlendFactor_OneMinusSrcAlpha;
    return blend;
}

WGPUSamplerDescriptor linearClampSamplerDescriptor(WGPUMipmapFilterMode mipmapFilter)
{
    WGPUSamplerDescriptor desc = WGPU_SAMPLER_DESCRIPTOR_INIT;
    desc.addressModeU = WGPUAddressMode_ClampToEdge;
    desc.addressModeV = WGPUAddressMode_ClampToEdge;
    desc.addressModeW = WGPUAddressMode_ClampToEdge;
    desc.magFilter = WGPUFilterMode_Linear;
    desc.minFilter = WGPUFilterMode_Linear;
    desc.mipmapFilter = mipmapFilter;
    desc.maxAnisotropy = 1;
    return desc;
}

WGPULimits deviceLimits(WGPUDevice device)
{
    WGPULimits limits = WGPU_LIMITS_INIT;
    if (wgpuDeviceGetLimits(device, &limits) != WGPUStatus_Success)
    {
        // Drops whatever a failed query left behind. The three limits set to 0 then make a
        // comparison against them refuse the work, where the undefined marker, a very large
        // number, would let it through.
        limits = WGPU_LIMITS_INIT;
        limits.maxBufferSize = 0;
        limits.maxStorageBufferBindingSize = 0;
        limits.maxComputeWorkgroupsPerDimension = 0;
    }
    return limits;
}

bool deviceFitsSubgroupKernels(WGPUDevice device)
{
    if (!wgpuDeviceHasFeature(device, WGPUFeatureName_Subgroups))
        return false;
    WGPUAdapterInfo info = WGPU_ADAPTER_INFO_INIT;
    const bool known = wgpuDeviceGetAdapterInfo(device, &info) == WGPUStatus_Success;
    // 0 stands for a size the adapter did not tell; the decision on it is left to
    // subgroupKernelsFit().
    const uint32_t minSize = known ? info.subgroupMinSize : 0;
    // The query allocates the strings inside info, so they are freed only when it succeeded, after
    // the one number needed has been copied out.
    if (known)
        wgpuAdapterInfoFreeMembers(info);
    return subgroupKernelsFit(true, minSize);
}

} // namespace vexa
