#include "formats/ksplat_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "formats/byte_io.h"
#include "formats/decode_budget.h"
#include "formats/format_guard.h"
#include "formats/half_float.h"
#include "formats/ksplat_layout.h"
#include "formats/parallel_blocks.h"

namespace tes
{

namespace
{

using namespace ksplat;

constexpr std::string_view kFailurePrefix = "ksplat read failed";

ReadResult fail(std::string_view reason)
{
    return ReadResult::fromError(fmt::format("{}: {}", kFailurePrefix, reason));
}

// One section as the header describes it, with the block offsets the first pass computed.
struct Section
{
    uint32_t splatCount;
    uint32_t capacity;
    uint32_t bucketSize;
    uint32_t bucketCount;
    float bucketBlockSize;
    uint16_t bucketStorageBytes;
    uint32_t compressionScaleRange;
    uint32_t fullBucketCount;
    uint32_t partialBucketCount;
    int shDegree;
    uint64_t blockOffset;   // partial bucket lengths start here
    uint64_t bucketsOffset; // first bucket record
    uint64_t recordsOffset; // first splat record
};

Section parseSectionHeader(const uint8_t* header)
{
    Section section{};
    section.splatCount = loadLittleEndian<uint32_t>(header + kSectionSplatCountOffset);
    section.capacity = loadLittleEndian<uint32_t>(header + kSectionCapacityOffset);
    section.bucketSize = loadLittleEndian<uint32_t>(header + kBucketSizeOffset);
    section.bucketCount = loadLittleEndian<uint32_t>(header + kBucketCountOffset);
    section.bucketBlockSize = loadLittleEndian<float>(header + kBucketBlockSizeOffset);
    section.bucketStorageBytes = loadLittleEndian<uint16_t>(header + kBucketStorageBytesOffset);
    section.compressionScaleRange = loadLittleEndian<uint32_t>(header + kCompressionScaleRangeOffset);
    section.fullBucketCount = loadLittleEndian<uint32_t>(header + kFullBucketCountOffset);
    section.partialBucketCount = loadLittleEndian<uint32_t>(header + kPartialBucketCountOffset);
    section.shDegree = loadLittleEndian<uint16_t>(header + kSectionShDegreeOffset);
    return section;
}

// Checks one section's structure and places its block at `offset`; returns "" or the reason. On
// success `offset` moves past the block. All sizes are 64-bit, so no header value can overflow them.
std::string checkSection(Section& section, size_t index, int mode, const uint8_t* data, uint64_t size, uint64_t& offset)
{
    if (section.splatCount > section.capacity)
        return fmt::format("section {} holds {} splats beyond its capacity of {}", index, section.splatCount,
                           section.capacity);
    if (section.shDegree > 3)
        return fmt::format("section {} has SH degree {}, above 3", index, section.shDegree);

    const uint64_t lengthsBytes = uint64_t(section.partialBucketCount) * 4;
    const uint64_t bucketsBytes = uint64_t(section.bucketCount) * section.bucketStorageBytes;
    const uint64_t recordBytes = recordLayout(mode, section.shDegree).recordBytes;
    const uint64_t blockBytes = lengthsBytes + bucketsBytes + uint64_t(section.capacity) * recordBytes;
    if (blockBytes > size - offset)
        return "insufficient data for section";
    if (lengthsBytes + uint64_t(section.bucketCount) * kBucketCentreBytes > size - offset)
        return "insufficient data for bucket centers";

    section.blockOffset = offset;
    section.bucketsOffset = offset + lengthsBytes;
    section.recordsOffset = section.bucketsOffset + bucketsBytes;
    offset += blockBytes;

    if (mode == 0 || section.splatCount == 0)
        return {};

    // Bucketed modes: every splat must fall into a bucket that exists.
    if (section.bucketSize == 0)
        return fmt::format("section {} has a bucket size of 0", index);
    const uint64_t usedBuckets = uint64_t(section.fullBucketCount) + section.partialBucketCount;
    if (usedBuckets > section.bucketCount)
        return fmt::format("section {} uses {} full and partial buckets of its {}", index, usedBuckets,
                           section.bucketCount);
    const uint64_t inFullBuckets = uint64_t(section.fullBucketCount) * section.bucketSize;
    if (inFullBuckets >= section.splatCount)
        return {};
    uint64_t covered = inFullBuckets;
    for (uint32_t k = 0; k < section.partialBucketCount; ++k)
        covered += loadLittleEndian<uint32_t>(data + section.blockOffset + size_t(k) * 4);
    if (covered < section.splatCount)
        return fmt::format("section {} buckets hold {} of its {} splats", index, covered, section.splatCount);
    return {};
}

// Header values that apply to every section.
struct FileInfo
{
    int mode;
    float shLower;
    float shUpper;
};

float logScale(float linear)
{
    return linear > 0.0f ? std::log(linear) : -10.0f;
}

float colorFromByte(uint8_t value)
{
    return (float(value) / 255.0f - 0.5f) / kShC0;
}

float alphaFromByte(uint8_t value)
{
    const float a = std::clamp(float(value) / 255.0f, 0.000001f, 0.999999f);
    return std::log(a / (1.0f - a));
}

// What decoding any splat of one section needs.
struct SectionDecoder
{
    const FileInfo& info;
    RecordLayout layout;
    size_t perChannel; // SH values per channel in a record
    size_t cloudRest;  // higher coefficients per channel in the cloud
    float range;       // compression scale range
    float positionFactor;
    const uint8_t* buckets;
    const uint8_t* records;
    uint16_t bucketStorageBytes;

    // Decodes the section's splat j (its bucket when the mode has them) into cloud splat i.
    void decode(uint32_t j, uint64_t bucket, size_t i, SplatCloud& cloud) const
    {
        const uint8_t* record = records + size_t(j) * layout.recordBytes;
        float* position = &cloud.positions[i * 3];
        if (info.mode == 0)
        {
            for (size_t a = 0; a < 3; ++a)
                position[a] = loadLittleEndian<float>(record + a * 4);
        }
        else
        {
            const uint8_t* centre = buckets + size_t(bucket) * bucketStorageBytes;
            for (size_t a = 0; a < 3; ++a)
            {
                const float quantised = float(loadLittleEndian<uint16_t>(record + a * 2));
                position[a] = (quantised - range) * positionFactor + loadLittleEndian<float>(centre + a * 4);
            }
        }

        auto component = [&](size_t offset, size_t k)
        {
            return info.mode == 0 ? loadLittleEndian<float>(record + offset + k * 4)
                                  : halfToFloat(loadLittleEndian<uint16_t>(record + offset + k * 2));
        };
        for (size_t a = 0; a < 3; ++a)
            cloud.scales[i * 3 + a] = logScale(component(layout.scaleOffset, a));
        for (size_t a = 0; a < 4; ++a)
            cloud.rotations[i * 4 + a] = component(layout.rotationOffset, a);
        for (size_t c = 0; c < 3; ++c)
            cloud.colors[i * 3 + c] = colorFromByte(record[layout.colorOffset + c]);
        cloud.alphas[i] = alphaFromByte(record[layout.colorOffset + 3]);

        // channel-major in the record, coefficient-major in the cloud
        for (size_t c = 0; c < 3; ++c)
        {
            for (size_t k = 0; k < perChannel; ++k)
            {
                const size_t v = c * perChannel + k;
                float value;
                if (info.mode == 2)
                    value = info.shLower + float(record[layout.shOffset + v]) / 255.0f * (info.shUpper - info.shLower);
                else
                    value = component(layout.shOffset, v);
                cloud.sh[(i * cloudRest + k) * 3 + c] = value;
            }
        }
    }
};

// Decodes the section's splats into the cloud from splat index `first` on.
void decodeSection(const Section& section, const FileInfo& info, const uint8_t* data, SplatCloud& cloud, size_t first)
{
    const uint32_t range =
        section.compressionScaleRange ? section.compressionScaleRange : defaultCompressionScaleRange(info.mode);
    const SectionDecoder decoder{info,
                                 recordLayout(info.mode, section.shDegree),
                                 shValueCount(section.shDegree) / 3,
                                 size_t(shRestCount(cloud.shDegree)),
                                 float(range),
                                 section.bucketBlockSize * 0.5f / float(range),
                                 data + section.bucketsOffset,
                                 data + section.recordsOffset,
                                 section.bucketStorageBytes};

    // Splats in full buckets (every splat in mode 0, which has none) know their bucket from their
    // index alone, so they decode in parallel.
    const uint64_t inFullBuckets = uint64_t(section.fullBucketCount) * section.bucketSize;
    const uint32_t direct =
        info.mode == 0 ? section.splatCount : uint32_t(std::min<uint64_t>(inFullBuckets, section.splatCount));
    forEachBlock(direct, kParallelBlockSplats,
                 [&](size_t begin, size_t end)
                 {
                     for (size_t j = begin; j < end; ++j)
                         decoder.decode(uint32_t(j), info.mode == 0 ? 0 : j / section.bucketSize, first + j, cloud);
                 });

    // The partially filled bucket splat j falls into: its index among the partial buckets and the
    // splat index where it ends. The first pass checked that the lengths cover every splat.
    const uint8_t* lengths = data + section.blockOffset;
    size_t partialIndex = 0;
    uint64_t partialEnd = inFullBuckets;
    if (section.partialBucketCount > 0)
        partialEnd += loadLittleEndian<uint32_t>(lengths);
    for (uint32_t j = direct; j < section.splatCount; ++j)
    {
        // a stored length may be 0, so move on until the bucket reaches past j
        while (j >= partialEnd)
        {
            ++partialIndex;
            partialEnd += loadLittleEndian<uint32_t>(lengths + partialIndex * 4);
        }
        decoder.decode(j, section.fullBucketCount + partialIndex, first + j, cloud);
    }
}

// What the main header and the section headers say.
struct KsplatHeaders
{
    FileInfo info;
    uint32_t splatCount = 0;
    int shDegree = 0;
    std::vector<Section> sections; // every section header, once they are all read
    bool sectionsRead = false;
};

// The main header's checks and the first pass over the section headers, made on the first `available`
// bytes of a file of `fileBytes` bytes; the pass is made only when they hold every section header.
// Returns "" or the reason.
std::string readHeaders(const uint8_t* data, size_t available, uint64_t fileBytes, uint64_t limitBytes,
                        KsplatHeaders& headers)
{
    if (fileBytes == 0)
        return "empty input";
    if (fileBytes < kMainHeaderBytes)
        return "file too small to be valid .ksplat format";
    if (available < kMainHeaderBytes)
        return {}; // nothing to judge yet

    // main header
    const int major = data[kMajorVersionOffset];
    const int minor = data[kMinorVersionOffset];
    if (major != 0 || minor == 0)
        return fmt::format("unsupported version {}.{}", major, minor);
    FileInfo& info = headers.info;
    info.mode = loadLittleEndian<uint16_t>(data + kCompressionModeOffset);
    if (info.mode > kMaxCompressionMode)
        return fmt::format("invalid compression mode {}", info.mode);
    const uint32_t splatCount = loadLittleEndian<uint32_t>(data + kSplatCountOffset);
    if (splatCount == 0)
        return "file is empty";
    if (splatCount > uint32_t(std::numeric_limits<int32_t>::max()))
        return fmt::format("splat count {} exceeds {}", splatCount, std::numeric_limits<int32_t>::max());
    headers.splatCount = splatCount;
    info.shLower = loadLittleEndian<float>(data + kShRangeLowerOffset);
    info.shUpper = loadLittleEndian<float>(data + kShRangeUpperOffset);
    if (info.shLower == 0.0f && info.shUpper == 0.0f)
    {
        info.shLower = kDefaultShRangeLower;
        info.shUpper = kDefaultShRangeUpper;
    }

    // first pass: section headers, the cloud's degree and the splat total
    const uint64_t sectionCount = loadLittleEndian<uint32_t>(data + kSectionCountOffset);
    if (sectionCount > (fileBytes - kMainHeaderBytes) / kSectionHeaderBytes)
        return "insufficient data for section header";
    if (sectionCount > (available - kMainHeaderBytes) / kSectionHeaderBytes)
        return {}; // the rest is for the whole file to show
    std::vector<Section>& sections = headers.sections;
    sections.resize(sectionCount);
    uint64_t total = 0;
    int shDegree = 0;
    for (size_t k = 0; k < sections.size(); ++k)
    {
        sections[k] = parseSectionHeader(data + kMainHeaderBytes + k * kSectionHeaderBytes);
        total += sections[k].splatCount;
        if (sections[k].splatCount > 0)
            shDegree = std::max(shDegree, sections[k].shDegree);
    }
    if (total != splatCount)
        return fmt::format("splat count mismatch, expected {}, processed {}", splatCount, total);
    if (std::string reason = cloudDecodeLimitError(splatCount, shDegree, 0, limitBytes); !reason.empty())
        return reason;
    headers.shDegree = shDegree;
    headers.sectionsRead = true;
    return {};
}

ReadResult readKsplat(const uint8_t* data, size_t size, const ReadOptions& options)
{
    KsplatHeaders headers;
    if (std::string reason = readHeaders(data, size, data ? size : 0, readDecodeLimit(options), headers);
        !reason.empty())
        return fail(reason);
    const FileInfo& info = headers.info;
    const uint32_t splatCount = headers.splatCount;
    const int shDegree = headers.shDegree;
    std::vector<Section>& sections = headers.sections;
    const uint64_t sectionCount = sections.size();

    // every block, bucket table and record run must lie inside the buffer before anything is allocated
    uint64_t offset = kMainHeaderBytes + sectionCount * kSectionHeaderBytes;
    for (size_t k = 0; k < sections.size(); ++k)
    {
        std::string reason = checkSection(sections[k], k, info.mode, data, size, offset);
        if (!reason.empty())
            return fail(reason);
    }

    SplatCloud cloud = makeSizedCloud(static_cast<int32_t>(splatCount), shDegree, "ksplat");

    // second pass: decode
    size_t first = 0;
    for (const Section& section : sections)
    {
        decodeSection(section, info, data, cloud, first);
        first += section.splatCount;
    }

    return finishRead(std::move(cloud), options);
}

} // namespace

std::string checkKsplatHeader(std::span<const uint8_t> prefix, uint64_t fileBytes, const ReadOptions& options)
{
    KsplatHeaders headers;
    const std::string reason = readHeaders(prefix.data(), prefix.size(), fileBytes, readDecodeLimit(options), headers);
    return reason.empty() ? reason : fmt::format("{}: {}", kFailurePrefix, reason);
}

ReadResult KsplatReader::read(const uint8_t* data, size_t size, const ReadOptions& options) const
{
    return guardFormatCall<ReadResult>(kFailurePrefix, [&] { return readKsplat(data, size, options); });
}

} // namespace tes
