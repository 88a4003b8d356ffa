#include <algorithm>

#include <gtest/gtest.h>

#include "src/core/device_features.h"
#include "src/core/gpu_context.h"
#include "src/core/gpu_resources.h"
#include "tests/support/gpu_test_fixture.h"
#include "tests/support/log_capture.h"

namespace
{

using vexa::test::GpuTest;
using vexa::test::LogCapture;

// A feature value the adapter lacks (0 when it has every candidate).
WGPUFeatureName missingFeature(WGPUAdapter adapter)
{
    for (uint32_t value = 1; value < 64; ++value)
        if (!wgpuAdapterHasFeature(adapter, static_cast<WGPUFeatureName>(value)))
            return static_cast<WGPUFeatureName>(value);
    return static_cast<WGPUFeatureName>(0);
}

using GpuContextTest = GpuTest;

// Checks that the test device carries each optional feature exactly when the adapter has it, and that
// the test options keep validation on.
TEST_F(GpuContextTest, EnablesOptionalFeaturesTheAdapterHas)
{
    for (WGPUFeatureName feature : {WGPUFeatureName_Subgroups, WGPUFeatureName_TimestampQuery})
        EXPECT_EQ(context->hasFeature(feature), wgpuAdapterHasFeature(context->adapter(), feature) != 0)
            << "feature " << static_cast<uint32_t>(feature);
    EXPECT_TRUE(vexa::gpuValidationRequested());
}

// Checks that the device gets the adapter's buffer limits, the binding size capped by the buffer size.
TEST_F(GpuContextTest, RequestsAdapterBufferLimits)
{
    WGPULimits adapterLimits = WGPU_LIMITS_INIT;
    ASSERT_EQ(wgpuAdapterGetLimits(context->adapter(), &adapterLimits), WGPUStatus_Success);
    const WGPULimits limits = vexa::deviceLimits(device());
    EXPECT_EQ(limits.maxBufferSize, adapterLimits.maxBufferSize);
    EXPECT_EQ(limits.maxStorageBufferBindingSize,
              std::min(adapterLimits.maxBufferSize, adapterLimits.maxStorageBufferBindingSize));
}

// Checks that a required feature the adapter lacks gives a null context and the warning naming it.
TEST_F(GpuContextTest, MissingRequiredFeatureGivesNoContext)
{
    const WGPUFeatureName absent = missingFeature(context->adapter());
    ASSERT_NE(static_cast<uint32_t>(absent), 0u) << "the adapter has every feature value below 64";
    LogCapture log;
    vexa::GpuContextOptions options;
    options.requiredFeatures = {absent};
    EXPECT_EQ(vexa::GpuContext::create(options), nullptr);
    EXPECT_TRUE(
        log.contains("Adapter does not support requested feature: " + std::to_string(static_cast<uint32_t>(absent))))
        << log.text();
}

// Checks that an optional feature the adapter lacks still gives a device, without that feature.
TEST_F(GpuContextTest, MissingOptionalFeatureStillGivesDevice)
{
    const WGPUFeatureName absent = missingFeature(context->adapter());
    ASSERT_NE(static_cast<uint32_t>(absent), 0u);
    LogCapture log;
    vexa::GpuContextOptions options;
    options.optionalFeatures = {absent, WGPUFeatureName_Subgroups, WGPUFeatureName_Subgroups};
    std::unique_ptr<vexa::GpuContext> other = vexa::GpuContext::create(options);
    ASSERT_NE(other, nullptr) << log.text();
    EXPECT_NE(other->instance(), nullptr);
    EXPECT_NE(other->adapter(), nullptr);
    EXPECT_FALSE(other->hasFeature(absent));
    EXPECT_EQ(log.count("Adapter does not support optional feature: " + std::to_string(static_cast<uint32_t>(absent))),
              1u);
    EXPECT_TRUE(log.contains("Dawn initialized successfully"));
}

// Checks that a WGSL module that does not compile gives null and a log line instead of an error object.
TEST_F(GpuContextTest, BrokenShaderGivesNullModule)
{
    LogCapture log;
    vexa::GpuShaderModule module = vexa::createShaderModule(device(), "Test", "broken", "fn main( {");
    EXPECT_FALSE(module);
    EXPECT_TRUE(log.contains("error: Test: shader module \"broken\" does not compile: Validation:")) << log.text();
}

// A kernel that writes storage binding 0.
vexa::GpuShaderModule bindingZeroWriter(WGPUDevice device)
{
    return vexa::createShaderModule(device, "Test", "uses_binding_0",
                                    "@group(0) @binding(0) var<storage, read_write> data: array<u32>;\n"
                                    "@compute @workgroup_size(1) fn main() { data[0] = 1u; }\n");
}

// Checks that a pipeline whose shader does not match its bind group layout gives null.
TEST_F(GpuContextTest, MismatchedPipelineGivesNull)
{
    vexa::GpuShaderModule module = bindingZeroWriter(device());
    ASSERT_TRUE(module);
    WGPUBindGroupLayoutDescriptor layoutDesc = WGPU_BIND_GROUP_LAYOUT_DESCRIPTOR_INIT;
    vexa::GpuBindGroupLayout emptyLayout(wgpuDeviceCreateBindGroupLayout(device(), &layoutDesc));
    LogCapture log;
    vexa::GpuComputePipeline pipeline =
        vexa::createComputePipeline(device(), "Test", "mismatch", module.get(), emptyLayout.get());
    EXPECT_FALSE(pipeline);
    EXPECT_TRUE(log.contains("compute pipeline \"mismatch\" cannot be created")) << log.text();
}

// Checks that pipelines requested together come back in request order, each that cannot be created
// null with its own log line, and the others usable.
TEST_F(GpuContextTest, PipelinesRequestedTogetherFailOneByOne)
{
    vexa::GpuShaderModule module = bindingZeroWriter(device());
    ASSERT_TRUE(module);
    WGPUBindGroupLayoutDescriptor emptyDesc = WGPU_BIND_GROUP_LAYOUT_DESCRIPTOR_INIT;
    vexa::GpuBindGroupLayout emptyLayout(wgpuDeviceCreateBindGroupLayout(device(), &emptyDesc));
    WGPUBindGroupLayoutEntry entry = WGPU_BIND_GROUP_LAYOUT_ENTRY_INIT;
    entry.binding = 0;
    entry.visibility = WGPUShaderStage_Compute;
    entry.buffer.type = WGPUBufferBindingType_Storage;
    WGPUBindGroupLayoutDescriptor storageDesc = WGPU_BIND_GROUP_LAYOUT_DESCRIPTOR_INIT;
    storageDesc.entryCount = 1;
    storageDesc.entries = &entry;
    vexa::GpuBindGroupLayout storageLayout(wgpuDeviceCreateBindGroupLayout(device(), &storageDesc));
    const vexa::ComputePipelineRequest requests[] = {{"first", module.get(), storageLayout.get()},
                                                     {"mismatch one", module.get(), emptyLayout.get()},
                                                     {"third", module.get(), storageLayout.get()},
                                                     {"mismatch two", module.get(), emptyLayout.get()}};
    LogCapture log;
    const std::vector<vexa::GpuComputePipeline> pipelines = vexa::createComputePipelines(device(), "Test", requests);
    ASSERT_EQ(pipelines.size(), 4u);
    EXPECT_TRUE(pipelines[0]);
    EXPECT_FALSE(pipelines[1]);
    EXPECT_TRUE(pipelines[2]);
    EXPECT_FALSE(pipelines[3]);
    const std::string text = log.text();
    const size_t one = text.find("Test: compute pipeline \"mismatch one\" cannot be created");
    const size_t two = text.find("Test: compute pipeline \"mismatch two\" cannot be created");
    EXPECT_NE(one, std::string::npos) << text;
    EXPECT_NE(two, std::string::npos) << text;
    EXPECT_LT(one, two) << text;
    EXPECT_EQ(text.find("\"first\""), std::string::npos) << text;
    EXPECT_EQ(text.find("\"third\""), std::string::npos) << text;
}

// Checks that a buffer larger than the storage binding limit is refused before creation, with the sizes.
TEST_F(GpuContextTest, OversizeStorageBufferIsRefused)
{
    const WGPULimits limits = vexa::deviceLimits(device());
    LogCapture log;
    vexa::GpuBuffer buffer = vexa::createBuffer(device(), "Test", "too_big", WGPUBufferUsage_Storage,
                                                limits.maxStorageBufferBindingSize + 4);
    EXPECT_FALSE(buffer);
    EXPECT_TRUE(log.contains("exceeds maxStorageBufferBindingSize (" +
                             std::to_string(limits.maxStorageBufferBindingSize) + " bytes)"))
        << log.text();
}

// Checks that the test device fills every new buffer with non-zero bytes instead of zeroing it: the
// GPU layer no longer zeroes new resources for the program, so the tests' images are made over memory
// nothing wrote, and a pass that read such memory would not match its reference.
TEST_F(GpuContextTest, NewBuffersStartNonZeroUnderTest)
{
    vexa::GpuBuffer buffer =
        vexa::createBuffer(device(), "Test", "unwritten", WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc, 256);
    ASSERT_TRUE(buffer);
    const std::vector<uint8_t> bytes = readBuffer(buffer.get(), 0, 256);
    ASSERT_EQ(bytes.size(), 256u);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), uint8_t{0}), 0);
}

// Checks that an uncaptured error reaches the context's error log (the fixture's failure trigger).
TEST_F(GpuContextTest, CountsUncapturedErrors)
{
    const uint64_t before = context->errorLog().uncapturedErrorCount;
    LogCapture log;
    wgpuDeviceInjectError(device(), WGPUErrorType_Validation, vexa::toStringView("injected for the test"));
    wgpuDeviceTick(device());
    wgpuInstanceProcessEvents(instance());
    EXPECT_EQ(context->errorLog().uncapturedErrorCount, before + 1);
    EXPECT_NE(context->errorLog().lastUncapturedError.find("injected for the test"), std::string::npos);
    EXPECT_TRUE(log.contains("GPU error (Validation): injected for the test")) << log.text();
    expectUncapturedErrors(1);
}

// Checks that the status callback stores exactly the status it is given.
TEST(GpuCallbacks, StoreCallbackStatusWritesStatus)
{
    uint32_t slot = 0;
    vexa::storeCallbackStatus(WGPUMapAsyncStatus_Aborted, WGPUStringView{nullptr, 0}, &slot, nullptr);
    EXPECT_EQ(slot, static_cast<uint32_t>(WGPUMapAsyncStatus_Aborted));
    vexa::storeCallbackStatus(WGPUQueueWorkDoneStatus_Success, WGPUStringView{nullptr, 0}, &slot, nullptr);
    EXPECT_EQ(slot, static_cast<uint32_t>(WGPUQueueWorkDoneStatus_Success));
}

// Checks that string views are read with and without an explicit length.
TEST(GpuCallbacks, FromStringView)
{
    EXPECT_EQ(vexa::fromStringView(WGPUStringView{nullptr, WGPU_STRLEN}), "");
    EXPECT_EQ(vexa::fromStringView(WGPUStringView{"abc", WGPU_STRLEN}), "abc");
    EXPECT_EQ(vexa::fromStringView(WGPUStringView{"abcdef", 2}), "ab");
}

} // namespace
