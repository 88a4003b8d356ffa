#include "viewer/app.h"

#include <spdlog/spdlog.h>

#include "src/core/gpu_context.h"
#include "src/core/splat_data.h"
#include "viewer/upload_notice.h"

namespace vexa
{

// ---- Model upload ----

std::unique_ptr<SplatData> App::uploadModel(const tes::SplatCloud& cloud)
{
    // A model whose SH exceeds a storage binding is kept and shown at a lower degree; the user is
    // told where they look, as for a failed load.
    const SplatUploadLimits limits = lowerBindingLimit(splatUploadLimits(gpu->device()), bindingLimitOverride);
    std::string failure;
    std::unique_ptr<SplatData> splats = SplatData::createFromIR(gpu->device(), cloud, limits, &failure);
    if (!splats)
    {
        loadNotice = failure.empty() ? std::string() : uploadFailureNotice(failure);
        return nullptr;
    }
    const uint32_t modelDegree = static_cast<uint32_t>(std::max(cloud.shDegree, 0));
    loadNotice = shFallbackNotice(modelDegree, splats->shDegree(), limits.maxBindingBytes);
    if (!loadNotice.empty())
        spdlog::warn("{}", loadNotice);
    return splats;
}

} // namespace vexa
