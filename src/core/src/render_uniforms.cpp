#include "src/core/render_uniforms.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vexa
{
namespace
{

// Little cursor over a fixed byte image; every put is at an explicit offset so the code reads
// like the layout table.
template <size_t N> class UniformImage
{
public:
    void putF32(size_t offset, float v) { put(offset, &v, 4); }
    void putU32(size_t offset, uint32_t v) { put(offset, &v, 4); }
    void putVec2(size_t offset, const glm::vec2& v) { put(offset, &v[0], 8); }
    void putVec3(size_t offset, const glm::vec3& v) { put(offset, &v[0], 12); }
    void putVec4(size_t offset, const std::array<float, 4>& v) { put(offset, v.data(), 16); }
    void putMat4(size_t offset, const glm::mat4& m) { put(offset, &m[0][0], 64); } // column-major
    const std::array<uint8_t, N>& bytes() const { return data; }

private:
    void put(size_t offset, const void* src, size_t size)
    {
        // Offsets are constants of this file; an overflow is a bug in the layout, not bad input.
        if (offset + size <= N)
            std::memcpy(data.data() + offset, src, size);
    }
    std::array<uint8_t, N> data{};
};

glm::vec3 toVec3(const std::array<float, 3>& a)
{
    return {a[0], a[1], a[2]};
}

} // namespace

FrameProjection frameProjection(const FrameCamera& camera, uint32_t width, uint32_t height)
{
    FrameProjection p;
    p.viewPrime = camera.view;
    for (int column = 0; column < 4; ++column)
        p.viewPrime[column][2] = -p.viewPrime[column][2];
    if (camera.hasCustomIntrinsics)
    {
        p.focal = camera.focalLength;
        p.principal = camera.principalPoint;
        return p;
    }
    const float f = static_cast<float>(height) / (2.0f * std::tan(camera.fovDeg * 0.017453292f * 0.5f));
    p.focal = {f, f};
    p.principal = {static_cast<float>(width) * 0.5f, static_cast<float>(height) * 0.5f};
    return p;
}

std::array<uint8_t, kProjectUniformWriteBytes>
projectUniformBytes(const FrameGeometry& geometry, const FrameProjection& projection, const glm::vec3& cameraPosition,
                    const BoundSplatInfo& splats, const RendererParams& params)
{
    UniformImage<kProjectUniformWriteBytes> u;
    u.putMat4(0, projection.viewPrime);
    u.putMat4(64, params.modelMatrix);
    u.putVec2(128, projection.focal);
    u.putU32(136, geometry.width);
    u.putU32(140, geometry.height);
    u.putU32(144, geometry.tilesX);
    u.putU32(148, geometry.tilesY);
    u.putVec2(152, projection.principal);
    u.putVec3(160, cameraPosition);
    u.putVec3(176, params.reservedBoxMin);
    u.putVec3(192, params.reservedBoxMax);
    u.putU32(208, std::min(splats.shDegree, params.shDegree));
    u.putU32(212, splats.count);
    u.putU32(kVisibleCountOffset, 0);
    u.putU32(220, (splats.shDegree + 1) * (splats.shDegree + 1));
    u.putF32(224, params.minPixelRadius);
    u.putU32(228, params.reservedFlag);
    u.putF32(240, params.effect.time);
    u.putF32(244, params.effect.intensity);
    u.putF32(248, params.effect.speed);
    u.putF32(252, splats.radiusBound);
    u.putU32(256, params.effect.mode);
    return u.bytes();
}

std::array<uint8_t, kMapUniformBytes> mapUniformBytes(const FrameGeometry& geometry, const BoundSplatInfo& splats,
                                                      const RendererParams& params)
{
    UniformImage<kMapUniformBytes> u;
    u.putU32(0, geometry.tilesX);
    u.putU32(4, geometry.tilesY);
    u.putU32(kMapVisibleCountOffset, splats.count);
    u.putU32(12, params.points.displayMode);
    u.putF32(16, params.points.pointSize);
    return u.bytes();
}

std::array<uint8_t, kRasterUniformWriteBytes> rasterUniformBytes(const FrameGeometry& geometry,
                                                                 const FrameProjection& projection,
                                                                 const BoundSplatInfo& splats,
                                                                 const RendererParams& params, bool environmentInUse)
{
    const BackgroundColorParams& bg = params.background;
    UniformImage<kRasterUniformWriteBytes> u;
    u.putMat4(0, glm::inverse(projection.viewPrime));
    u.putU32(64, geometry.tilesX);
    u.putU32(68, geometry.tilesY);
    u.putU32(72, geometry.width);
    u.putU32(76, geometry.height);
    u.putVec2(80, projection.focal);
    u.putVec2(88, projection.principal);
    u.putVec4(96, bg.clearColor);
    u.putVec4(112, bg.gradientTop);
    u.putVec4(128, bg.gradientBottom);
    u.putVec4(144, bg.tint);
    u.putVec4(160, {bg.exposure, bg.gamma, bg.saturation, bg.contrast});
    u.putF32(176, bg.opacity);
    u.putF32(180, bg.ambientStrength);
    u.putF32(192, params.points.pointSize);
    u.putF32(196, params.points.pointOpacity);
    u.putU32(208, geometry.rowPitchBytes / 4);
    u.putU32(212, bg.backgroundMode);
    u.putU32(216, params.points.displayMode);
    u.putU32(220, params.points.colorMode);
    u.putU32(224, splats.count);
    u.putU32(228, params.points.depthAttenuation ? 1u : 0u);
    u.putU32(232, params.renderMode);
    u.putU32(236, environmentInUse ? 1u : 0u);
    u.putVec3(240, toVec3(params.grid.center));
    u.putF32(252, gridGuideOn(params.grid) ? 1.0f : 0.0f);
    u.putF32(256, params.grid.spacing);
    u.putF32(260, params.grid.range);
    u.putF32(264, params.grid.opacity);
    u.putMat4(272, params.modelMatrix);
    u.putVec3(336, toVec3(params.bounds.min));
    u.putF32(348, boundsGuideOn(params.bounds) ? 1.0f : 0.0f);
    u.putVec3(352, toVec3(params.bounds.max));
    u.putF32(364, params.bounds.opacity);
    return u.bytes();
}

std::array<uint8_t, kFxaaUniformBytes> fxaaUniformBytes(uint32_t width, uint32_t height)
{
    UniformImage<kFxaaUniformBytes> u;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    u.putF32(0, w);
    u.putF32(4, h);
    u.putF32(8, 1.0f / w);
    u.putF32(12, 1.0f / h);
    return u.bytes();
}

RasterizerKind chooseRasterizer(const RendererParams& params)
{
    if (params.points.displayMode != 0 || params.renderMode != 0 || boundsGuideOn(params.bounds))
        return RasterizerKind::General;
    return gridGuideOn(params.grid) ? RasterizerKind::BeautyGrid : RasterizerKind::Beauty;
}

} // namespace vexa
