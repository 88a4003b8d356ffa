/*
 * Packs camera, geometry and render settings into the byte blocks for the project, map, raster and
 * FXAA uniforms, and picks the rasterizer variant. The projection is computed first and then
 * passed to both the project and the raster block, so the two agree on the view. Values are
 * written as given, without clamping, so sanitizing has to happen earlier. Each block is built in
 * a zeroed array through typed field descriptions.
 */
#include "src/core/render_uniforms.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace vexa
{
namespace
{

// A fixed byte image written member by member through its block's field table; each put names the
// field it fills, so the code reads like the layout table.
template <size_t N> class UniformImage
{
public:
    // The C++ argument type selects the overload and with it the expected field type. That is why
    // callers write 0u or 1.0f and cast enums to uint32_t: a literal of another type would not
    // match its field.
    void put(const UniformField& field, float v) { put(field, UniformType::F32, &v, 4); }
    void put(const UniformField& field, uint32_t v) { put(field, UniformType::U32, &v, 4); }
    void put(const UniformField& field, const glm::vec2& v) { put(field, UniformType::Vec2F32, &v[0], 8); }
    void put(const UniformField& field, const glm::uvec2& v) { put(field, UniformType::Vec2U32, &v[0], 8); }
    // Copies 12 bytes only, so a scalar placed right behind the vector is not overwritten.
    void put(const UniformField& field, const glm::vec3& v) { put(field, UniformType::Vec3F32, &v[0], 12); }
    void put(const UniformField& field, const glm::vec4& v) { put(field, UniformType::Vec4F32, &v[0], 16); }
    // glm stores matrices column by column, so the 64 bytes are four consecutive columns.
    void put(const UniformField& field, const glm::mat4& m) { put(field, UniformType::Mat4x4F32, &m[0][0], 64); }
    const std::array<uint8_t, N>& bytes() const { return data; }

private:
    void put(const UniformField& field, UniformType type, const void* src, size_t size)
    {
        // fields are constants of the layout tables; a mismatch is a bug in a table, not bad input
        assert(field.type == type && field.offset + size <= N && "value does not fit its uniform field");
        // Still guards the copy when NDEBUG removes the assert; a mismatched field is then skipped
        // and its bytes stay as they were.
        if (field.type == type && field.offset + size <= N)
            std::memcpy(data.data() + field.offset, src, size);
    }
    // Zeroed so that padding and fields without a put have a defined value.
    std::array<uint8_t, N> data{};
};

glm::vec4 toVec4(const std::array<float, 4>& a)
{
    return {a[0], a[1], a[2], a[3]};
}

glm::vec3 toVec3(const std::array<float, 3>& a)
{
    return {a[0], a[1], a[2]};
}

} // namespace

// Yields the view matrix with its z output negated, plus focal length and principal point in
// pixels. Custom intrinsics are passed on unchanged, and width and height then play no part.
FrameProjection frameProjection(const FrameCamera& camera, uint32_t width, uint32_t height)
{
    FrameProjection p;
    p.viewPrime = camera.view;
    // glm indexes column first, so this negates the third row: a point whose view-space z was -5
    // now gets 5.
    for (int column = 0; column < 4; ++column)
        p.viewPrime[column][2] = -p.viewPrime[column][2];
    if (camera.hasCustomIntrinsics)
    {
        p.focal = camera.focalLength;
        p.principal = camera.principalPoint;
        return p;
    }
    // The field of view is vertical, as it is related to the height: 1000 pixels at 90 degrees
    // give 1000 / (2 * tan 45°) = 500. Both axes share the value, so pixels count as square.
    const float f = static_cast<float>(height) / (2.0f * std::tan(camera.fovDeg * 0.017453292f * 0.5f));
    p.focal = {f, f};
    p.principal = {static_cast<float>(width) * 0.5f, static_cast<float>(height) * 0.5f};
    return p;
}

std::array<uint8_t, kProjectUniformWriteBytes>
projectUniformBytes(const FrameGeometry& geometry, const FrameProjection& projection, const glm::vec3& cameraPosition,
                    const BoundSplatInfo& splats, const RendererParams& params)
{
    using F = ProjectUniformFields;
    UniformImage<kProjectUniformWriteBytes> u;
    u.put(F::kView, projection.viewPrime);
    u.put(F::kModel, params.modelMatrix);
    u.put(F::kFocal, projection.focal);
    u.put(F::kSize, glm::uvec2(geometry.width, geometry.height));
    u.put(F::kTiles, glm::uvec2(geometry.tilesX, geometry.tilesY));
    u.put(F::kPrincipal, projection.principal);
    // The field is a four-component vector, so the position is widened with w = 0 to match its
    // type.
    u.put(F::kCameraPosition, glm::vec4(cameraPosition, 0.0f));
    u.put(F::kBoxMin, glm::vec4(params.reservedBoxMin, 0.0f));
    u.put(F::kBoxMax, glm::vec4(params.reservedBoxMax, 0.0f));
    // The degree used is the lower of what the splats hold and what the settings ask for.
    u.put(F::kShDegree, std::min(splats.shDegree, params.shDegree));
    u.put(F::kSplatCount, splats.count);
    u.put(F::kVisibleCount, 0u);
    // The stride follows the stored degree, not the reduced one above, because lowering the
    // setting does not repack the data. Stored degree 3 with a requested degree of 1 writes degree
    // 1 and stride 16.
    u.put(F::kShStride, (splats.shDegree + 1) * (splats.shDegree + 1));
    u.put(F::kMinRadius, params.minPixelRadius);
    u.put(F::kReservedFlag, params.reservedFlag);
    u.put(F::kEffectTime, params.effect.time);
    u.put(F::kEffectIntensity, params.effect.intensity);
    u.put(F::kEffectSpeed, params.effect.speed);
    u.put(F::kRadiusBound, splats.radiusBound);
    u.put(F::kEffectMode, params.effect.mode);
    return u.bytes();
}

std::array<uint8_t, kMapUniformBytes> mapUniformBytes(const FrameGeometry& geometry, const BoundSplatInfo& splats,
                                                      const RendererParams& params)
{
    using F = MapUniformFields;
    UniformImage<kMapUniformBytes> u;
    u.put(F::kTiles, glm::uvec2(geometry.tilesX, geometry.tilesY));
    // Here the field receives the full splat count, whereas the project block starts it at 0.
    u.put(F::kVisibleCount, splats.count);
    u.put(F::kPointMode, static_cast<uint32_t>(params.points.displayMode));
    u.put(F::kPointSize, params.points.pointSize);
    return u.bytes();
}

std::array<uint8_t, kRasterUniformWriteBytes> rasterUniformBytes(const FrameGeometry& geometry,
                                                                 const FrameProjection& projection,
                                                                 const BoundSplatInfo& splats,
                                                                 const RendererParams& params, bool environmentInUse)
{
    using F = RasterUniformFields;
    const BackgroundColorParams& bg = params.background;
    UniformImage<kRasterUniformWriteBytes> u;
    // Inverts the z-flipped view, so going back to world space undoes the flip as well.
    u.put(F::kInverseView, glm::inverse(projection.viewPrime));
    u.put(F::kTiles, glm::uvec2(geometry.tilesX, geometry.tilesY));
    u.put(F::kSize, glm::uvec2(geometry.width, geometry.height));
    u.put(F::kFocal, projection.focal);
    u.put(F::kPrincipal, projection.principal);
    u.put(F::kClearColor, toVec4(bg.clearColor));
    u.put(F::kGradientTop, toVec4(bg.gradientTop));
    u.put(F::kGradientBottom, toVec4(bg.gradientBottom));
    u.put(F::kTint, toVec4(bg.tint));
    // The packing order is fixed: exposure, gamma, saturation and contrast in x, y, z and w.
    u.put(F::kGrading, glm::vec4(bg.exposure, bg.gamma, bg.saturation, bg.contrast));
    u.put(F::kOpacity, bg.opacity);
    u.put(F::kAmbient, bg.ambientStrength);
    u.put(F::kPointSize, params.points.pointSize);
    u.put(F::kPointOpacity, params.points.pointOpacity);
    // Converts the pitch from bytes to 4-byte pixels, padding included: width 100 has a pitch of
    // 512 and a stride of 128.
    u.put(F::kRowStride, geometry.rowPitchBytes / 4);
    u.put(F::kBackgroundMode, static_cast<uint32_t>(bg.backgroundMode));
    u.put(F::kPointMode, static_cast<uint32_t>(params.points.displayMode));
    u.put(F::kPointColorMode, static_cast<uint32_t>(params.points.colorMode));
    u.put(F::kSplatCount, splats.count);
    u.put(F::kDepthAttenuation, params.points.depthAttenuation ? 1u : 0u);
    u.put(F::kRenderMode, static_cast<uint32_t>(params.renderMode));
    u.put(F::kEnvironmentInUse, environmentInUse ? 1u : 0u);
    u.put(F::kGridCenter, toVec3(params.grid.center));
    // This switch is a float field while those above are integers, hence 1.0f and not 1u.
    u.put(F::kGridOn, gridGuideOn(params.grid) ? 1.0f : 0.0f);
    u.put(F::kGridSpacing, params.grid.spacing);
    u.put(F::kGridRange, params.grid.range);
    u.put(F::kGridOpacity, params.grid.opacity);
    u.put(F::kModel, params.modelMatrix);
    u.put(F::kBoundsMin, toVec3(params.bounds.min));
    u.put(F::kBoundsOn, boundsGuideOn(params.bounds) ? 1.0f : 0.0f);
    u.put(F::kBoundsMax, toVec3(params.bounds.max));
    u.put(F::kBoundsOpacity, params.bounds.opacity);
    return u.bytes();
}

std::array<uint8_t, kFxaaUniformBytes> fxaaUniformBytes(uint32_t width, uint32_t height)
{
    UniformImage<kFxaaUniformBytes> u;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // Carries the size and its reciprocal together. Both dimensions must be non-zero, since they
    // are divisors here.
    u.put(FxaaUniformFields::kSizes, glm::vec4(w, h, 1.0f / w, 1.0f / h));
    return u.bytes();
}

// The order of the tests matters: a non-Gaussian display, a render mode other than Beauty or a
// visible bounds guide selects General even when the grid is on. The grid only decides between the
// two Beauty variants.
RasterizerKind chooseRasterizer(const RendererParams& params)
{
    if (params.points.displayMode != PointDisplayMode::Gaussian || params.renderMode != RenderMode::Beauty ||
        boundsGuideOn(params.bounds))
        return RasterizerKind::General;
    return gridGuideOn(params.grid) ? RasterizerKind::BeautyGrid : RasterizerKind::Beauty;
}

} // namespace vexa
