#include "src/core/splat_data.h"

#include <span>

#include <spdlog/spdlog.h>

#include "src/core/gpu_handle.h"
#include "src/core/gpu_resources.h"
#include "src/core/splat_packing.h"

namespace vexa
{

struct SplatData::Data
{
    uint32_t splatCount = 0;
    uint32_t shDegree = 0;
    float radiusBound = 5.0f;
    GpuBuffer transforms;
    GpuBuffer opacities;
    GpuBuffer sh;
};

namespace
{

constexpr const char* kOwner = "SplatData::createFromIR";

std::span<const uint8_t> asBytes(const std::vector<float>& values)
{
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(values.data()), values.size() * sizeof(float));
}

} // namespace

SplatData::SplatData() : data(std::make_unique<Data>()) {}
SplatData::~SplatData() = default;

std::unique_ptr<SplatData> SplatData::createFromIR(WGPUDevice device, const tes::SplatCloud& cloud)
{
    if (device == nullptr || cloud.numPoints <= 0)
    {
        spdlog::error("SplatData::createFromIR: invalid args (device={}, N={})", static_cast<const void*>(device),
                      cloud.numPoints);
        return nullptr;
    }
    const std::string problem = splatPackingProblem(cloud);
    if (!problem.empty())
    {
        spdlog::error("{}", problem);
        return nullptr;
    }

    // sizes in 64 bits against the device limits, before any staging memory is allocated
    const uint64_t n = static_cast<uint64_t>(cloud.numPoints);
    const uint32_t degree = static_cast<uint32_t>(std::max(cloud.shDegree, 0));
    const uint64_t sizes[] = {n * kTransformFloatsPerSplat * 4, n * 4, n * shFloatsPerSplat(degree) * 4};
    const char* labels[] = {"splat_transforms", "splat_opacities", "splat_sh"};
    const WGPULimits limits = deviceLimits(device);
    for (size_t i = 0; i < 3; ++i)
    {
        const std::string sizeProblem =
            checkBufferSize(labels[i], sizes[i], true, limits.maxBufferSize, limits.maxStorageBufferBindingSize);
        if (!sizeProblem.empty())
        {
            spdlog::error("{}: {} splats at SH degree {} do not fit: {}", kOwner, n, degree, sizeProblem);
            return nullptr;
        }
    }

    std::unique_ptr<SplatData> splats(new SplatData());
    {
        const PackedSplats packed = packSplats(cloud);
        splats->data->splatCount = packed.splatCount;
        splats->data->shDegree = packed.shDegree;
        splats->data->radiusBound = packed.radiusBound;
        const WGPUBufferUsage usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc;
        splats->data->transforms = createBufferWithData(device, kOwner, labels[0], usage, asBytes(packed.transforms));
        splats->data->opacities = createBufferWithData(device, kOwner, labels[1], usage, asBytes(packed.opacities));
        splats->data->sh = createBufferWithData(device, kOwner, labels[2], usage, asBytes(packed.sh));
    } // staging arrays freed here: the queue writes copied them
    if (!splats->data->transforms || !splats->data->opacities || !splats->data->sh)
        return nullptr; // createBuffer logged the reason

    spdlog::info("SplatData: {} splats, SH degree {}, {:.1f} MB GPU", n, degree,
                 static_cast<double>(n) * static_cast<double>(3 * (degree + 1) * (degree + 1) + 13) * 4.0 / 1000000.0);
    return splats;
}

uint32_t SplatData::splatCount() const
{
    return data->splatCount;
}

uint32_t SplatData::shDegree() const
{
    return data->shDegree;
}

float SplatData::radiusBound() const
{
    return data->radiusBound;
}

WGPUBuffer SplatData::transformBuffer() const
{
    return data->transforms.get();
}

WGPUBuffer SplatData::opacityBuffer() const
{
    return data->opacities.get();
}

WGPUBuffer SplatData::shBuffer() const
{
    return data->sh.get();
}

} // namespace vexa
