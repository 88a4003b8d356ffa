#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "src/core/adapter_info.h"
#include "src/core/environment_texture.h"
#include "src/core/gpu_idle.h"
#include "src/core/gpu_resources.h"
#include "src/core/hdr_image.h"
#include "src/core/tone_map.h"
#include "src/core/viewport_texture.h"
#include "tests/core/hdr_fixture.h"
#include "tests/support/gpu_test_fixture.h"
#include "tests/support/test_clouds.h"

namespace
{

using namespace vexa;
using vexa::test::GpuTest;

using DisplayGpuTest = GpuTest;

// Checks that an HDR made in the test, decoded and tone-mapped, reaches the GPU texel for texel.
TEST_F(DisplayGpuTest, UploadsTheToneMappedEnvironmentMap)
{
    constexpr uint32_t kW = 64; // 256 bytes per row: the copy alignment
    constexpr uint32_t kH = 5;
    vexa::test::SeededRandom random(3);
    std::vector<float> rgb(kW * kH * 3);
    for (float& value : rgb)
        value = random.uniform(0.0f, 8.0f);
    const HdrImage hdr = decodeHdrImage(vexa::test::makeHdrFile(kW, kH, rgb), 3);
    ASSERT_TRUE(hdr.ok()) << hdr.error;
    std::vector<uint8_t> rgba(kW * kH * 4);
    toneMapToRgba8(rgba, hdr.pixels);

    const EnvironmentTexture env = uploadEnvironmentTexture(device(), "environment_map", rgba, kW, kH);
    ASSERT_TRUE(env);

    GpuBuffer readback = uploadBuffer("environment_readback", std::vector<uint8_t>(rgba.size(), 0));
    GpuCommandEncoder encoder(wgpuDeviceCreateCommandEncoder(device(), nullptr));
    WGPUTexelCopyTextureInfo source = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
    source.texture = env.texture.get();
    WGPUTexelCopyBufferInfo destination = WGPU_TEXEL_COPY_BUFFER_INFO_INIT;
    destination.buffer = readback.get();
    destination.layout.bytesPerRow = kW * 4;
    destination.layout.rowsPerImage = kH;
    const WGPUExtent3D extent = {kW, kH, 1};
    wgpuCommandEncoderCopyTextureToBuffer(encoder.get(), &source, &destination, &extent);
    submitAndWait(encoder);
    EXPECT_EQ(readBuffer(readback.get(), 0, rgba.size()), rgba);
}

// Checks that sizes beyond the device limit or a byte count that does not match are refused up front.
TEST_F(DisplayGpuTest, RefusesBadEnvironmentMapSizes)
{
    const std::vector<uint8_t> four(16, 255);
    EXPECT_FALSE(uploadEnvironmentTexture(device(), "environment_map", four, 2, 3));
    EXPECT_FALSE(uploadEnvironmentTexture(device(), "environment_map", {}, 0, 0));
    const WGPULimits limits = deviceLimits(device());
    EXPECT_FALSE(uploadEnvironmentTexture(device(), "environment_map", four, limits.maxTextureDimension2D + 1, 1));
}

// Checks the viewport texture's life: created at a size, released to 0 x 0, and an oversize request
// failing as "viewport_texture" without leaving an invalid texture (or an uncaptured error) behind.
TEST_F(DisplayGpuTest, CreatesAndReleasesTheViewportTexture)
{
    ViewportTexture viewport;
    ASSERT_EQ(viewport.create(device(), 320, 200), ViewportTextureResult::Created);
    EXPECT_TRUE(viewport.view());
    EXPECT_EQ(viewport.width(), 320u);
    EXPECT_EQ(viewport.height(), 200u);
    EXPECT_EQ(wgpuTextureGetWidth(viewport.texture()), 320u);

    const WGPULimits limits = deviceLimits(device());
    const ViewportTextureResult oversize = viewport.create(device(), limits.maxTextureDimension2D + 1, 16);
    EXPECT_EQ(oversize, ViewportTextureResult::TextureFailed);
    EXPECT_EQ(viewportTextureErrorType(oversize), "viewport_texture");
    EXPECT_FALSE(viewport.texture());
    EXPECT_EQ(viewport.width(), 0u);

    ASSERT_EQ(viewport.create(device(), 16, 16), ViewportTextureResult::Created);
    viewport.release();
    EXPECT_FALSE(viewport.texture());
    EXPECT_FALSE(viewport.view());
    EXPECT_EQ(viewport.height(), 0u);
}

// Checks the adapter line against the adapter's own info, and "Unknown" without an adapter.
TEST_F(DisplayGpuTest, DescribesTheAdapter)
{
    EXPECT_EQ(describeAdapter(nullptr), "Unknown");
    WGPUAdapterInfo info = WGPU_ADAPTER_INFO_INIT;
    ASSERT_EQ(wgpuAdapterGetInfo(context->adapter(), &info), WGPUStatus_Success);
    const std::string device = fromStringView(info.device);
    const bool vulkan = info.backendType == WGPUBackendType_Vulkan;
    wgpuAdapterInfoFreeMembers(info);
    const std::string text = describeAdapter(context->adapter());
    EXPECT_NE(text.find(device.empty() ? std::string("GPU") : device), std::string::npos) << text;
    if (vulkan)
    {
        EXPECT_TRUE(text.ends_with(" (Vulkan)")) << text;
    }
}

// Checks that the backend read from the adapter matches its info, and is empty without an adapter.
TEST_F(DisplayGpuTest, ReadsTheAdapterBackend)
{
    EXPECT_FALSE(adapterBackendType(nullptr).has_value());
    WGPUAdapterInfo info = WGPU_ADAPTER_INFO_INIT;
    ASSERT_EQ(wgpuAdapterGetInfo(context->adapter(), &info), WGPUStatus_Success);
    const WGPUBackendType expected = info.backendType;
    wgpuAdapterInfoFreeMembers(info);
    const std::optional<WGPUBackendType> type = adapterBackendType(context->adapter());
    ASSERT_TRUE(type.has_value());
    EXPECT_EQ(*type, expected);
}

// Checks that the idle wait returns true after real work and false without instance or device.
TEST_F(DisplayGpuTest, WaitsForTheGpuToGoIdle)
{
    GpuBuffer buffer = uploadBuffer("idle_probe", std::vector<uint8_t>(1 << 16, 1));
    EXPECT_TRUE(waitForGpuIdle(instance(), device()));
    EXPECT_FALSE(waitForGpuIdle(nullptr, device()));
    EXPECT_FALSE(waitForGpuIdle(instance(), nullptr));
}

} // namespace
