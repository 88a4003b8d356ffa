#include <algorithm>
#include <chrono>

#include <spdlog/spdlog.h>

#include "src/core/gpu_context.h"
#include "src/core/scene.h"
#include "src/core/splat_data.h"
#include "src/core/splat_packing.h"
#include "viewer/app.h"
#include "viewer/upload_notice.h"

namespace vexa
{

// ---- Model upload ----

SceneLoadLimits App::modelLoadLimits() const
{
    SceneLoadLimits limits;
    limits.maxSplatCount =
        maxUploadSplatCount(lowerBindingLimit(splatUploadLimits(gpu->device()), testSwitches.bindingLimitBytes));
    return limits;
}

std::unique_ptr<SplatData> App::uploadModel(const tes::SplatCloud& cloud, std::string& notice)
{
    // A model whose SH exceeds a storage binding is kept and shown at a lower degree; the user is
    // told where they look, and a model that does not fit at all goes to the failed-load notice.
    const SplatUploadLimits limits =
        lowerBindingLimit(splatUploadLimits(gpu->device()), testSwitches.bindingLimitBytes);
    const uint32_t modelDegree = static_cast<uint32_t>(std::max(cloud.shDegree, 0));
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<SplatData> splats = SplatData::createFromIR(gpu->device(), cloud, limits);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    spdlog::debug("Upload of {} splats: {:.1f} ms", cloud.numPoints,
                  static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) / 1000.0);
    if (!splats)
    {
        const SplatUploadPlan plan =
            planSplatUpload(static_cast<uint64_t>(std::max(cloud.numPoints, 0)), modelDegree, limits);
        notice = cloud.numPoints > 0 && !plan.fits ? uploadFailureNotice(plan.problem) : std::string();
        return nullptr;
    }
    notice = shFallbackNotice(modelDegree, splats->shDegree(), limits.maxBindingBytes);
    if (!notice.empty())
        spdlog::warn("{}", notice);
    return splats;
}

} // namespace vexa
