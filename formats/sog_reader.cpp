#include "formats/sog_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <span>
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

// "" when an image of width x height texels can be indexed as needed, else why not.
using ImageCheck = std::function<std::string(uint64_t width, uint64_t height)>;

// One image an attribute reads, found in the archive and measured from its header before any image
// is decoded.
struct SogImage
{
    std::string name;
    std::vector<uint8_t> inflated;  // a deflated entry's contents; `bytes` then points into it
    std::span<const uint8_t> bytes; // the WebP file, in the archive for a stored entry
    uint64_t width = 0;
    uint64_t height = 0;

    uint64_t decodedBytes() const { return width * height * 4; } // < 2^30: sides are below 2^14
};

// The images the read decodes, in reading order; an attribute whose keys are absent has none.
struct SogPlan
{
    std::optional<SogImage> meansLow;
    std::optional<SogImage> meansHigh;
    std::optional<SogImage> quats;
    std::optional<SogImage> scales;
    std::optional<SogImage> sh0;
    std::optional<SogImage> palette;
    std::optional<SogImage> labels;
    int shDegree = 0; // of the palette, 1..3 when it is read

    std::array<const std::optional<SogImage>*, 7> images() const
    {
        return {&meansLow, &meansHigh, &quats, &scales, &sh0, &palette, &labels};
    }
};

// Finds image `name` and reads its size from its header, then asks `check` about that size; "" or
// the failure.
std::string locateImage(const ZipArchiveReader& zip, const std::string& name, const ImageCheck& check,
                        std::optional<SogImage>& slot)
{
    SogImage& image = slot.emplace();
    image.name = name;
    std::string error;
    image.bytes = zip.viewEntry(name, image.inflated, &error);
    if (!error.empty())
        return fmt::format("SOG: {}", error);
    if (image.bytes.empty())
        return fmt::format("SOG: {} is missing from the archive or empty", name);
    int32_t width = 0;
    int32_t height = 0;
    if (!readWebpSize(image.bytes, width, height))
        return fmt::format("SOG: {} ({} bytes) is not a WebP image", name, image.bytes.size());
    image.width = uint64_t(width);
    image.height = uint64_t(height);
    if (std::string reason = check(image.width, image.height); !reason.empty())
        return reason;
    // against what its own bytes can code
    if (std::string reason =
            inflationError(fmt::format("{} of {} x {} texels", name, width, height), image.decodedBytes(),
                           image.bytes.size(), kMaxWebpInflationRatio, UINT64_MAX);
        !reason.empty())
        return fmt::format("SOG: {}", reason);
    return {};
}

// Decodes a located image and releases its encoded bytes; "" or the failure.
std::string decodeImage(std::optional<SogImage>& slot, RgbaImage& image)
{
    const bool decoded = decodeWebpRgba(slot->bytes, image);
    const SogImage source = std::move(*slot);
    slot.reset();
    if (!decoded)
        return fmt::format("SOG: {} ({} x {} texels) does not decode: its WebP data is corrupt", source.name,
                           source.width, source.height);
    return {};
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

// The palette image must hold every label's K' texels below the palette count.
std::string planShN(const ZipArchiveReader& zip, const SogMeta& meta, uint64_t count, SogPlan& plan)
{
    if (meta.shNBands == 0)
        return {};
    // bands above 3 or below 0 read as degree 3
    const int degree = meta.shNBands >= 1 && meta.shNBands <= 3 ? static_cast<int>(meta.shNBands) : 3;
    const uint64_t coefficients = uint64_t(shRestCount(degree));
    if (meta.shNFiles.size() < 2 || meta.shNCodebook.empty())
        return "SOG: shN declares SH bands but its palette cannot be read";
    if (std::string error = codebookError("shN", meta.shNCodebook.size()); !error.empty())
        return error;
    if (meta.shNCount < 0 || meta.shNCount > kMaxPaletteEntries)
        return fmt::format("SOG: shN count ({}) is outside 0..{}", meta.shNCount, kMaxPaletteEntries);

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
    if (std::string error = locateImage(zip, paletteName, paletteCheck, plan.palette); !error.empty())
        return error;
    const std::string& labelName = meta.shNFiles[1];
    if (std::string error = locateImage(zip, labelName, splatImageCheck(labelName, count), plan.labels); !error.empty())
        return error;
    plan.shDegree = degree;
    return {};
}

// Checks what meta.json says of each attribute and finds its images, in reading order; "" or the
// first failure. Nothing is decoded.
std::string planImages(const ZipArchiveReader& zip, const SogMeta& meta, uint64_t count, SogPlan& plan)
{
    if (meta.meansFiles.size() >= 2)
    {
        if (meta.meansMins.size() != 3 || meta.meansMaxs.size() != 3)
            return fmt::format("SOG: means mins and maxs have {} and {} values, expect 3 each", meta.meansMins.size(),
                               meta.meansMaxs.size());
        for (auto [name, slot] :
             {std::pair{&meta.meansFiles[0], &plan.meansLow}, std::pair{&meta.meansFiles[1], &plan.meansHigh}})
            if (std::string error = locateImage(zip, *name, splatImageCheck(*name, count), *slot); !error.empty())
                return error;
    }
    if (!meta.quatsFiles.empty())
    {
        const std::string& name = meta.quatsFiles[0];
        if (std::string error = locateImage(zip, name, splatImageCheck(name, count), plan.quats); !error.empty())
            return error;
    }
    // three codebook indices per texel
    const struct
    {
        const char* attribute;
        const std::vector<std::string>& files;
        const std::vector<float>& codebook;
        std::optional<SogImage>& slot;
    } coded[] = {{"scales", meta.scalesFiles, meta.scalesCodebook, plan.scales},
                 {"sh0", meta.sh0Files, meta.sh0Codebook, plan.sh0}};
    for (const auto& attribute : coded)
    {
        if (attribute.files.empty() || attribute.codebook.empty())
            continue;
        if (std::string error = codebookError(attribute.attribute, attribute.codebook.size()); !error.empty())
            return error;
        const std::string& name = attribute.files[0];
        if (std::string error = locateImage(zip, name, splatImageCheck(name, count), attribute.slot); !error.empty())
            return error;
    }
    return planShN(zip, meta, count, plan);
}

// The archive's size bounds what it may decode to: the cloud and every image's texels together. A
// real SOG file codes each splat in a dozen bytes or more (its positions are close to noise), so a
// header that needs hundreds of times the archive's size is refused before it costs anything.
std::string archiveRatioError(std::string_view what, uint64_t decodedBytes, uint64_t archiveBytes)
{
    if (decodedBytes <= inflationCeilingBytes(archiveBytes, kMaxSogDecodeRatio, UINT64_MAX))
        return {};
    return fmt::format("SOG: {} need {} from an archive of {}, beyond the ratio of {} to 1 that no SOG file reaches",
                       what, formatByteSize(decodedBytes), formatByteSize(archiveBytes), kMaxSogDecodeRatio);
}

// The whole read against the archive's size and the decode limit, once every image's size is known.
// At most two images are held decoded beside the cloud at once.
std::string checkBudget(const SogPlan& plan, uint64_t count, uint64_t cloudBytes, uint64_t archiveBytes,
                        uint64_t limitBytes)
{
    uint64_t imageBytes = 0;
    uint64_t imageTexels = 0;
    size_t imageCount = 0;
    std::array<const SogImage*, 2> largest = {nullptr, nullptr};
    for (const std::optional<SogImage>* slot : plan.images())
    {
        if (!*slot)
            continue;
        const SogImage& image = **slot;
        imageBytes += image.decodedBytes();
        imageTexels += image.width * image.height;
        ++imageCount;
        if (!largest[0] || image.decodedBytes() > largest[0]->decodedBytes())
            largest = {&image, largest[0]};
        else if (!largest[1] || image.decodedBytes() > largest[1]->decodedBytes())
            largest[1] = &image;
    }
    if (std::string error =
            archiveRatioError(fmt::format("{} splats and {} images of {} texels", count, imageCount, imageTexels),
                              cloudBytes + imageBytes, archiveBytes);
        !error.empty())
        return error;
    if (!largest[0])
        return {};
    const uint64_t peakBytes =
        cloudBytes + largest[0]->decodedBytes() + (largest[1] ? largest[1]->decodedBytes() : uint64_t(0));
    std::string error = decodeLimitError(fmt::format("{} splats and {} of {} x {} texels", count, largest[0]->name,
                                                     largest[0]->width, largest[0]->height),
                                         peakBytes, limitBytes);
    return error.empty() ? error : fmt::format("SOG: {}", error);
}

// ---- Attributes ----
// Each decodes its planned images (none: the attribute is not in the archive) into the cloud and
// returns "" or the failure.

std::string readPositions(SogPlan& plan, const SogMeta& meta, size_t count, SplatCloud& cloud)
{
    if (!plan.meansLow)
        return {};
    RgbaImage low;
    RgbaImage high;
    if (std::string error = decodeImage(plan.meansLow, low); !error.empty())
        return error;
    if (std::string error = decodeImage(plan.meansHigh, high); !error.empty())
        return error;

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

std::string readRotations(SogPlan& plan, size_t count, SplatCloud& cloud)
{
    if (!plan.quats)
        return {};
    RgbaImage image;
    if (std::string error = decodeImage(plan.quats, image); !error.empty())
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
std::string readCodebookImage(std::optional<SogImage>& slot, const std::vector<float>& codebook, size_t count,
                              std::vector<float>& values, std::vector<uint8_t>* alpha)
{
    if (!slot)
        return {};
    RgbaImage image;
    if (std::string error = decodeImage(slot, image); !error.empty())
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

std::string readColors(SogPlan& plan, const SogMeta& meta, size_t count, SplatCloud& cloud)
{
    std::vector<uint8_t> alpha;
    std::string error = readCodebookImage(plan.sh0, meta.sh0Codebook, count, cloud.colors, &alpha);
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

std::string readShN(SogPlan& plan, const SogMeta& meta, size_t count, SplatCloud& cloud)
{
    if (!plan.palette)
        return {};
    RgbaImage palette;
    RgbaImage labels;
    if (std::string error = decodeImage(plan.palette, palette); !error.empty())
        return error;
    if (std::string error = decodeImage(plan.labels, labels); !error.empty())
        return error;

    const size_t coefficients = size_t(shRestCount(plan.shDegree));
    const size_t paletteEntries = size_t(meta.shNCount);
    cloud.shDegree = plan.shDegree;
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

// "" when the first entry named meta.json declares no more than meta.json may hold, else why not.
std::string metaSizeError(const ZipArchiveReader& zip)
{
    for (const ZipArchiveReader::Entry& entry : zip.entryList())
        if (entry.name == "meta.json")
        {
            if (entry.uncompressedSize <= kMaxSogMetaBytes)
                return {};
            return fmt::format("SOG: meta.json declares {}, more than the {} it may hold",
                               formatByteSize(entry.uncompressedSize), formatByteSize(kMaxSogMetaBytes));
        }
    return {};
}

// The SH degree meta.json declares: its bands, 3 for more than three.
int declaredShDegree(const SogMeta& meta)
{
    return meta.shNBands == 0 ? 0 : meta.shNBands >= 1 && meta.shNBands <= 3 ? int(meta.shNBands) : 3;
}

} // namespace

std::string readSogMetaCount(const ZipArchiveReader& zip, uint64_t archiveBytes, uint64_t limitBytes, SogMeta& meta)
{
    // meta.json's size is judged from the directory before it is inflated or parsed
    if (std::string reason = metaSizeError(zip); !reason.empty())
        return reason;
    std::string metaError;
    const std::vector<uint8_t> metaBytes = zip.readEntry("meta.json", &metaError);
    if (!metaError.empty())
        return fmt::format("SOG: {}", metaError);
    if (metaBytes.empty())
        return "SOG: meta.json not found in archive";
    std::string metaProblem;
    if (!parseSogMeta(std::string_view(reinterpret_cast<const char*>(metaBytes.data()), metaBytes.size()), meta,
                      &metaProblem))
        return fmt::format("SOG: Failed to parse meta.json: {}", metaProblem);
    if (meta.version < 2)
        return "SOG: Version < 2 not supported";
    if (meta.count < 0 || meta.count > kMaxCount)
        return fmt::format("SOG: count ({}) is outside 0..{}", meta.count, kMaxCount);
    // like every other reader's empty input: never an empty scene
    if (meta.count == 0)
        return "SOG: meta.json declares no splats (count 0)";

    // what the declared count needs, before any image is looked at
    const uint64_t count = uint64_t(meta.count);
    const int declaredDegree = declaredShDegree(meta);
    const uint64_t cloudBytes = cloudDecodeBytes(count, declaredDegree).value_or(UINT64_MAX); // < 2^40
    if (std::string reason = cloudDecodeLimitError(count, declaredDegree, 0, limitBytes); !reason.empty())
        return fmt::format("SOG: {}", reason);
    return archiveRatioError(fmt::format("{} splats", count), cloudBytes, archiveBytes);
}

namespace
{

ReadResult readSog(const uint8_t* data, size_t size, const ReadOptions& options)
{
    const uint64_t limitBytes = readDecodeLimit(options);
    ZipArchiveReader zip(data, size, limitBytes);
    if (!zip.open())
        return fail(std::string(kSogOpenFailure));
    SogMeta meta;
    if (std::string reason = readSogMetaCount(zip, size, limitBytes, meta); !reason.empty())
        return fail(std::move(reason));
    const uint64_t count = uint64_t(meta.count);
    const uint64_t cloudBytes = cloudDecodeBytes(count, declaredShDegree(meta)).value_or(UINT64_MAX);

    // every image found and its size checked, then the whole read against the budget, before a texel
    // is decoded
    SogPlan plan;
    if (std::string error = planImages(zip, meta, count, plan); !error.empty())
        return fail(std::move(error));
    if (std::string error = checkBudget(plan, count, cloudBytes, size, limitBytes); !error.empty())
        return fail(std::move(error));

    SplatCloud cloud;
    cloud.numPoints = static_cast<int32_t>(meta.count);
    cloud.sourceFormat = "sog";
    cloud.antialiased = meta.antialias;
    // each image is released once its attribute is rebuilt
    const size_t splats = static_cast<size_t>(count);
    using AttributeReader = std::function<std::string()>;
    const AttributeReader readers[] = {
        [&] { return readPositions(plan, meta, splats, cloud); },
        [&] { return readRotations(plan, splats, cloud); },
        [&] { return readCodebookImage(plan.scales, meta.scalesCodebook, splats, cloud.scales, nullptr); },
        [&] { return readColors(plan, meta, splats, cloud); },
        [&] { return readShN(plan, meta, splats, cloud); },
    };
    for (const AttributeReader& read : readers)
        if (std::string error = read(); !error.empty())
            return fail(std::move(error));

    // An attribute that meta.json does not describe leaves its arrays empty; the size check, made
    // whatever the options say, turns that into a failure.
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
