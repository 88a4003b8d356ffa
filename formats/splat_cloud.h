#pragma once

// The in-memory splat cloud that every reader fills and every writer consumes, the value-or-error
// results of readers and writers, and the cloud's consistency check.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tes
{

// Degree-0 spherical-harmonics factor: displayed colour = 0.5 + kShC0 * coefficient.
inline constexpr float kShC0 = 0.2820948f;

// Number of higher SH coefficients per channel for a degree: 0, 3, 8 or 15; 0 outside 1..3.
constexpr int shRestCount(int shDegree)
{
    return shDegree > 0 && shDegree <= 3 ? (shDegree + 1) * (shDegree + 1) - 1 : 0;
}

// The linear opacity of an alpha logit, 1 / (1 + e^-logit), in the argument's precision. Cannot
// overflow: exp is only taken of a value <= 0. NaN stays NaN.
template <std::floating_point T> T opacityFromLogit(T logit)
{
    if (logit >= T(0))
        return T(1) / (std::exp(-logit) + T(1));
    const T e = std::exp(logit);
    return e / (e + T(1));
}

// Splats as parallel arrays (struct of arrays). Moving leaves the source's arrays empty.
struct SplatCloud
{
    int32_t numPoints = 0;
    std::vector<float> positions; // 3 per splat, file units
    std::vector<float> scales;    // 3 per splat, natural log of the scale per local axis
    std::vector<float> rotations; // 4 per splat, quaternion w, x, y, z, not necessarily unit
    std::vector<float> alphas;    // 1 per splat, opacity as logit
    std::vector<float> colors;    // 3 per splat, SH degree-0 coefficients R, G, B
    std::vector<float> sh;        // N * K * 3, coefficient-major: (i * K + j) * 3 + channel
    std::map<std::string, std::vector<float>> extraAttributes; // named per-splat arrays, carried through
    int32_t shDegree = 0;
    bool antialiased = false;
    std::string sourceFormat; // format key of the reader, empty for a cloud built in memory
};

struct ReadOptions
{
    bool validate = false;
    // Bytes the read may use for what the file declares; unset: the process default
    // (defaultDecodeLimitBytes in formats/decode_budget.h).
    std::optional<uint64_t> decodeLimitBytes;
};

struct WriteOptions
{
    bool validate = false;
};

// Exactly one of `cloud` and `error` is present.
struct [[nodiscard]] ReadResult
{
    std::optional<SplatCloud> cloud;
    std::optional<std::string> error;

    static ReadResult fromCloud(SplatCloud&& cloud);
    static ReadResult fromError(std::string&& message);

    bool ok() const { return cloud.has_value(); }
};

// Exactly one of `bytes` and `error` is present.
struct [[nodiscard]] WriteResult
{
    std::optional<std::vector<uint8_t>> bytes;
    std::optional<std::string> error;

    static WriteResult fromBytes(std::vector<uint8_t>&& bytes);
    static WriteResult fromError(std::string&& message);
    static WriteResult fromMessage(std::string_view message);

    bool ok() const { return bytes.has_value(); }
};

// A cloud of `numPoints` (>= 0) zeroed splats at `shDegree` (0..3) with every array sized to match,
// tagged with the reader's format key. Readers allocate through this once their counts are checked.
SplatCloud makeSizedCloud(int32_t numPoints, int32_t shDegree, std::string_view sourceFormat);

// The reader's last step: with options.validate, the cloud's first consistency problem (finite values
// included) as the error; otherwise, or when there is none, the cloud.
ReadResult finishRead(SplatCloud&& cloud, const ReadOptions& options);

// The writer's first step: with options.validate, the cloud's first consistency problem (finite values
// included); "" when there is none or validation is off.
std::string validateBeforeWrite(const SplatCloud& cloud, const WriteOptions& options);

// Returns "" when the counts are equal, else "<field> size mismatch, got <actual>, expect <expected>".
std::string sizeMismatchMessage(uint64_t actual, uint64_t expected, std::string_view field);

// Returns "" when the cloud's array sizes agree with numPoints and shDegree (and, with checkFinite,
// every value is finite), else the first problem found. A shDegree outside 0..3 is reported as an
// sh size mismatch; sizes are computed in 64 bits.
std::string validateSplatCloud(const SplatCloud& cloud, bool checkFinite);

} // namespace tes
