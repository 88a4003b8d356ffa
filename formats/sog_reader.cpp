#include "formats/sog_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "formats/decode_budget.h"
#include "formats/format_guard.h"
#include "formats/sog_coding.h"
#include "formats/sog_meta.h"
#include "formats/webp_image.h"
#include "formats/zip_archive.h"

namespace tes
{

namespace
{

constexpr std::string_view kFailurePrefix = "SOG";
constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max();
constexpr size_t kCodebookEntries = 256;      // indexed by a byte
constexpr int64_t kMaxPaletteEntries = 65536; // indexed by 16 bits
constexpr uint64_t kPaletteColumns = 64;
// Other writers may lay out larger images than the splats need; beyond twice the need plus this
// slack an image is refused before it is decoded, so a small count cannot unlock a huge decode.
constexpr uint64_t kImageSlackTexels = uint64_t(1) << 20;

ReadResult fail(std::string message)
{
    return ReadResult::fromError(std::move(message));
}

enum class ImageLoad
{
    Loaded,
    Skipped, // missing or not decodable: the attribute is left empty
    Refused, // decodable but the wrong size for what is indexed: the read fails
};

// The archive being read and what the read may still allocate.
struct SogSource
{
    const ZipArchiveReader& zip;
    uint64_t limitBytes = 0; // the decode limit
    uint64_t cloudBytes = 0; // what the cloud's arrays take once every attribute is read
};

// "" when an image of width x height texels can be indexed as needed, else why not.
using ImageCheck = std::function<std::string(uint64_t width, uint64_t height)>;

// Reads and decodes the entry `name`, asking `check` about its size before decoding it.
ImageLoad loadImage(const SogSource& source, const std::string& name, const ImageCheck& check, RgbaImage& image,
                    std::string& error)
{
    const std::vector<uint8_t> bytes = source.zip.readEntry(name, &error);
    if (!error.empty())
    {
        error = fmt::format("SOG: {}", error);
        return ImageLoad::Refused;
    }
    int32_t width = 0;
    int32_t height = 0;
    if (!readWebpSize(bytes, width, height))
        return ImageLoad::Skipped;
    error = check(uint64_t(width), uint64_t(height));
    if (!error.empty())
        return ImageLoad::Refused;

    // the declared picture against the budget (the cloud and two images are held at once at most) and
    // against what its bytes can code, before a texel is decoded
    const uint64_t imageBytes = uint64_t(width) * uint64_t(height) * 4; // < 2^30: sides are below 2^14
    error = decodeLimitError(fmt::format("{} of {} x {} texels", name, width, height),
                             source.cloudBytes + 2 * imageBytes, source.limitBytes);
    if (error.empty())
        error = inflationError(fmt::format("{} of {} x {} texels", name, width, height), imageBytes, bytes.size(),
                               kMaxWebpInflationRatio, UINT64_MAX);
    if (!error.empty())
    {
        error = fmt::format("SOG: {}", error);
        return ImageLoad::Refused;
    }
    return decodeWebpRgba(bytes, image) ? ImageLoad::Loaded : ImageLoad::Skipped;
}

// Per-splat images hold one texel per splat, row-major from the first texel.
ImageCheck splatImageCheck(const std::string& name, uint64_t count)
{
    return [name, count](uint64_t width, uint64_t height) -> std::string
    {
        const uint64_t texels = width * height;
        if (texels < count)
            return fmt::format("SOG: {} has {} x {} texels, fewer than the {} splats", name, width, height, count);
        if (texels > 2 * count + kImageSlackTexels)
            return fmt::format("SOG: {} has {} x {} texels, far more than the {} splats need", name, width, height,
                               count);
        return {};
    };
}

std::string codebookError(const char* attribute, size_t entries)
{
    if (entries == kCodebookEntries)
        return {};
    return fmt::format("SOG: {} codebook has {} entries, expect {}", attribute, entries, kCodebookEntries);
}

// The per-splat attributes each return "" on success or when skipped, else the failure message.
std::string readPositions(const SogSource& source, const SogMeta& meta, size_t count, SplatCloud& cloud)
{
    if (meta.meansFiles.size() < 2)
        return {};
    if (meta.meansMins.size() != 3 || meta.meansMaxs.size() != 3)
        return fmt::format("SOG: means mins and maxs have {} and {} values, expect 3 each", meta.meansMins.size(),
                           meta.meansMaxs.size());
    RgbaImage low;
    RgbaImage high;
    std::string error;
    for (auto [name, image] : {std::pair{&meta.meansFiles[0], &low}, std::pair{&meta.meansFiles[1], &high}})
    {
        const ImageLoad load = loadImage(source, *name, splatImageCheck(*name, count), *image, error);
        if (load != ImageLoad::Loaded)
            return error; // empty when skipped
    }

    cloud.positions.resize(count * 3);
    for (size_t i = 0; i < count; ++i)
        for (size_t a = 0; a < 3; ++a)
        {
            const uint32_t q = 256u * high.pixels[i * 4 + a] + low.pixels[i * 4 + a];
            const float v =
                static_cast<float>(q) / 65535.0f * (meta.meansMaxs[a] - meta.meansMins[a]) + meta.meansMins[a];
            cloud.positions[i * 3 + a] = inverseLogTransform(v);
        }
    return {};
}

std::string readRotations(const SogSource& source, const SogMeta& meta, size_t count, SplatCloud& cloud)
{
    if (meta.quatsFiles.empty())
        return {};
    RgbaImage image;
    std::string error;
    const std::string& name = meta.quatsFiles[0];
    if (loadImage(source, name, splatImageCheck(name, count), image, error) != ImageLoad::Loaded)
        return error;

    cloud.rotations.resize(count * 4);
    for (size_t i = 0; i < count; ++i)
    {
        const uint8_t* t = image.pixels.data() + i * 4;
        const std::array<float, 4> q = unpackQuaternionSmallestThree(t[0], t[1], t[2], t[3]);
        std::copy(q.begin(), q.end(), cloud.rotations.begin() + std::ptrdiff_t(i * 4));
    }
    return {};
}

// Three codebook indices per texel (R, G, B) into `values`; the alpha channel is returned to `alpha`
// when it is not null.
std::string readCodebookImage(const SogSource& source, const char* attribute, const std::vector<std::string>& files,
                              const std::vector<float>& codebook, size_t count, std::vector<float>& values,
                              std::vector<uint8_t>* alpha)
{
    if (files.empty() || codebook.empty())
        return {};
    if (std::string error = codebookError(attribute, codebook.size()); !error.empty())
        return error;
    RgbaImage image;
    std::string error;
    if (loadImage(source, files[0], splatImageCheck(files[0], count), image, error) != ImageLoad::Loaded)
        return error;

    values.resize(count * 3);
    if (alpha)
        alpha->resize(count);
    for (size_t i = 0; i < count; ++i)
    {
        for (size_t a = 0; a < 3; ++a)
            values[i * 3 + a] = codebook[image.pixels[i * 4 + a]];
        if (alpha)
            (*alpha)[i] = image.pixels[i * 4 + 3];
    }
    return {};
}

std::string readColors(const SogSource& source, const SogMeta& meta, size_t count, SplatCloud& cloud)
{
    std::vector<uint8_t> alpha;
    std::string error = readCodebookImage(source, "sh0", meta.sh0Files, meta.sh0Codebook, count, cloud.colors, &alpha);
    if (!error.empty() || alpha.size() != count)
        return error;
    cloud.alphas.resize(count);
    for (size_t i = 0; i < count; ++i)
    {
        const float a = std::clamp(static_cast<float>(alpha[i]) / 255.0f, 0.000001f, 0.999999f);
        cloud.alphas[i] = std::log(a / (1.0f - a));
    }
    return {};
}

std::string readShN(const SogSource& source, const SogMeta& meta, size_t count, SplatCloud& cloud)
{
    if (meta.shNBands == 0)
        return {};
    // bands above 3 or below 0 read as degree 3
    const int degree = meta.shNBands >= 1 && meta.shNBands <= 3 ? static_cast<int>(meta.shNBands) : 3;
    const size_t coefficients = size_t(shRestCount(degree));
    const std::string unreadable = "SOG: shN declares SH bands but its palette cannot be read";
    if (meta.shNFiles.size() < 2 || meta.shNCodebook.empty())
        return unreadable;
    if (std::string error = codebookError("shN", meta.shNCodebook.size()); !error.empty())
        return error;
    if (meta.shNCount < 0 || meta.shNCount > kMaxPaletteEntries)
        return fmt::format("SOG: shN count ({}) is outside 0..{}", meta.shNCount, kMaxPaletteEntries);

    // every label below the palette count must find its K' texels inside the palette image
    const uint64_t paletteEntries = uint64_t(meta.shNCount);
    const uint64_t needWidth = kPaletteColumns * coefficients;
    const uint64_t needHeight = (paletteEntries + kPaletteColumns - 1) / kPaletteColumns;
    const std::string& paletteName = meta.shNFiles[0];
    const ImageCheck paletteCheck = [&](uint64_t width, uint64_t height) -> std::string
    {
        if (width < needWidth || height < needHeight)
            return fmt::format("SOG: {} has {} x {} texels, too small for {} palette entries of {} coefficients",
                               paletteName, width, height, paletteEntries, coefficients);
        if (width * height > 2 * needWidth * needHeight + kImageSlackTexels)
            return fmt::format("SOG: {} has {} x {} texels, far more than {} palette entries need", paletteName, width,
                               height, paletteEntries);
        return {};
    };
    RgbaImage palette;
    RgbaImage labels;
    std::string error;
    if (loadImage(source, paletteName, paletteCheck, palette, error) != ImageLoad::Loaded)
        return error.empty() ? unreadable : error;
    const std::string& labelName = meta.shNFiles[1];
    if (loadImage(source, labelName, splatImageCheck(labelName, count), labels, error) != ImageLoad::Loaded)
        return error.empty() ? unreadable : error;

    cloud.shDegree = degree;
    cloud.sh.assign(count * coefficients * 3, 0.0f);
    const size_t paletteWidth = size_t(palette.width);
    for (size_t i = 0; i < count; ++i)
    {
        const size_t label = labels.pixels[i * 4] + 256u * labels.pixels[i * 4 + 1];
        if (label >= paletteEntries)
            continue; // beyond the palette: the splat keeps zero SH
        const size_t rowStart = (label / kPaletteColumns) * paletteWidth + (label % kPaletteColumns) * coefficients;
        for (size_t j = 0; j < coefficients; ++j)
        {
            const uint8_t* texel = palette.pixels.data() + (rowStart + j) * 4;
            for (size_t c = 0; c < 3; ++c)
                cloud.sh[(i * coefficients + j) * 3 + c] = meta.shNCodebook[texel[c]];
        }
    }
    return {};
}

ReadResult readSog(const uint8_t* data, size_t size, const ReadOptions& options)
{
    const uint64_t limitBytes = readDecodeLimit(options);
    ZipArchiveReader zip(data, size, limitBytes);
    if (!zip.open())
        return fail("SOG: Failed to open ZIP");
    std::string metaError;
    const std::vector<uint8_t> metaBytes = zip.readEntry("meta.json", &metaError);
    if (!metaError.empty())
        return fail(fmt::format("SOG: {}", metaError));
    if (metaBytes.empty())
        return fail("SOG: meta.json not found in archive");
    SogMeta meta;
    if (!parseSogMeta(std::string_view(reinterpret_cast<const char*>(metaBytes.data()), metaBytes.size()), meta))
        return fail("SOG: Failed to parse meta.json");
    if (meta.version < 2)
        return fail("SOG: Version < 2 not supported");
    if (meta.count < 0 || meta.count > kMaxCount)
        return fail(fmt::format("SOG: count ({}) is outside 0..{}", meta.count, kMaxCount));

    // what the declared count needs, before any image is read
    const int declaredDegree = meta.shNBands == 0                         ? 0
                               : meta.shNBands >= 1 && meta.shNBands <= 3 ? int(meta.shNBands)
                                                                          : 3;
    const std::optional<uint64_t> cloudBytes = cloudDecodeBytes(uint64_t(meta.count), declaredDegree);
    if (std::string reason = cloudDecodeLimitError(uint64_t(meta.count), declaredDegree, 0, limitBytes);
        !reason.empty())
        return fail(fmt::format("SOG: {}", reason));
    const SogSource source{zip, limitBytes, cloudBytes.value_or(0)};

    SplatCloud cloud;
    cloud.numPoints = static_cast<int32_t>(meta.count);
    cloud.sourceFormat = "sog";
    cloud.antialiased = meta.antialias;
    const size_t count = static_cast<size_t>(meta.count);

    // Each image is checked against the count before it is decoded and before the cloud's arrays
    // grow, and released once its attribute is rebuilt.
    using AttributeReader = std::string (*)(const SogSource&, const SogMeta&, size_t, SplatCloud&);
    const AttributeReader readers[] = {
        readPositions, readRotations, [](const SogSource& z, const SogMeta& m, size_t n, SplatCloud& c)
        { return readCodebookImage(z, "scales", m.scalesFiles, m.scalesCodebook, n, c.scales, nullptr); }, readColors,
        readShN};
    for (AttributeReader read : readers)
        if (std::string error = read(source, meta, count, cloud); !error.empty())
            return fail(std::move(error));

    // A skipped attribute leaves its arrays empty; the size check, made whatever the options say, turns
    // that into a failure.
    if (std::string message = validateSplatCloud(cloud, false); !message.empty())
        return fail(std::move(message));
    return finishRead(std::move(cloud), options);
}

class SogReader final : public IVexaReader
{
public:
    ReadResult read(const uint8_t* data, size_t size, const ReadOptions& options) const override
    {
        return guardFormatCall<ReadResult>(kFailurePrefix, [&] { return readSog(data, size, options); });
    }
};

} // namespace

std::unique_ptr<IVexaReader> makeSogReader()
{
    return std::make_unique<SogReader>();
}

} // namespace tes
