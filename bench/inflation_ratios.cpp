// Inflation ratios (decompressed bytes per compressed byte) of what the project's own writers produce,
// on realistic clouds: random and smooth, SH degree 0 and 3, and an all-zero SH cloud. The readers'
// bounds (kMaxInflationRatio, kMaxWebpInflationRatio in formats/decode_budget.h) must stay far above
// every figure printed here, and the SOG reader's bound on a whole archive (kMaxSogDecodeRatio) above
// the "sog decode" column.
//
//   build/bench/inflation_ratios [--splats=N] [FILE.sog ...]
//
// Measured: the .spz writer's zstd streams; the same arrays as one gzip stream (level 9), which is what
// a gzip .spz holds; the SOG writer's lossless WebP images (RGBA bytes per file byte); every SOG
// entry deflated (level 9), as an archiver would store it; and what a whole SOG archive decodes to
// (the cloud's arrays and every image's texels) per archive byte. SOG files named on the command line
// (another writer's, say) get the last figure too.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>
#include <zstd.h>

#include "bench/bench_args.h"
#include "formats/byte_io.h"
#include "formats/decode_budget.h"
#include "formats/format_registry.h"
#include "formats/sog_meta.h"
#include "formats/webp_image.h"
#include "formats/zip_archive.h"
#include "tests/support/capture_scenes.h"
#include "tests/support/test_clouds.h"

namespace
{

struct Ratios
{
    double spzStream = 0.0;  // largest zstd stream ratio
    double spzFile = 0.0;    // all arrays per file byte
    double spzGzip = 0.0;    // the arrays as one gzip stream
    double webp = 0.0;       // largest image ratio
    double sogDeflate = 0.0; // largest deflated entry ratio
    double sogDecode = 0.0;  // the cloud and every image per archive byte
};

// A cloud whose attributes vary smoothly over a surface, as a scanned scene does locally.
tes::SplatCloud makeSmoothCloud(int numPoints, int shDegree)
{
    tes::SplatCloud cloud = tes::makeSizedCloud(numPoints, shDegree, "");
    const int side = static_cast<int>(std::sqrt(static_cast<double>(numPoints))) + 1;
    const size_t rest = size_t(tes::shRestCount(shDegree));
    for (size_t i = 0; i < size_t(numPoints); ++i)
    {
        const float u = static_cast<float>(i % size_t(side)) / static_cast<float>(side);
        const float v = static_cast<float>(i / size_t(side)) / static_cast<float>(side);
        const float p[3] = {u * 10.0f, v * 10.0f, std::sin(u * 6.0f) * std::cos(v * 5.0f)};
        for (size_t a = 0; a < 3; ++a)
        {
            cloud.positions[i * 3 + a] = p[a];
            cloud.scales[i * 3 + a] = -4.0f + 0.5f * std::sin(p[a]);
            cloud.colors[i * 3 + a] = 0.8f * std::sin(p[0] + static_cast<float>(a));
        }
        cloud.rotations[i * 4] = 1.0f;
        cloud.rotations[i * 4 + 1] = 0.2f * std::sin(p[1]);
        cloud.alphas[i] = 2.0f + std::cos(p[0] * 3.0f);
        for (size_t j = 0; j < rest * 3; ++j)
            cloud.sh[i * rest * 3 + j] = 0.1f * std::sin(p[0] * 0.5f + static_cast<float>(j));
    }
    return cloud;
}

double gzipRatio(const std::vector<uint8_t>& data)
{
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&stream, uLong(data.size())));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = uInt(data.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    const double ratio = double(data.size()) / double(stream.total_out);
    deflateEnd(&stream);
    return ratio;
}

double deflateRatio(const std::vector<uint8_t>& data)
{
    uLongf bound = compressBound(uLong(data.size()));
    std::vector<uint8_t> out(bound);
    compress2(out.data(), &bound, data.data(), uLong(data.size()), 9);
    return double(data.size()) / double(bound);
}

// The zstd streams of a version-4 .spz: header count at 15, table offset at 16, 16-byte entries.
void measureSpz(const std::vector<uint8_t>& file, Ratios& ratios)
{
    const uint32_t streamCount = file[15];
    const uint64_t tocOffset = tes::loadLittleEndian<uint32_t>(file.data() + 16);
    uint64_t offset = tocOffset + streamCount * 16;
    std::vector<uint8_t> arrays;
    for (uint32_t s = 0; s < streamCount; ++s)
    {
        const uint64_t compressedBytes = tes::loadLittleEndian<uint64_t>(file.data() + tocOffset + s * 16);
        const uint64_t rawBytes = tes::loadLittleEndian<uint64_t>(file.data() + tocOffset + s * 16 + 8);
        ratios.spzStream = std::max(ratios.spzStream, double(rawBytes) / double(compressedBytes));
        const size_t at = arrays.size();
        arrays.resize(at + rawBytes);
        ZSTD_decompress(arrays.data() + at, rawBytes, file.data() + offset, compressedBytes);
        offset += compressedBytes;
    }
    ratios.spzFile = double(arrays.size()) / double(file.size());
    ratios.spzGzip = gzipRatio(arrays);
}

// False when the archive or its meta.json cannot be read.
bool measureSog(const std::vector<uint8_t>& file, Ratios& ratios)
{
    tes::ZipArchiveReader zip(file.data(), file.size());
    if (!zip.open())
        return false;
    const std::vector<uint8_t> metaBytes = zip.readEntry("meta.json");
    tes::SogMeta meta;
    if (!tes::parseSogMeta(std::string_view(reinterpret_cast<const char*>(metaBytes.data()), metaBytes.size()), meta))
        return false;
    const int degree = meta.shNBands <= 0 ? 0 : std::min<int>(int(meta.shNBands), 3);
    double decodedBytes = double(tes::cloudDecodeBytes(uint64_t(std::max<int64_t>(meta.count, 0)), degree).value_or(0));
    for (const tes::ZipArchiveReader::Entry& entry : zip.entryList())
    {
        const std::vector<uint8_t> bytes = zip.extract(entry);
        ratios.sogDeflate = std::max(ratios.sogDeflate, deflateRatio(bytes));
        int32_t width = 0;
        int32_t height = 0;
        if (tes::readWebpSize(bytes, width, height))
        {
            const double imageBytes = double(width) * double(height) * 4.0;
            ratios.webp = std::max(ratios.webp, imageBytes / double(bytes.size()));
            decodedBytes += imageBytes;
        }
    }
    ratios.sogDecode = decodedBytes / double(file.size());
    return true;
}

std::optional<std::vector<uint8_t>> readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

tes::SplatCloud captureScene(vexa::test::CaptureScene scene, int splatCount, int shDegree)
{
    vexa::test::CaptureSceneOptions options;
    options.numPoints = splatCount;
    options.shDegree = shDegree;
    return vexa::test::makeCaptureScene(scene, options);
}

} // namespace

int main(int argc, char** argv)
{
    const int splatCount = vexa::bench::splatCountFromArgs(argc, argv, 200000);
    tes::FormatRegistry registry;
    const tes::IVexaWriter* spzWriter = registry.findWriter("spz");
    const tes::IVexaWriter* sogWriter = registry.findWriter("sog");

    struct Case
    {
        std::string name;
        tes::SplatCloud cloud;
    };
    std::vector<Case> cases;
    cases.push_back({"random SH0", vexa::test::makeTestCloud(splatCount, 0, 3)});
    cases.push_back({"random SH3", vexa::test::makeTestCloud(splatCount, 3, 4)});
    cases.push_back({"smooth SH0", makeSmoothCloud(splatCount, 0)});
    cases.push_back({"smooth SH3", makeSmoothCloud(splatCount, 3)});
    Case zero{"zero SH3", vexa::test::makeTestCloud(splatCount, 3, 5)};
    std::fill(zero.cloud.sh.begin(), zero.cloud.sh.end(), 0.0f);
    cases.push_back(std::move(zero));
    cases.push_back({"room SH0", captureScene(vexa::test::CaptureScene::Room, splatCount, 0)});
    cases.push_back({"room SH3", captureScene(vexa::test::CaptureScene::Room, splatCount, 3)});
    cases.push_back({"object SH3", captureScene(vexa::test::CaptureScene::Object, splatCount, 3)});
    Case zeroRoom{"room 0 SH3", captureScene(vexa::test::CaptureScene::Room, splatCount, 3)};
    std::fill(zeroRoom.cloud.sh.begin(), zeroRoom.cloud.sh.end(), 0.0f);
    cases.push_back(std::move(zeroRoom));

    std::printf("%d splats\n%-12s %12s %12s %12s %12s %12s %12s\n", splatCount, "cloud", "zstd stream", "spz file",
                "spz gzip", "sog webp", "sog deflate", "sog decode");
    Ratios largest;
    for (const Case& test : cases)
    {
        Ratios ratios;
        const tes::WriteResult spz = spzWriter->write(test.cloud, {});
        const tes::WriteResult sog = sogWriter->write(test.cloud, {});
        if (!spz.ok() || !sog.ok())
        {
            std::printf("%s: write failed\n", test.name.c_str());
            return 1;
        }
        measureSpz(*spz.bytes, ratios);
        measureSog(*sog.bytes, ratios);
        std::printf("%-12s %12.1f %12.1f %12.1f %12.1f %12.1f %12.1f\n", test.name.c_str(), ratios.spzStream,
                    ratios.spzFile, ratios.spzGzip, ratios.webp, ratios.sogDeflate, ratios.sogDecode);
        largest.spzStream = std::max(largest.spzStream, ratios.spzStream);
        largest.spzFile = std::max(largest.spzFile, ratios.spzFile);
        largest.spzGzip = std::max(largest.spzGzip, ratios.spzGzip);
        largest.webp = std::max(largest.webp, ratios.webp);
        largest.sogDeflate = std::max(largest.sogDeflate, ratios.sogDeflate);
        largest.sogDecode = std::max(largest.sogDecode, ratios.sogDecode);
    }
    std::printf("%-12s %12.1f %12.1f %12.1f %12.1f %12.1f %12.1f\n", "largest", largest.spzStream, largest.spzFile,
                largest.spzGzip, largest.webp, largest.sogDeflate, largest.sogDecode);
    std::printf("SOG reader bound on a whole archive: %llu to 1\n",
                static_cast<unsigned long long>(tes::kMaxSogDecodeRatio));

    // other writers' files
    for (int i = 1; i < argc; ++i)
    {
        const std::optional<std::vector<uint8_t>> file = readFile(argv[i]);
        Ratios ratios;
        if (!file || !measureSog(*file, ratios))
        {
            std::printf("%s: not a readable SOG file\n", argv[i]);
            return 1;
        }
        std::printf("%s: %zu bytes, webp %.1f, sog decode %.1f\n", argv[i], file->size(), ratios.webp,
                    ratios.sogDecode);
    }

    // One-colour images (the labels of an all-zero palette) cost WebP a fixed few bytes whatever their
    // size, so their ratio grows with the image and bounds nothing.
    for (int32_t side : {512, 2048, 4096})
    {
        const std::vector<uint8_t> pixels(size_t(side) * size_t(side) * 4, 0);
        const std::vector<uint8_t> webp = tes::encodeWebpLossless(pixels, side, side);
        std::printf("one-colour %d x %d WebP: %zu bytes, %.0f to 1\n", side, side, webp.size(),
                    double(pixels.size()) / double(webp.size()));
    }
    return 0;
}
