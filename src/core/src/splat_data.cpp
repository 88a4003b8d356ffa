/*
 * Turns a splat cloud in host memory into three GPU buffers (transforms, opacities, SH) and keeps
 * them together with their count, degree and radius bound. createFromIR checks the arguments and
 * the cloud, plans the upload against the limits, creates mapped buffers, has packSplatsInto fill
 * them, unmaps them and only then moves them into the new object. A refusal along the way returns
 * null, so a caller never receives a half-filled object. The getters read what that one call
 * stored.
 */
#include "src/core/splat_data.h"

#include <cassert>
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
    // The uploaded degree, which is below the cloud's own when createFromIR had to lower it.
    uint32_t shDegree = 0;
    // Equal to the floor in splatRadiusBound, so an unfilled object reports a bound that a filled
    // one could have too.
    float radiusBound = 5.0f;
    GpuBuffer transforms;
    GpuBuffer opacities;
    GpuBuffer sh;
};

namespace
{

constexpr const char* kOwner = "SplatData::createFromIR";

// The first `count` floats of a mapped range (at least 4 * count bytes, aligned for floats).
std::span<float> asFloats(std::span<uint8_t> bytes, size_t count)
{
    // A range may be longer than its records, hence >=; the span is cut to exactly `count`, the
    // size packSplatsInto asserts.
    assert(bytes.size() >= count * sizeof(float) && "the buffer holds the records");
    return std::span<float>(reinterpret_cast<float*>(bytes.data()), count);
}

} // namespace

SplatData::SplatData() : data(std::make_unique<Data>()) {}
// Defined here, where Data is a complete type, because unique_ptr has to delete it.
SplatData::~SplatData() = default;

std::unique_ptr<SplatData> SplatData::createFromIR(WGPUDevice device, const tes::SplatCloud& cloud)
{
    // A null device gets default limits instead of a limits query, and the overload below then
    // refuses it with its usual message.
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
    // Comes before the unsigned cast of numPoints, which would turn -1 into a huge count.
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
    // the records are packed straight into the buffers' mapped memory: no staging copy on the host,
    // no second copy through the queue
    const WGPUBufferUsage usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc;
    const PackedFloats floats = packedFloats(static_cast<size_t>(n), degree);
    MappedBuffer transforms = createMappedBuffer(device, kOwner, "splat_transforms", usage, 4 * floats.transforms);
    MappedBuffer opacities = createMappedBuffer(device, kOwner, "splat_opacities", usage, 4 * floats.opacities);
    MappedBuffer sh = createMappedBuffer(device, kOwner, "splat_sh", usage, 4 * floats.sh);
    if (!transforms.buffer || !opacities.buffer || !sh.buffer)
    {
        if (failure)
            *failure = fmt::format("{}: the GPU buffers of {} splats cannot be created", kOwner, n);
        return nullptr; // createMappedBuffer logged the reason; the buffers made go with their owners
    }

    std::unique_ptr<SplatData> splats(new SplatData());
    splats->data->splatCount = static_cast<uint32_t>(n);
    splats->data->shDegree = degree;
    splats->data->radiusBound =
        packSplatsInto(asFloats(transforms.bytes, floats.transforms), asFloats(opacities.bytes, floats.opacities),
                       asFloats(sh.bytes, floats.sh), cloud, degree);
    // Packing must be finished by now: the byte ranges are invalid after the unmap, and the GPU
    // may not use a buffer while it is mapped. The unmap also has to precede the moves below,
    // which take the handles out of these structs.
    for (MappedBuffer* mapped : {&transforms, &opacities, &sh})
        wgpuBufferUnmap(mapped->buffer.get());
    splats->data->transforms = std::move(transforms.buffer);
    splats->data->opacities = std::move(opacities.buffer);
    splats->data->sh = std::move(sh.buffer);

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

// A borrowed handle, as in the two getters below: valid only while this object holds the buffer.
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
    // Only the two byte limits come from the device; any other field of the struct keeps its
    // default.
    return {limits.maxBufferSize, limits.maxStorageBufferBindingSize};
}

} // namespace vexa
