#include <cstdlib>
#include <set>

#include <gtest/gtest.h>

#include "src/core/device_features.h"
#include "src/core/gpu_context.h"
#include "src/core/gpu_resources.h"

namespace
{

using vexa::FeatureSelection;
using vexa::kFeatureSubgroups;
using vexa::kFeatureTimestampQuery;

auto hasOnly(std::set<uint32_t> present)
{
    return [present](uint32_t feature) { return present.count(feature) != 0; };
}

// Checks that optional features the adapter has are added once each, in order, after the required ones.
TEST(DeviceFeatures, AddsPresentOptionalFeaturesOnce)
{
    const uint32_t required[] = {11};
    const uint32_t optional[] = {kFeatureSubgroups, kFeatureTimestampQuery, kFeatureSubgroups, 11};
    const FeatureSelection selection =
        vexa::selectDeviceFeatures(required, optional, hasOnly({11, kFeatureSubgroups, kFeatureTimestampQuery}));
    EXPECT_TRUE(selection.ok);
    EXPECT_EQ(selection.features, (std::vector<uint32_t>{11, kFeatureSubgroups, kFeatureTimestampQuery}));
    EXPECT_TRUE(selection.warnings.empty());
}

// Checks that a missing Subgroups feature gives exactly one warning naming the portable sort, and a
// missing timestamp feature the numeric warning.
TEST(DeviceFeatures, WarnsForMissingOptionalFeatures)
{
    const uint32_t optional[] = {kFeatureSubgroups, kFeatureTimestampQuery};
    const FeatureSelection selection = vexa::selectDeviceFeatures({}, optional, hasOnly({}));
    EXPECT_TRUE(selection.ok);
    EXPECT_TRUE(selection.features.empty());
    ASSERT_EQ(selection.warnings.size(), 2u);
    EXPECT_EQ(selection.warnings[0], "Adapter does not support Subgroups; using portable sort shaders");
    EXPECT_EQ(selection.warnings[1], "Adapter does not support optional feature: 9");
}

// Checks that a missing required feature stops the selection with its warning.
TEST(DeviceFeatures, FailsOnMissingRequiredFeature)
{
    const uint32_t required[] = {kFeatureTimestampQuery, 11};
    const FeatureSelection selection = vexa::selectDeviceFeatures(required, {}, hasOnly({kFeatureTimestampQuery}));
    EXPECT_FALSE(selection.ok);
    ASSERT_EQ(selection.warnings.size(), 1u);
    EXPECT_EQ(selection.warnings[0], "Adapter does not support requested feature: 11");
}

// Checks the required buffer limits: the binding size is capped by the buffer size, and an undefined
// adapter limit gives no requirement.
TEST(DeviceFeatures, SelectsBufferLimits)
{
    struct Case
    {
        uint64_t maxBuffer, maxBinding;
        bool present;
        uint64_t wantBuffer, wantBinding;
    };
    const Case cases[] = {
        {4096, 1024, true, 4096, 1024},
        {4096, 8192, true, 4096, 4096},
        {UINT64_MAX, 1024, false, 0, 0},
        {4096, UINT64_MAX, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        const auto limits = vexa::selectBufferLimits(c.maxBuffer, c.maxBinding);
        ASSERT_EQ(limits.has_value(), c.present) << c.maxBuffer << " " << c.maxBinding;
        if (limits)
        {
            EXPECT_EQ(limits->maxBufferSize, c.wantBuffer);
            EXPECT_EQ(limits->maxStorageBufferBindingSize, c.wantBinding);
        }
    }
}

// Checks that VEXA_GPU_VALIDATION overrides the build default both ways, and that startup options
// keep validation on exactly when it is requested and robustness on either way.
TEST(DeviceFeatures, ValidationSwitchControlsStartupToggles)
{
    setenv("VEXA_GPU_VALIDATION", "1", 1);
    EXPECT_TRUE(vexa::gpuValidationRequested());
    vexa::GpuContextOptions on = vexa::startupGpuContextOptions(false);
    EXPECT_FALSE(on.skipValidation);
    EXPECT_FALSE(on.disableRobustness);
    EXPECT_EQ(on.optionalFeatures, (std::vector<WGPUFeatureName>{WGPUFeatureName_Subgroups}));

    setenv("VEXA_GPU_VALIDATION", "0", 1);
    EXPECT_FALSE(vexa::gpuValidationRequested());
    vexa::GpuContextOptions off = vexa::startupGpuContextOptions(true);
    EXPECT_TRUE(off.skipValidation);
    EXPECT_FALSE(off.disableRobustness);
    EXPECT_TRUE(off.disableWorkgroupInit);
    EXPECT_EQ(off.optionalFeatures,
              (std::vector<WGPUFeatureName>{WGPUFeatureName_Subgroups, WGPUFeatureName_TimestampQuery}));
    unsetenv("VEXA_GPU_VALIDATION");
}

// Checks that buffer sizes are compared with both limits in 64 bits.
TEST(DeviceFeatures, ChecksBufferSizeAgainstLimits)
{
    const uint64_t fourGiB = uint64_t(1) << 32;
    EXPECT_EQ(vexa::checkBufferSize("a", 128, true, 256, 128), "");
    EXPECT_EQ(vexa::checkBufferSize("a", 129, true, 256, 128),
              "buffer \"a\" size (129 bytes) exceeds maxStorageBufferBindingSize (128 bytes)");
    EXPECT_EQ(vexa::checkBufferSize("a", 129, false, 256, 128), "");
    EXPECT_EQ(vexa::checkBufferSize("b", fourGiB + 4, false, fourGiB - 1, 128),
              "buffer \"b\" size (4294967300 bytes) exceeds maxBufferSize (4294967295 bytes)");
}

} // namespace
