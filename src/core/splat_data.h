#pragma once

// The GPU copy of one splat cloud: transform, opacity and SH storage buffers (layouts in
// splat_packing.h) plus the count, SH degree and radius bound. Immutable after creation.

#include <cstdint>
#include <memory>

#include <webgpu/webgpu.h>

#include "formats/splat_cloud.h"

namespace vexa
{

class SplatData
{
public:
    // Packs and uploads the cloud. Null after one error log line when the device is null, the cloud
    // is empty or incomplete, a buffer would break a device limit, or creation fails.
    static std::unique_ptr<SplatData> createFromIR(WGPUDevice device, const tes::SplatCloud& cloud);
    ~SplatData();

    SplatData(const SplatData&) = delete;
    SplatData& operator=(const SplatData&) = delete;

    uint32_t splatCount() const;
    uint32_t shDegree() const;
    float radiusBound() const;

    // Owned by the SplatData; bind them read-only.
    WGPUBuffer transformBuffer() const;
    WGPUBuffer opacityBuffer() const;
    WGPUBuffer shBuffer() const;

private:
    SplatData();
    struct Data;
    std::unique_ptr<Data> data;
};

} // namespace vexa
