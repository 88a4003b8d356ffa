#pragma once

// The fixed parts of the compressed PLY layout, shared by its reader and writer: splats grouped in
// chunks of 256, one 18-float range record per chunk, one 4-word packed record per splat.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tes
{

inline constexpr size_t kCompressedChunkSplats = 256;
inline constexpr size_t kCompressedChunkRecordBytes = 18 * sizeof(float);
inline constexpr size_t kCompressedVertexRecordBytes = 4 * sizeof(uint32_t);

// The chunk element's float properties, in file order.
inline constexpr std::string_view kCompressedChunkProperties[18] = {
    "min_x",       "min_y",       "min_z",       "max_x", "max_y", "max_z", "min_scale_x", "min_scale_y", "min_scale_z",
    "max_scale_x", "max_scale_y", "max_scale_z", "min_r", "min_g", "min_b", "max_r",       "max_g",       "max_b"};

// The vertex element's uint properties, in file order.
inline constexpr std::string_view kCompressedVertexProperties[4] = {"packed_position", "packed_rotation",
                                                                    "packed_scale", "packed_color"};

// Number of chunks for `splatCount` splats, ceil(splatCount / 256); no intermediate can overflow.
constexpr uint64_t compressedPlyChunkCount(uint64_t splatCount)
{
    return splatCount / kCompressedChunkSplats + (splatCount % kCompressedChunkSplats != 0 ? 1 : 0);
}

} // namespace tes
