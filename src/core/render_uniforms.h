#pragma once

// Byte images of the renderer's four uniform blocks, built on the CPU each frame and written to the
// GPU with one queue write each. Offsets are fixed; the WGSL structs mirror them field for field.

#include <array>
#include <cstdint>

#include <glm/glm.hpp>

#include "src/core/render_params.h"
#include "src/core/render_sizing.h"

namespace vexa
{

inline constexpr size_t kProjectUniformBytes = 320;      // "pf_uniforms" buffer size
inline constexpr size_t kProjectUniformWriteBytes = 272; // bytes written per frame
inline constexpr size_t kMapUniformBytes = 32;
inline constexpr size_t kRasterUniformBytes = 512;
inline constexpr size_t kRasterUniformWriteBytes = 368;
inline constexpr size_t kFxaaUniformBytes = 16;
inline constexpr uint32_t kVisibleCountOffset = 216;  // pf_uniforms word the GPU fills with the visible count
inline constexpr uint32_t kMapVisibleCountOffset = 8; // same in mg_uniforms

// Every look setting the renderer holds, sanitised by its setters.
struct RendererParams
{
    BackgroundColorParams background;
    PointDisplayParams points;
    ShaderEffectParams effect;
    uint32_t renderMode = 0; // RenderMode
    glm::mat4 modelMatrix{1.0f};
    uint32_t reservedFlag = 0;
    glm::vec3 reservedBoxMin{-1.0f};
    glm::vec3 reservedBoxMax{1.0f};
    GridGuideParams grid;
    BoundsGuideParams bounds;
    bool fxaaEnabled = true;
    uint32_t shDegree = 3;
    float minPixelRadius = 1.0f; // pixels
};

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
