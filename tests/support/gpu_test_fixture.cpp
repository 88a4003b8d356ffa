/*
 * Gives GPU tests one lazily created device per process and turns its uncaptured errors into test
 * failures. Each test records the error count at its start, and its teardown delivers pending
 * events before comparing the count again. Uploads go through a byte buffer helper, while
 * read-backs copy to a mappable staging buffer, wait for the queue and then map it.
 */
#include "tests/support/gpu_test_fixture.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "src/core/gpu_idle.h"
#include "src/core/gpu_resources.h"

namespace vexa::test
{

namespace
{

struct SharedContext
{
    // Set on the first try even if creation fails, so later tests get null at once instead of
    // trying again.
    bool attempted = false;
    std::unique_ptr<GpuContext> context;
};

// Test-only process state: one device per test process keeps the GPU suites fast.
SharedContext& sharedState()
{
    static SharedContext state;
    return state;
}

} // namespace

GpuContext* sharedGpuContext()
{
    SharedContext& state = sharedState();
    if (!state.attempted)
    {
        state.attempted = true;
        // Must come before the context is created for validation to apply to it; the last argument
        // overwrites a value already in the environment.
        setenv("VEXA_GPU_VALIDATION", "1", 1);
        state.context = GpuContext::create(startupGpuContextOptions(/*gpuTiming=*/true));
    }
    return state.context.get();
}

std::string testShaderDir()
{
    return VEXA_TEST_SHADER_DIR;
}

void GpuTest::SetUp()
{
    context = sharedGpuContext();
    // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs, which is
    // why that checks for null.
    ASSERT_NE(context, nullptr) << "no WebGPU adapter or device: GPU tests need one (lavapipe on Linux)";
    // The context is shared, so its count carries over from earlier tests and only the difference
    // belongs to this one.
    errorsAtStart = context->errorLog().uncapturedErrorCount;
}

void GpuTest::TearDown()
{
    if (context == nullptr)
        return;
    // Errors arrive through callbacks, so pending ones are delivered before the count is read;
    // otherwise they would be missed here or charged to the next test.
    wgpuDeviceTick(context->device());
    wgpuInstanceProcessEvents(context->instance());
    const GpuErrorLog& log = context->errorLog();
    // An exact match: starting at 2 with 1 expected, the count must be 3, so a provoked error that
    // never arrives fails the test too.
    EXPECT_EQ(log.uncapturedErrorCount, errorsAtStart + expectedErrors)
        << "uncaptured GPU error: " << log.lastUncapturedError;
    EXPECT_FALSE(log.deviceLost) << "the device was lost";
}

GpuBuffer GpuTest::uploadBuffer(std::string_view label, std::span<const uint8_t> bytes, WGPUBufferUsage extraUsage)
{
    const WGPUBufferUsage usage =
        WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst | extraUsage;
    std::vector<uint8_t> nonEmpty(bytes.begin(), bytes.end());
    if (nonEmpty.empty())
        nonEmpty.resize(4, 0); // a zero-sized storage binding is invalid
    GpuBuffer buffer = createBufferWithData(device(), "test", label, usage, nonEmpty);
    EXPECT_TRUE(buffer) << "upload of " << label << " failed";
    return buffer;
}

GpuBuffer GpuTest::uploadWords(std::string_view label, std::span<const uint32_t> words, WGPUBufferUsage extraUsage)
{
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(words.data()), words.size_bytes());
    return uploadBuffer(label, bytes, extraUsage);
}

std::vector<uint8_t> GpuTest::readBuffer(WGPUBuffer buffer, uint64_t offsetBytes, uint64_t sizeBytes)
{
    if (sizeBytes == 0)
        return {};
    // Buffer copies must be a multiple of 4 bytes, so 5 requested bytes copy 8, and only the first
    // 5 are returned.
    const uint64_t alignedBytes = (sizeBytes + 3) & ~uint64_t(3);
    GpuBuffer staging =
        createBuffer(device(), "test", "readback", WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, alignedBytes);
    if (!staging)
    {
        ADD_FAILURE() << "read-back buffer of " << alignedBytes << " bytes not created";
        return {};
    }
    GpuCommandEncoder encoder(wgpuDeviceCreateCommandEncoder(device(), nullptr));
    wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), buffer, offsetBytes, staging.get(), 0, alignedBytes);
    submitAndWait(encoder);

    // The callback writes to this local through userdata1, so the wait below has to finish before
    // the function returns.
    uint32_t status = 0;
    WGPUBufferMapCallbackInfo callback = WGPU_BUFFER_MAP_CALLBACK_INFO_INIT;
    callback.mode = WGPUCallbackMode_AllowProcessEvents;
    callback.callback = static_cast<WGPUBufferMapCallback>(storeCallbackStatus);
    callback.userdata1 = &status;
    const WGPUFuture future = wgpuBufferMapAsync(staging.get(), WGPUMapMode_Read, 0, alignedBytes, callback);
    if (!waitForFuture(instance(), future, "Read-back map") || status != WGPUMapAsyncStatus_Success)
    {
        ADD_FAILURE() << "mapping the read-back buffer failed (status " << status << ")";
        return {};
    }
    // The mapped pointer is valid only until the unmap, so the bytes are copied out first.
    const void* mapped = wgpuBufferGetConstMappedRange(staging.get(), 0, alignedBytes);
    std::vector<uint8_t> bytes(sizeBytes);
    if (mapped != nullptr)
        std::memcpy(bytes.data(), mapped, sizeBytes);
    else
        ADD_FAILURE() << "mapped range is null";
    wgpuBufferUnmap(staging.get());
    return bytes;
}

std::vector<uint32_t> GpuTest::readWords(WGPUBuffer buffer, uint64_t offsetWords, uint64_t wordCount)
{
    const std::vector<uint8_t> bytes = readBuffer(buffer, offsetWords * 4, wordCount * 4);
    // Sized by what was read, so a failed read gives an empty result rather than zeros.
    std::vector<uint32_t> words(bytes.size() / 4);
    if (!words.empty())
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// Leaves the caller's `encoder` empty, since a finished encoder cannot record again; further
// commands need a new one.
void GpuTest::submitAndWait(GpuCommandEncoder& encoder)
{
    GpuCommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), nullptr));
    encoder.reset();
    GpuQueue queue(wgpuDeviceGetQueue(device()));
    WGPUCommandBuffer raw = commands.get();
    wgpuQueueSubmit(queue.get(), 1, &raw);
    waitForIdle();
}

void GpuTest::waitForIdle()
{
    // no time limit: lavapipe under the sanitizers on a small machine takes many seconds per frame
    EXPECT_TRUE(waitForGpuIdle(instance(), device())) << "the queue did not finish its work";
}

} // namespace vexa::test
