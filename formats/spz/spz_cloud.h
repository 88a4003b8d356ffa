#pragma once

// The unpacked splat record of the project's .spz layer and the options of loading and saving.
// Layout of the file: public .spz format description (versions 1 to 4, gzip and zstd containers).

#include <cstdint>
#include <span>
#include <vector>

namespace spz
{

// Splats as parallel float arrays, the form the loader produces and the saver consumes.
struct UnpackedCloud
{
    int32_t numPoints = 0;
    int32_t shDegree = 0; // 0 to 4
    bool antialiased = false;
    std::vector<float> positions; // 3 per splat
    std::vector<float> scales;    // 3 per splat, natural log
    std::vector<float> rotations; // 4 per splat, x, y, z, w
    std::vector<float> alphas;    // 1 per splat, opacity as logit
    std::vector<float> colors;    // 3 per splat, SH degree-0 coefficients
    std::vector<float> sh;        // N * K * 3, coefficient-major, R, G, B interleaved
};

// The arrays of a cloud to save, read in place: the saver needs no copy of them. The layout is the
// record's, except that the quaternions may be stored w first (w, x, y, z), as the format library's own
// clouds hold them.
struct CloudView
{
    int32_t numPoints = 0;
    int32_t shDegree = 0;
    bool antialiased = false;
    std::span<const float> positions;
    std::span<const float> scales;
    std::span<const float> rotations;
    std::span<const float> alphas;
    std::span<const float> colors;
    std::span<const float> sh;
    bool rotationsWFirst = false; // false: x, y, z, w as in UnpackedCloud
};

// The view of a record's arrays.
inline CloudView viewOf(const UnpackedCloud& cloud)
{
    return {cloud.numPoints, cloud.shDegree, cloud.antialiased, cloud.positions, cloud.scales,
            cloud.rotations, cloud.alphas,   cloud.colors,      cloud.sh,        false};
}

// Axis conventions, by their .spz codes. Right/Left, Up/Down, Back/Front; the file's nominal frame is
// Rub. Only the eight frames of the standard family are offered for conversion.
enum class CoordinateSystem : uint8_t
{
    Unspecified = 0,
    Ldb = 1,
    Rdb = 2,
    Lub = 3,
    Rub = 4,
    Ldf = 5,
    Rdf = 6,
    Luf = 7,
    Ruf = 8,
};

struct UnpackOptions
{
    // The frame the caller wants. Unspecified (the default) passes the stored values through unchanged.
    CoordinateSystem to = CoordinateSystem::Unspecified;
    // Bytes the packed arrays and the record (twice: the caller converts it) may take; a header whose
    // count needs more is refused before anything is inflated.
    uint64_t decodeLimitBytes = UINT64_MAX;
};

struct PackOptions
{
    // The frame of the caller's cloud; the file is written in Rub. Unspecified (the default) stores the
    // values as they are.
    CoordinateSystem from = CoordinateSystem::Unspecified;
    int compressionLevel = 12; // zstd level of every attribute stream
    int sh1Bits = 5;           // bits kept of band-1 SH bytes, 1 to 8
    int shRestBits = 4;        // bits kept of the higher bands, 1 to 8
};

} // namespace spz
