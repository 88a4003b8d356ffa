#pragma once

// Byte images of the renderer's four uniform blocks, built on the CPU each frame and written to the
// GPU with one queue write each. Each block's members are a table below: where the host writes each
// value and what the WGSL struct calls it; a test reads the structs from the shader sources and checks
// the tables against them.

#include <array>
#include <cstdint>
#include <string_view>

#include <glm/glm.hpp>

#include "src/core/render_params.h"
#include "src/core/render_sizing.h"

namespace vexa
{

// The WGSL types the uniform blocks hold.
enum class UniformType : uint8_t
{
    F32,
    U32,
    Vec2F32,
    Vec2U32,
    Vec3F32,
    Vec4F32,
    Mat4x4F32,
};

// One member of a uniform block: its name in the WGSL struct, its byte offset and its type.
struct UniformField
{
    std::string_view wgslName;
    uint32_t offset;
    UniformType type;
};

// "pf_uniforms", the WGSL struct PfUniforms; its pad members and the bytes past it are 0.
struct ProjectUniformFields
{
    static constexpr std::string_view kWgslStruct = "PfUniforms";
    static constexpr UniformField kView{"view", 0, UniformType::Mat4x4F32}; // V'
    static constexpr UniformField kModel{"model", 64, UniformType::Mat4x4F32};
    static constexpr UniformField kFocal{"focal", 128, UniformType::Vec2F32};
    static constexpr UniformField kSize{"size", 136, UniformType::Vec2U32};
    static constexpr UniformField kTiles{"tiles", 144, UniformType::Vec2U32};
    static constexpr UniformField kPrincipal{"principal", 152, UniformType::Vec2F32};
    static constexpr UniformField kCameraPosition{"camera_pos", 160, UniformType::Vec4F32}; // w = 0
    static constexpr UniformField kBoxMin{"box_min", 176, UniformType::Vec4F32};            // reserved box, w = 0
    static constexpr UniformField kBoxMax{"box_max", 192, UniformType::Vec4F32};
    static constexpr UniformField kShDegree{"sh_degree", 208, UniformType::U32}; // degree to evaluate
    static constexpr UniformField kSplatCount{"num_splats", 212, UniformType::U32};
    static constexpr UniformField kVisibleCount{"num_visible", 216, UniformType::U32}; // filled on the GPU
    static constexpr UniformField kShStride{"sh_stride", 220, UniformType::U32};
    static constexpr UniformField kMinRadius{"min_radius", 224, UniformType::F32};
    static constexpr UniformField kReservedFlag{"reserved_flag", 228, UniformType::U32};
    static constexpr UniformField kEffectTime{"effect_time", 240, UniformType::F32};
    static constexpr UniformField kEffectIntensity{"effect_intensity", 244, UniformType::F32};
    static constexpr UniformField kEffectSpeed{"effect_speed", 248, UniformType::F32};
    static constexpr UniformField kRadiusBound{"radius_bound", 252, UniformType::F32};
    static constexpr UniformField kEffectMode{"effect_mode", 256, UniformType::U32};
    static constexpr UniformField kAll[] = {kView,       kModel,           kFocal,       kSize,        kTiles,
                                            kPrincipal,  kCameraPosition,  kBoxMin,      kBoxMax,      kShDegree,
                                            kSplatCount, kVisibleCount,    kShStride,    kMinRadius,   kReservedFlag,
                                            kEffectTime, kEffectIntensity, kEffectSpeed, kRadiusBound, kEffectMode};
};

// "mg_uniforms", the WGSL struct MgUniforms; its pad members are 0.
struct MapUniformFields
{
    static constexpr std::string_view kWgslStruct = "MgUniforms";
    static constexpr UniformField kTiles{"tiles", 0, UniformType::Vec2U32};
    static constexpr UniformField kVisibleCount{"num_visible", 8, UniformType::U32}; // N, replaced on the GPU
    static constexpr UniformField kPointMode{"point_mode", 12, UniformType::U32};
    static constexpr UniformField kPointSize{"point_size", 16, UniformType::F32};
    static constexpr UniformField kAll[] = {kTiles, kVisibleCount, kPointMode, kPointSize};
};

// "rast_uniforms", the WGSL struct RastUniforms; its pad members and the bytes past it are 0.
struct RasterUniformFields
{
    static constexpr std::string_view kWgslStruct = "RastUniforms";
    static constexpr UniformField kInverseView{"inv_view", 0, UniformType::Mat4x4F32}; // camera space to world
    static constexpr UniformField kTiles{"tiles", 64, UniformType::Vec2U32};
    static constexpr UniformField kSize{"size", 72, UniformType::Vec2U32};
    static constexpr UniformField kFocal{"focal", 80, UniformType::Vec2F32};
    static constexpr UniformField kPrincipal{"principal", 88, UniformType::Vec2F32};
    static constexpr UniformField kClearColor{"clear_color", 96, UniformType::Vec4F32};
    static constexpr UniformField kGradientTop{"grad_top", 112, UniformType::Vec4F32};
    static constexpr UniformField kGradientBottom{"grad_bottom", 128, UniformType::Vec4F32};
    static constexpr UniformField kTint{"tint", 144, UniformType::Vec4F32};
    // exposure, gamma, saturation, contrast
    static constexpr UniformField kGrading{"grading", 160, UniformType::Vec4F32};
    static constexpr UniformField kOpacity{"opacity", 176, UniformType::F32};
    static constexpr UniformField kAmbient{"ambient", 180, UniformType::F32};
    static constexpr UniformField kPointSize{"point_size", 192, UniformType::F32};
    static constexpr UniformField kPointOpacity{"point_opacity", 196, UniformType::F32};
    static constexpr UniformField kRowStride{"row_stride", 208, UniformType::U32}; // pixels between output rows
    static constexpr UniformField kBackgroundMode{"background_mode", 212, UniformType::U32};
    static constexpr UniformField kPointMode{"point_mode", 216, UniformType::U32};
    static constexpr UniformField kPointColorMode{"point_color_mode", 220, UniformType::U32};
    static constexpr UniformField kSplatCount{"num_splats", 224, UniformType::U32};
    static constexpr UniformField kDepthAttenuation{"depth_attenuation", 228, UniformType::U32};
    static constexpr UniformField kRenderMode{"render_mode", 232, UniformType::U32};
    static constexpr UniformField kEnvironmentInUse{"env_in_use", 236, UniformType::U32};
    static constexpr UniformField kGridCenter{"grid_center", 240, UniformType::Vec3F32};
    static constexpr UniformField kGridOn{"grid_on", 252, UniformType::F32};
    static constexpr UniformField kGridSpacing{"grid_spacing", 256, UniformType::F32};
    static constexpr UniformField kGridRange{"grid_range", 260, UniformType::F32};
    static constexpr UniformField kGridOpacity{"grid_opacity", 264, UniformType::F32};
    static constexpr UniformField kModel{"model", 272, UniformType::Mat4x4F32};
    static constexpr UniformField kBoundsMin{"bounds_min", 336, UniformType::Vec3F32};
    static constexpr UniformField kBoundsOn{"bounds_on", 348, UniformType::F32};
    static constexpr UniformField kBoundsMax{"bounds_max", 352, UniformType::Vec3F32};
    static constexpr UniformField kBoundsOpacity{"bounds_opacity", 364, UniformType::F32};
    static constexpr UniformField kAll[] = {
        kInverseView,      kTiles,          kSize,      kFocal,          kPrincipal,  kClearColor,       kGradientTop,
        kGradientBottom,   kTint,           kGrading,   kOpacity,        kAmbient,    kPointSize,        kPointOpacity,
        kRowStride,        kBackgroundMode, kPointMode, kPointColorMode, kSplatCount, kDepthAttenuation, kRenderMode,
        kEnvironmentInUse, kGridCenter,     kGridOn,    kGridSpacing,    kGridRange,  kGridOpacity,      kModel,
        kBoundsMin,        kBoundsOn,       kBoundsMax, kBoundsOpacity};
};

// "fxaa_uniforms", bound in fxaa.wgsl as the vec4 `fu`: w, h, 1 / w, 1 / h.
struct FxaaUniformFields
{
    static constexpr UniformField kSizes{"fu", 0, UniformType::Vec4F32};
};

inline constexpr size_t kProjectUniformBytes = 320;      // "pf_uniforms" buffer size
inline constexpr size_t kProjectUniformWriteBytes = 272; // bytes written per frame: the WGSL struct
inline constexpr size_t kMapUniformBytes = 32;
inline constexpr size_t kRasterUniformBytes = 512;
inline constexpr size_t kRasterUniformWriteBytes = 368;
inline constexpr size_t kFxaaUniformBytes = 16;
// The words the GPU fills with the visible count after the projection pass.
inline constexpr uint32_t kVisibleCountOffset = ProjectUniformFields::kVisibleCount.offset;
inline constexpr uint32_t kMapVisibleCountOffset = MapUniformFields::kVisibleCount.offset;

// The camera as the frame sees it.
struct FrameCamera
{
    glm::mat4 view{1.0f}; // world to camera, right-handed, looking down -z
    glm::vec3 position{0.0f};
    float fovDeg = 60.0f; // vertical
    bool hasCustomIntrinsics = false;
    glm::vec2 focalLength{0.0f};    // pixels
    glm::vec2 principalPoint{0.0f}; // pixels
};

struct FrameProjection
{
    glm::mat4 viewPrime{1.0f}; // the view matrix with its third row negated: +z in front of the camera
    glm::vec2 focal{0.0f};
    glm::vec2 principal{0.0f};
};

// V', focal length (h / (2 tan(fov / 2)) unless the camera brings its own) and principal point.
FrameProjection frameProjection(const FrameCamera& camera, uint32_t width, uint32_t height);

// What the bound splats contribute to the uniforms.
struct BoundSplatInfo
{
    uint32_t count = 0;
    uint32_t shDegree = 0;
    float radiusBound = 5.0f;
};

// The first 272 bytes of "pf_uniforms".
std::array<uint8_t, kProjectUniformWriteBytes>
projectUniformBytes(const FrameGeometry& geometry, const FrameProjection& projection, const glm::vec3& cameraPosition,
                    const BoundSplatInfo& splats, const RendererParams& params);

std::array<uint8_t, kMapUniformBytes> mapUniformBytes(const FrameGeometry& geometry, const BoundSplatInfo& splats,
                                                      const RendererParams& params);

// The first 368 bytes of "rast_uniforms"; `environmentInUse` is the environment map's in-use flag.
std::array<uint8_t, kRasterUniformWriteBytes> rasterUniformBytes(const FrameGeometry& geometry,
                                                                 const FrameProjection& projection,
                                                                 const BoundSplatInfo& splats,
                                                                 const RendererParams& params, bool environmentInUse);

std::array<uint8_t, kFxaaUniformBytes> fxaaUniformBytes(uint32_t width, uint32_t height);

// The rasterizer variant: "rast" for debug, point and bounds displays, else the grid or plain beauty kernel.
enum class RasterizerKind
{
    General,
    Beauty,
    BeautyGrid,
};
RasterizerKind chooseRasterizer(const RendererParams& params);

} // namespace vexa
