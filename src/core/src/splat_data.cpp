#include "src/core/splat_data.h"

#include <span>

#include <fmt/format.h>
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
    return createFromIR(device, cloud, device ? splatUploadLimits(device) : SplatUploadLimits{});
}

std::unique_ptr<SplatData> SplatData::createFromIR(WGPUDevice device, const tes::SplatCloud& cloud,
                                                   const SplatUploadLimits& limits, std::string* failure)
{
    const auto refuse = [failure](std::string message) -> std::unique_ptr<SplatData>
    {
        spdlog::error("{}", message);
        if (failure)
            *failure = std::move(message);
        return nullptr;
    };
    if (device == nullptr || cloud.numPoints <= 0)
        return refuse(fmt::format("SplatData::createFromIR: invalid args (device={}, N={})",
                                  static_cast<const void*>(device), cloud.numPoints));
    if (std::string problem = splatPackingProblem(cloud); !problem.empty())
        return refuse(std::move(problem));

    // sizes in 64 bits against the limits, before any staging memory is allocated
    const uint64_t n = static_cast<uint64_t>(cloud.numPoints);
    const uint32_t cloudDegree = static_cast<uint32_t>(std::max(cloud.shDegree, 0));
    const SplatUploadPlan plan = planSplatUpload(n, cloudDegree, limits);
    if (!plan.fits)
        return refuse(fmt::format("{}: {} splats do not fit even at SH degree 0: {}", kOwner, n, plan.problem));
    const uint32_t degree = plan.shDegree;
    if (degree < cloudDegree)
        spdlog::warn("{}: the SH of {} splats at degree {} exceeds a storage binding ({} bytes); uploading degree {}",
                     kOwner, n, cloudDegree, limits.maxBindingBytes, degree);
    const char* labels[] = {"splat_transforms", "splat_opacities", "splat_sh"};

    std::unique_ptr<SplatData> splats(new SplatData());
    {
        const PackedSplats packed = packSplats(cloud, degree);
        splats->data->splatCount = packed.splatCount;
        splats->data->shDegree = packed.shDegree;
        splats->data->radiusBound = packed.radiusBound;
        const WGPUBufferUsage usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc;
        splats->data->transforms = createBufferWithData(device, kOwner, labels[0], usage, asBytes(packed.transforms));
        splats->data->opacities = createBufferWithData(device, kOwner, labels[1], usage, asBytes(packed.opacities));
        splats->data->sh = createBufferWithData(device, kOwner, labels[2], usage, asBytes(packed.sh));
    } // staging arrays freed here: the queue writes copied them
    if (!splats->data->transforms || !splats->data->opacities || !splats->data->sh)
    {
        if (failure)
            *failure = fmt::format("{}: the GPU buffers of {} splats cannot be created", kOwner, n);
        return nullptr; // createBuffer logged the reason
    }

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

SplatUploadLimits splatUploadLimits(WGPUDevice device)
{
    const WGPULimits limits = deviceLimits(device);
    return {limits.maxBufferSize, limits.maxStorageBufferBindingSize};
}

} // namespace vexa
