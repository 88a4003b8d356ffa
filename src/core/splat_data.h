#pragma once

// The GPU copy of one splat cloud: transform, opacity and SH storage buffers (layouts in
// splat_packing.h) plus the count, SH degree and radius bound. Immutable after creation.

#include <cstdint>
#include <memory>
#include <string>

#include <webgpu/webgpu.h>

#include "formats/splat_cloud.h"
#include "src/core/splat_packing.h"

namespace vexa
{

class SplatData
{
public:
    // Packs and uploads the cloud within the device's limits (splatUploadLimits). An SH buffer too
    // large for a storage binding is uploaded at the highest SH degree that fits (shDegree() says
    // which; the cloud itself is not touched). Null after one error log line when the device is null,
    // the cloud is empty or incomplete, even degree 0 would break a limit, or creation fails.
    static std::unique_ptr<SplatData> createFromIR(WGPUDevice device, const tes::SplatCloud& cloud);

    // The same against `limits` instead of the device's (tests lower them); `failure`, when not null,
    // receives the text of the error log line of a refusal.
    static std::unique_ptr<SplatData> createFromIR(WGPUDevice device, const tes::SplatCloud& cloud,
                                                   const SplatUploadLimits& limits, std::string* failure = nullptr);
    ~SplatData();

    SplatData(const SplatData&) = delete;
    SplatData& operator=(const SplatData&) = delete;

    uint32_t splatCount() const;
    uint32_t shDegree() const; // as uploaded: the cloud's degree, or lower when it did not fit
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

// The buffer limits of `device` (zeros when they cannot be read, so nothing fits).
SplatUploadLimits splatUploadLimits(WGPUDevice device);

} // namespace vexa
