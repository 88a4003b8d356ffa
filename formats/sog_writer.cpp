/*
 * Turns a splat cloud into an in-memory ZIP of WebP images and a meta.json. writeSog validates the
 * cloud inside an exception guard, then writeSogChecked fixes one image size and one Morton order
 * that the add functions share, so texel i of each per-splat image belongs to splat order[i]. Each
 * add function fills its own key of meta and hands its images to the SogArchiveBuilder, where a
 * false return ends the write and failure() carries the message. meta.json is added last, once
 * those keys are complete.
 */
#include "formats/sog_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "formats/format_guard.h"
#include "formats/sog_coding.h"
#include "formats/sog_vector_kmeans.h"
#include "formats/webp_image.h"
#include "formats/zip_archive.h"

namespace tes
{

namespace
{

using nlohmann::json;

constexpr std::string_view kFailurePrefix = "SOG";
constexpr int32_t kCodebookSize = 256;
constexpr int32_t kPaletteIterations = 10;
// A cloud with fewer splats than this still gets 1024 entries; the k-means fills the surplus with
// copies of the last row.
constexpr uint32_t kPaletteMinSize = 1024;
constexpr uint32_t kPaletteMaxSize = 65536; // labels are 16-bit
// At 15 coefficients per entry the centroid image is 64 * 15 = 960 texels wide and at most 65536 /
// 64 = 1024 high, so it stays below kMaxImageSide.
constexpr uint32_t kPaletteColumns = 64;    // palette entries per row of the centroid image
constexpr int32_t kMaxImageSide = 16383;    // WebP's limit
constexpr float kMinOpacity = 1.0f / 255.0f;
constexpr float kMaxOpacity = 254.0f / 255.0f;
// Loops over fewer values than this run on the calling thread: waking a team costs more than they do.
constexpr size_t kParallelMinValues = size_t(1) << 16;

struct ImageSize
{
    int32_t width = 0;
    int32_t height = 0;
};

// Per-splat images are near-square, both sides multiples of 4.
ImageSize splatImageSize(int32_t numPoints)
{
    // Needs n >= 1, since a width of 0 would make the height 0 / 0. For n = 20, sqrt(20) / 4 =
    // 1.12 rounds up to 2, giving width 8; 20 / 8 / 4 = 0.63 rounds up to 1, giving height 4, so
    // 32 texels hold the 20 splats.
    const double n = numPoints;
    const double width = 4.0 * std::ceil(std::sqrt(n) * 0.25);
    const double height = 4.0 * std::ceil(n / width * 0.25);
    return {static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

// The palette size: a power of two >= N, at least kPaletteMinSize, at most kPaletteMaxSize.
uint32_t paletteSize(int32_t numPoints)
{
    uint32_t size = 1;
    // Doubles until the count is covered or the cap is reached: 5000 splats give 8192 and 100000
    // give 65536. 300 splats stop at 512, which the clamp below raises to 1024.
    while (size < static_cast<uint32_t>(numPoints) && size < kPaletteMaxSize)
        size <<= 1;
    return std::clamp(size, kPaletteMinSize, kPaletteMaxSize);
}

// Each float widens to double without loss, the type nlohmann::json keeps floating-point numbers
// in. A non-finite value would be dumped as null, so callers rely on the finite check in writeSog.
json floatArray(std::span<const float> values)
{
    json array = json::array();
    for (float v : values)
        array.push_back(static_cast<double>(v));
    return array;
}

// Collects the archive's entries; the first failure is kept and ends the write.
class SogArchiveBuilder
{
public:
    explicit SogArchiveBuilder(const SogImageEncoder& encode) : encode(encode) {}

    bool addImage(const char* name, std::span<const uint8_t> pixels, ImageSize size)
    {
        // The encoder reports failure only through an empty result, so the message is made here
        // from the entry name and size.
        const std::vector<uint8_t> file = encode(pixels, size.width, size.height);
        if (file.empty())
        {
            error = fmt::format("SOG: Failed to encode {} ({} x {} texels)", name, size.width, size.height);
            return false;
        }
        return addFile(name, file);
    }

    bool addFile(const char* name, std::span<const uint8_t> bytes)
    {
        if (zip.addStoredEntry(name, bytes))
            return true;
        error = fmt::format("SOG: {}", zip.failure());
        return false;
    }

    // Closing the archive can fail even when each entry was accepted, so the ZIP writer's own
    // message is read here rather than `error`.
    WriteResult finish()
    {
        std::optional<std::vector<uint8_t>> bytes = zip.finish();
        if (!bytes)
            return WriteResult::fromError(fmt::format("SOG: {}", zip.failure()));
        return WriteResult::fromBytes(std::move(*bytes));
    }

    // Moves the message out, so call it once, after addImage or addFile has returned false.
    WriteResult failure() { return WriteResult::fromError(std::move(error)); }

private:
    // Held by reference: the encoder must outlive the builder.
    const SogImageEncoder& encode;
    ZipArchiveWriter zip;
    std::string error;
};

// Means: 16-bit quantised log positions split into a low-byte and a high-byte image.
bool addMeans(SogArchiveBuilder& archive, json& meta, const SplatCloud& cloud, std::span<const uint32_t> order,
              ImageSize size)
{
    const size_t n = order.size();
    std::vector<float> logPositions(n * 3);
    // The bounds start inverted so that the first value within +-1e30 replaces both.
    float lo[3] = {1e30f, 1e30f, 1e30f};
    float hi[3] = {-1e30f, -1e30f, -1e30f};
    // The quantisation below needs the final range of each axis, so this pass over the splats must
    // finish first; the transformed values are kept for the second pass.
    for (size_t i = 0; i < n; ++i)
        for (size_t a = 0; a < 3; ++a)
        {
            const float v = logTransform(cloud.positions[size_t(order[i]) * 3 + a]);
            logPositions[i * 3 + a] = v;
            lo[a] = std::min(lo[a], v);
            hi[a] = std::max(hi[a], v);
        }
    // These are bounds of the log-transformed values, not of the positions themselves; a decoder
    // must scale by them before undoing the transform.
    meta["means"] = {
        {"mins", floatArray(lo)}, {"maxs", floatArray(hi)}, {"files", json::array({"means_l.webp", "means_u.webp"})}};

    const size_t texels = size_t(size.width) * size_t(size.height);
    // Texels past the last splat keep 0 in all four channels: 1000 splats fill a 32 x 32 image up
    // to texel 999 and leave 24 at zero.
    std::vector<uint8_t> low(texels * 4, 0);
    std::vector<uint8_t> high(texels * 4, 0);
    for (size_t i = 0; i < n; ++i)
    {
        for (size_t a = 0; a < 3; ++a)
        {
            // An axis on which the splats practically coincide would divide by about 0. It gets t
            // = 0 instead, which decodes to the minimum.
            const float extent = hi[a] - lo[a];
            const float t = extent > 1e-8f ? (logPositions[i * 3 + a] - lo[a]) / extent : 0.0f;
            // Truncates rather than rounds: t = 0.5 gives 32767.5, stored as 32767 = 0x7FFF, so
            // low byte 255 and high byte 127. The clamp keeps rounding in t from leaving the
            // 16-bit range.
            const uint32_t q = static_cast<uint32_t>(std::clamp(t * 65535.0f, 0.0f, 65535.0f));
            low[i * 4 + a] = static_cast<uint8_t>(q & 0xFF);
            // An error of one in this byte moves the value by 256 steps, so the image cannot stand
            // a lossy encoder.
            high[i * 4 + a] = static_cast<uint8_t>(q >> 8);
        }
        low[i * 4 + 3] = 255;
        high[i * 4 + 3] = 255;
    }
    return archive.addImage("means_l.webp", low, size) && archive.addImage("means_u.webp", high, size);
}

// Stores one packed quaternion per texel. Alpha carries part of the packed data here, so it must
// not be set to 255 as in the other per-splat images.
bool addQuats(SogArchiveBuilder& archive, json& meta, const SplatCloud& cloud, std::span<const uint32_t> order,
              ImageSize size)
{
    meta["quats"] = {{"files", json::array({"quats.webp"})}};
    std::vector<uint8_t> pixels(size_t(size.width) * size_t(size.height) * 4, 0);
    for (size_t i = 0; i < order.size(); ++i)
    {
        // The cloud stores w, x, y, z, and the four components are passed on in that order.
        const float* q = cloud.rotations.data() + size_t(order[i]) * 4;
        const std::array<uint8_t, 4> texel = packQuaternionSmallestThree(q[0], q[1], q[2], q[3]);
        std::copy(texel.begin(), texel.end(), pixels.begin() + std::ptrdiff_t(i * 4));
    }
    return archive.addImage("quats.webp", pixels, size);
}

// Scales: one codebook for the three axes of every splat.
bool addScales(SogArchiveBuilder& archive, json& meta, const SplatCloud& cloud, std::span<const uint32_t> order,
               ImageSize size)
{
    std::vector<uint8_t> labels;
    // The codebook is built over the array in cloud order, so the labels are in cloud order too
    // and must be looked up through order[i] below. With 256 entries a label fits one byte.
    const std::vector<float> codebook = buildScalarCodebook(cloud.scales, kCodebookSize, labels);
    meta["scales"] = {{"codebook", floatArray(codebook)}, {"files", json::array({"scales.webp"})}};
    std::vector<uint8_t> pixels(size_t(size.width) * size_t(size.height) * 4, 0);
    for (size_t i = 0; i < order.size(); ++i)
    {
        const size_t j = order[i];
        for (size_t a = 0; a < 3; ++a)
            pixels[i * 4 + a] = labels[j * 3 + a];
        pixels[i * 4 + 3] = 255;
    }
    return archive.addImage("scales.webp", pixels, size);
}

// Degree-0 colours through one codebook, opacity in alpha within 1..254.
bool addSh0(SogArchiveBuilder& archive, json& meta, const SplatCloud& cloud, std::span<const uint32_t> order,
            ImageSize size)
{
    std::vector<uint8_t> labels;
    // The entries are SH coefficients as the cloud stores them, not displayed colours; a decoder
    // still has to apply the degree-0 factor.
    const std::vector<float> codebook = buildScalarCodebook(cloud.colors, kCodebookSize, labels);
    meta["sh0"] = {{"codebook", floatArray(codebook)}, {"files", json::array({"sh0.webp"})}};
    std::vector<uint8_t> pixels(size_t(size.width) * size_t(size.height) * 4, 0);
    for (size_t i = 0; i < order.size(); ++i)
    {
        const size_t j = order[i];
        for (size_t a = 0; a < 3; ++a)
            pixels[i * 4 + a] = labels[j * 3 + a];
        // Alphas are logits and must become linear opacity before they fit a byte. Logit 0 gives
        // 0.5, then 127.5 + 0.5 = 128; logit 20 is almost 1, is clamped to 254/255 and is stored
        // as 254.
        const float opacity = std::clamp(opacityFromLogit(cloud.alphas[j]), kMinOpacity, kMaxOpacity);
        pixels[i * 4 + 3] = static_cast<uint8_t>(opacity * 255.0f + 0.5f);
    }
    return archive.addImage("sh0.webp", pixels, size);
}

// Higher SH: a palette of SH vectors found by k-means, its values through one codebook, and a 16-bit
// palette index per splat.
bool addShN(SogArchiveBuilder& archive, json& meta, const SplatCloud& cloud, std::span<const uint32_t> order,
            ImageSize size)
{
    const size_t n = order.size();
    const size_t coefficients = size_t(shRestCount(cloud.shDegree));
    // 9, 24 or 45 values per splat for degrees 1, 2 and 3.
    const size_t dims = coefficients * 3;
    const uint32_t paletteEntries = paletteSize(static_cast<int32_t>(n));

    // rows in Morton order
    std::vector<float> rows(n * dims);
#pragma omp parallel for schedule(static) if (rows.size() >= kParallelMinValues)
    // Each iteration writes only its own row, so the threads need no locking. Gathering in Morton
    // order here makes label i belong to texel i, and the labels need no second lookup through
    // order.
    for (int64_t i = 0; i < static_cast<int64_t>(n); ++i)
        std::copy_n(cloud.sh.begin() + std::ptrdiff_t(size_t(order[size_t(i)]) * dims), dims,
                    rows.begin() + std::ptrdiff_t(size_t(i) * dims));

    // When there are no more splats than entries, each splat keeps its own vector as entry i and
    // only the scalar codebook below loses precision.
    VectorKmeansResult palette =
        kmeansVectors(rows, static_cast<uint32_t>(n), static_cast<int32_t>(dims), paletteEntries, kPaletteIterations);
    rows = {};
    std::vector<uint8_t> valueLabels;
    // A second quantisation: each centroid value becomes a one-byte index into 256 shared values,
    // and valueLabels keeps the centroids' layout of dims values per entry.
    const std::vector<float> codebook = buildScalarCodebook(palette.centroids, kCodebookSize, valueLabels);

    // palette image: entry c, coefficient j at x = (c mod 64) * K' + j, y = c / 64
    const ImageSize paletteImage{static_cast<int32_t>(kPaletteColumns * coefficients),
                                 static_cast<int32_t>((paletteEntries + kPaletteColumns - 1) / kPaletteColumns)};
    // The entry count is a power of two of at least 1024, hence a multiple of 64, so the last
    // image row is full and this image has no padding texels.
    std::vector<uint8_t> palettePixels(size_t(paletteImage.width) * size_t(paletteImage.height) * 4, 0);
#pragma omp parallel for schedule(static) if (palettePixels.size() >= kParallelMinValues)
    for (int64_t entry = 0; entry < static_cast<int64_t>(paletteEntries); ++entry)
    {
        const size_t c = static_cast<size_t>(entry);
        for (size_t j = 0; j < coefficients; ++j)
        {
            // With 15 coefficients, entry 130 and j = 2 land at x = 2 * 15 + 2 = 32, y = 2. No two
            // entries share a texel, which lets the loop run in parallel.
            const size_t x = (c % kPaletteColumns) * coefficients + j;
            const size_t y = c / kPaletteColumns;
            uint8_t* texel = palettePixels.data() + (y * size_t(paletteImage.width) + x) * 4;
            for (size_t channel = 0; channel < 3; ++channel)
                texel[channel] = valueLabels[c * dims + j * 3 + channel];
            texel[3] = 255;
        }
    }

    std::vector<uint8_t> labelPixels(size_t(size.width) * size_t(size.height) * 4, 0);
#pragma omp parallel for schedule(static) if (n >= kParallelMinValues)
    for (int64_t i = 0; i < static_cast<int64_t>(n); ++i)
    {
        const uint16_t label = palette.labels[size_t(i)];
        uint8_t* texel = labelPixels.data() + size_t(i) * 4;
        // Low byte in red, high byte in green: label 1000 = 0x03E8 is stored as 232 and 3.
        texel[0] = static_cast<uint8_t>(label & 0xFF);
        texel[1] = static_cast<uint8_t>(label >> 8);
        texel[2] = 0;
        texel[3] = 255;
    }

    // The count is the full palette size, repeated entries included, and matches the centroid
    // image rather than the number of distinct vectors.
    meta["shN"] = {{"count", paletteEntries},
                   {"bands", cloud.shDegree},
                   {"codebook", floatArray(codebook)},
                   {"files", json::array({"shN_centroids.webp", "shN_labels.webp"})}};
    return archive.addImage("shN_centroids.webp", palettePixels, paletteImage) &&
           archive.addImage("shN_labels.webp", labelPixels, size);
}

// Expects a cloud that writeSog has already checked: at least one splat, array sizes that match
// and finite values. The add functions index the arrays without bounds checks.
WriteResult writeSogChecked(const SplatCloud& cloud, const SogImageEncoder& encode)
{
    const int32_t n = cloud.numPoints;
    const ImageSize size = splatImageSize(n);
    // Sides are multiples of 4, so the largest usable side is 16380, enough for 16380 * 16380 =
    // 268,304,400 splats. Testing this first avoids sorting and allocating for a cloud that cannot
    // be stored.
    if (size.width > kMaxImageSide || size.height > kMaxImageSide)
        return WriteResult::fromError(fmt::format("SOG: {} splats need {} x {} images, beyond the WebP limit of {}", n,
                                                  size.width, size.height, kMaxImageSide));

    json meta = json::object();
    meta["version"] = 2;
    meta["count"] = n;
    meta["antialias"] = cloud.antialiased;
    meta["asset"] = {{"generator", "Tessaline"}};

    // One order serves all the images; a different order in any of them would mix the attributes
    // of different splats.
    const std::vector<uint32_t> order = mortonOrder(cloud.positions, n);
    SogArchiveBuilder archive(encode);
    if (!addMeans(archive, meta, cloud, order, size) || !addQuats(archive, meta, cloud, order, size) ||
        !addScales(archive, meta, cloud, order, size) || !addSh0(archive, meta, cloud, order, size))
        return archive.failure();
    // A degree-0 cloud gets neither the shN key nor its two images.
    if (cloud.shDegree > 0 && !cloud.sh.empty() && !addShN(archive, meta, cloud, order, size))
        return archive.failure();

    const std::string text = meta.dump(2);
    if (!archive.addFile("meta.json", std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())))
        return archive.failure();
    return archive.finish();
}

// Keeps no state and only binds writeSog to the lossless encoder. The std::function made from
// encodeWebpLossless lives until the call returns, which covers the reference the archive builder
// holds.
class SogWriter final : public IVexaWriter
{
public:
    WriteResult write(const SplatCloud& cloud, const WriteOptions& options) const override
    {
        return writeSog(cloud, options, encodeWebpLossless);
    }
};

} // namespace

std::unique_ptr<IVexaWriter> makeSogWriter()
{
    return std::make_unique<SogWriter>();
}

WriteResult writeSog(const SplatCloud& cloud, const WriteOptions& options, const SogImageEncoder& encode)
{
    // The guard turns an exception from any step, such as a failed allocation, into an error
    // result, so the checks and the write both belong inside the lambda.
    return guardFormatCall<WriteResult>(
        kFailurePrefix,
        [&]() -> WriteResult
        {
            // The degree comes first: the size check cannot describe an sh array for an unknown degree.
            if (cloud.shDegree < 0 || cloud.shDegree > 3)
                return WriteResult::fromMessage("SOG: Only SH degrees 0-3 are supported");
            if (std::string message = validateBeforeWrite(cloud, options); !message.empty())
                return WriteResult::fromError(std::move(message));
            // Sizes are checked whatever the options say: the images are gathered straight from the arrays.
            if (std::string message = validateSplatCloud(cloud, false); !message.empty())
                return WriteResult::fromError(std::move(message));
            // A negative count was already reported by the size check, so this catches 0, for
            // which splatImageSize would divide 0 by 0.
            if (cloud.numPoints <= 0)
                return WriteResult::fromMessage("SOG: Empty cloud");
            // A NaN would break the codebook and Morton sorts and an infinity the quantisation ranges.
            if (std::string message = validateSplatCloud(cloud, true); !message.empty())
                return WriteResult::fromError(fmt::format("SOG: {}", message));
            return writeSogChecked(cloud, encode);
        });
}

} // namespace tes
