/*
 * Writes small and large clouds as SOG archives and checks the result at several levels: entry
 * names, the text of meta.json, decoded texels, error messages and equality of bytes between runs.
 * For clouds of up to 1024 splats, expectedImages derives the texels from the cloud with the
 * coding functions, and expectImage compares them with what the WebP decoder, or dwebp, returns.
 * Larger clouds are checked by following label, palette and codebook back to the SH values. Texel
 * i belongs to splat order[i] of the Morton order, so checks on single splats go through that
 * order.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include "formats/sog_coding.h"
#include "formats/sog_reader.h"
#include "formats/sog_writer.h"
#include "formats/webp_image.h"
#include "tests/formats/sog_test_archives.h"
#include "tests/support/test_clouds.h"

namespace
{

using nlohmann::json;
using tes::RgbaImage;
using tes::SplatCloud;
using vexa::test::decodeEntry;
using vexa::test::makeTestCloud;
using vexa::test::sogEntries;
using vexa::test::sogMeta;
using vexa::test::writeSogOrFail;

// Keeps the archive order, so comparing the result checks the order of the entries as well as
// their names.
std::vector<std::string> entryNames(const vexa::test::SogEntries& entries)
{
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.push_back(entry.first);
    return names;
}

// One splat at the origin with the identity rotation.
SplatCloud oneSplat()
{
    SplatCloud cloud;
    cloud.numPoints = 1;
    cloud.positions = {0, 0, 0};
    // The three scales differ from each other, as do the three colours, so each can have a
    // codebook entry of its own and be expected back exactly.
    cloud.scales = {0.5f, -1.0f, 2.0f};
    cloud.rotations = {1, 0, 0, 0};
    cloud.alphas = {0.0f};
    cloud.colors = {0.1f, 0.2f, -0.3f};
    return cloud;
}

// Returns the message of a write that must be refused. A write that succeeds fails the test here
// and also returns "<success>", which then differs from the expected message.
std::string writeError(const SplatCloud& cloud, bool validate = false)
{
    tes::WriteOptions options;
    options.validate = validate;
    tes::WriteResult result = tes::makeSogWriter()->write(cloud, options);
    EXPECT_FALSE(result.bytes.has_value());
    return result.error.value_or("<success>");
}

// The images the writer must produce for `cloud`, derived here from the coding functions and the
// documented layouts; keyed by entry name.
std::map<std::string, RgbaImage> expectedImages(const SplatCloud& cloud)
{
    const size_t n = size_t(cloud.numPoints);
    // Both sides are multiples of four and together hold at least n texels. For n = 300, sqrt is
    // 17.3, a quarter of it rounds up to 5, so w = 20; 300 / 20 / 4 = 3.75 rounds up to 4, so h =
    // 16. An empty cloud would divide by zero in the next step, so n must be at least 1.
    const int32_t w = int32_t(4 * std::ceil(std::sqrt(double(n)) * 0.25));
    const int32_t h = int32_t(4 * std::ceil(double(n) / w * 0.25));
    // order[i] is the index in the cloud of the splat stored at texel i. Below, i addresses texels
    // and j addresses the cloud's arrays; mixing them up would still pass for one splat.
    const std::vector<uint32_t> order = tes::mortonOrder(cloud.positions, cloud.numPoints);
    auto blank = [](int32_t width, int32_t height)
    {
        RgbaImage image;
        image.width = width;
        image.height = height;
        // Texels beyond the last splat keep these zeros. Their alpha of 0 is what tells
        // expectImage to ignore their colour.
        image.pixels.assign(size_t(width) * size_t(height) * 4, 0);
        return image;
    };
    std::map<std::string, RgbaImage> images;
    for (const char* name : {"means_l.webp", "means_u.webp", "quats.webp", "scales.webp", "sh0.webp"})
        images[name] = blank(w, h);

    // Bounds of each axis after the log transform, not of the raw positions, because the
    // quantisation below works on transformed values.
    float lo[3] = {1e30f, 1e30f, 1e30f};
    float hi[3] = {-1e30f, -1e30f, -1e30f};
    for (size_t i = 0; i < n * 3; ++i)
    {
        lo[i % 3] = std::min(lo[i % 3], tes::logTransform(cloud.positions[i]));
        hi[i % 3] = std::max(hi[i % 3], tes::logTransform(cloud.positions[i]));
    }
    // Each codebook is shared by all three channels, and its labels follow the cloud's order,
    // which is why they are read with j below. Only the labels matter here; the returned codebook
    // is dropped.
    std::vector<uint8_t> scaleLabels;
    std::vector<uint8_t> colorLabels;
    (void)tes::buildScalarCodebook(cloud.scales, 256, scaleLabels);
    (void)tes::buildScalarCodebook(cloud.colors, 256, colorLabels);
    for (size_t i = 0; i < n; ++i)
    {
        const size_t j = order[i];
        for (size_t a = 0; a < 3; ++a)
        {
            // An axis on which all splats agree has no range to divide by, so it codes as 0. A
            // single splat is such a case on all three axes.
            const float t = hi[a] - lo[a] > 1e-8f
                                ? (tes::logTransform(cloud.positions[j * 3 + a]) - lo[a]) / (hi[a] - lo[a])
                                : 0.0f;
            // The position becomes a truncated 16-bit number split over two images. For t = 0.5,
            // 32767.5 truncates to 32767 = 127 * 256 + 255, giving 255 in means_l and 127 in
            // means_u.
            const int q = int(std::clamp(t * 65535.0f, 0.0f, 65535.0f));
            images["means_l.webp"].pixels[i * 4 + a] = uint8_t(q % 256);
            images["means_u.webp"].pixels[i * 4 + a] = uint8_t(q / 256);
            images["scales.webp"].pixels[i * 4 + a] = scaleLabels[j * 3 + a];
            images["sh0.webp"].pixels[i * 4 + a] = colorLabels[j * 3 + a];
        }
        images["means_l.webp"].pixels[i * 4 + 3] = 255;
        images["means_u.webp"].pixels[i * 4 + 3] = 255;
        images["scales.webp"].pixels[i * 4 + 3] = 255;
        // The alpha channel of sh0 holds the opacity, the sigmoid of the logit, kept between 1 and
        // 254. As it does not reach 0, expectImage compares the colour of each texel that holds a
        // splat, however faint. Logit 0 gives 0.5 * 255 + 0.5 = 128.
        const float opacity = std::clamp(1.0f / (1.0f + std::exp(-cloud.alphas[j])), 1.0f / 255.0f, 254.0f / 255.0f);
        images["sh0.webp"].pixels[i * 4 + 3] = uint8_t(opacity * 255.0f + 0.5f);
        const float* r = cloud.rotations.data() + j * 4;
        // The fourth byte of this texel is part of the coded rotation, so unlike in means and
        // scales it is not set to 255.
        const std::array<uint8_t, 4> texel = tes::packQuaternionSmallestThree(r[0], r[1], r[2], r[3]);
        std::copy(texel.begin(), texel.end(), images["quats.webp"].pixels.begin() + std::ptrdiff_t(i * 4));
    }

    // up to 1024 splats the palette holds every splat's row in Morton order, then repeats the last
    const size_t coefficients = size_t(tes::shRestCount(cloud.shDegree));
    // Above 1024 splats the map holds no shN images, so a test looping over it would leave the
    // palette and labels unchecked.
    if (coefficients > 0 && n <= 1024)
    {
        const size_t dims = coefficients * 3;
        // With 10 splats, rows 0 to 9 are the splats in Morton order and rows 10 to 1023 repeat
        // row 9, through the min with n - 1 below.
        std::vector<float> palette(1024 * dims);
        for (size_t c = 0; c < 1024; ++c)
            std::copy_n(cloud.sh.begin() + std::ptrdiff_t(order[std::min(c, n - 1)] * dims), dims,
                        palette.begin() + std::ptrdiff_t(c * dims));
        // The codebook is built from the filled-up palette rather than from cloud.sh, so the
        // repeated last row counts in the clustering as often as it occurs.
        std::vector<uint8_t> valueLabels;
        (void)tes::buildScalarCodebook(palette, 256, valueLabels);
        // The palette image has 64 entries per row and 16 rows, which makes 1024. An entry takes
        // one texel per coefficient, so degree 3 with 15 coefficients is 960 wide.
        RgbaImage centroids = blank(int32_t(64 * coefficients), 16);
        for (size_t c = 0; c < 1024; ++c)
            for (size_t k = 0; k < coefficients; ++k)
            {
                // Entry c starts at row c / 64 and column (c % 64) * coefficients. At degree 3,
                // entry 70 with k = 2 lies at row 1, column 6 * 15 + 2 = 92.
                uint8_t* t =
                    centroids.pixels.data() + ((c / 64) * size_t(centroids.width) + (c % 64) * coefficients + k) * 4;
                for (size_t channel = 0; channel < 3; ++channel)
                    t[channel] = valueLabels[c * dims + k * 3 + channel];
                t[3] = 255;
            }
        images["shN_centroids.webp"] = centroids;
        RgbaImage labels = blank(w, h);
        for (size_t i = 0; i < n; ++i)
        {
            // The palette is in texel order, so splat i has label i, low byte first: label 299 is
            // stored as 43 and 1. Blue stays 0.
            labels.pixels[i * 4 + 0] = uint8_t(i % 256);
            labels.pixels[i * 4 + 1] = uint8_t(i / 256);
            labels.pixels[i * 4 + 3] = 255;
        }
        images["shN_labels.webp"] = labels;
    }
    return images;
}

// Compares a decoded image with the expected one. Fully transparent texels are compared by alpha only:
// lossless WebP may change their colour.
void expectImage(const RgbaImage& actual, const RgbaImage& expected, const std::string& what)
{
    // These asserts return before the loop, which indexes both images by the expected size and
    // would read past a smaller one.
    ASSERT_EQ(actual.width, expected.width) << what;
    ASSERT_EQ(actual.height, expected.height) << what;
    ASSERT_EQ(actual.pixels.size(), expected.pixels.size()) << what;
    size_t mismatches = 0;
    for (size_t t = 0; t < expected.pixels.size() / 4; ++t)
    {
        const bool transparent = expected.pixels[t * 4 + 3] == 0;
        // The counter goes up on each mismatch, since it is evaluated only once the values differ.
        // The first five are reported one by one and the final check gives the total.
        for (size_t c = transparent ? 3 : 0; c < 4; ++c)
            if (actual.pixels[t * 4 + c] != expected.pixels[t * 4 + c] && mismatches++ < 5)
                ADD_FAILURE() << what << " texel " << t << " channel " << c << ": " << int(actual.pixels[t * 4 + c])
                              << " != " << int(expected.pixels[t * 4 + c]);
    }
    EXPECT_EQ(mismatches, 0u) << what;
}

// Checks the archive of one splat: entries, texels and the codebooks they index.
TEST(SogWriter, OneSplatArchive)
{
    // The values of this cloud can be worked out by hand, so the checks below use literal bytes
    // and do not rest on expectedImages alone.
    const SplatCloud cloud = oneSplat();
    const vexa::test::SogEntries entries = sogEntries(writeSogOrFail(cloud));
    EXPECT_EQ(entryNames(entries), (std::vector<std::string>{"means_l.webp", "means_u.webp", "quats.webp",
                                                             "scales.webp", "sh0.webp", "meta.json"}));

    const RgbaImage quats = decodeEntry(entries, "quats.webp");
    ASSERT_EQ(quats.pixels.size(), 4u * 4 * 4);
    // The identity rotation: the largest component, the first, is left out, the three zeros code
    // to the middle value 128, and the last byte is 252 plus the index 0 of the component left
    // out.
    EXPECT_EQ(std::vector<uint8_t>(quats.pixels.begin(), quats.pixels.begin() + 4),
              (std::vector<uint8_t>{128, 128, 128, 252}));
    for (const char* name : {"means_l.webp", "means_u.webp"})
    {
        const RgbaImage means = decodeEntry(entries, name);
        ASSERT_EQ(means.width, 4);
        ASSERT_EQ(means.height, 4);
        // One splat gives each axis a range of zero, so both halves of the 16-bit position are 0.
        EXPECT_EQ(std::vector<uint8_t>(means.pixels.begin(), means.pixels.begin() + 4),
                  (std::vector<uint8_t>{0, 0, 0, 255}))
            << name;
    }

    // a value alone in its cluster is its own codebook entry, exactly
    const json meta = sogMeta(entries);
    const RgbaImage scales = decodeEntry(entries, "scales.webp");
    const RgbaImage sh0 = decodeEntry(entries, "sh0.webp");
    const std::vector<float> scaleBook = meta["scales"]["codebook"].get<std::vector<float>>();
    const std::vector<float> colorBook = meta["sh0"]["codebook"].get<std::vector<float>>();
    // The codebook has 256 entries even though the cloud has three values, so a byte taken from a
    // texel is a valid index.
    ASSERT_EQ(scaleBook.size(), 256u);
    ASSERT_EQ(colorBook.size(), 256u);
    EXPECT_TRUE(std::is_sorted(scaleBook.begin(), scaleBook.end()));
    EXPECT_TRUE(std::is_sorted(colorBook.begin(), colorBook.end()));
    for (size_t a = 0; a < 3; ++a)
    {
        // The comparison is exact, so it also requires the numbers in meta.json to have enough
        // digits to read back as the same float.
        EXPECT_EQ(scaleBook[scales.pixels[a]], cloud.scales[a]) << a;
        EXPECT_EQ(colorBook[sh0.pixels[a]], cloud.colors[a]) << a;
    }
    EXPECT_EQ(scales.pixels[3], 255);
    EXPECT_EQ(sh0.pixels[3], 128); // logit 0: opacity 0.5

    for (const auto& [name, expected] : expectedImages(cloud))
        expectImage(decodeEntry(entries, name), expected, name);
}

// Checks the text of meta.json: sorted keys, indent 2, the means and quats blocks, no final newline.
TEST(SogWriter, OneSplatMetaText)
{
    const vexa::test::SogEntries entries = sogEntries(writeSogOrFail(oneSplat()));
    const std::vector<uint8_t> bytes = vexa::test::entryBytes(entries, "meta.json");
    const std::string text(bytes.begin(), bytes.end());
    // The text is fixed up to the first codebook value. The bounds are 0.0 because the splat sits
    // at the origin, where the log transform gives 0.
    const std::string head = "{\n"
                             "  \"antialias\": false,\n"
                             "  \"asset\": {\n"
                             "    \"generator\": \"Tessaline\"\n"
                             "  },\n"
                             "  \"count\": 1,\n"
                             "  \"means\": {\n"
                             "    \"files\": [\n"
                             "      \"means_l.webp\",\n"
                             "      \"means_u.webp\"\n"
                             "    ],\n"
                             "    \"maxs\": [\n"
                             "      0.0,\n"
                             "      0.0,\n"
                             "      0.0\n"
                             "    ],\n"
                             "    \"mins\": [\n"
                             "      0.0,\n"
                             "      0.0,\n"
                             "      0.0\n"
                             "    ]\n"
                             "  },\n"
                             "  \"quats\": {\n"
                             "    \"files\": [\n"
                             "      \"quats.webp\"\n"
                             "    ]\n"
                             "  },\n"
                             "  \"scales\": {\n"
                             "    \"codebook\": [\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find("  \"sh0\": {\n    \"codebook\": [\n"), std::string::npos);
    EXPECT_NE(text.find("    ],\n    \"files\": [\n      \"sh0.webp\"\n    ]\n  },\n  \"version\": 2\n}"),
              std::string::npos);
    // The closing text is 16 characters long, so a newline at the end of the file would shift it
    // and fail here.
    EXPECT_EQ(text.substr(text.size() - 16), "  \"version\": 2\n}");
    // A degree-0 cloud has no SH palette, so no trace of it may appear in the text.
    EXPECT_EQ(text.find("shN"), std::string::npos);

    const json meta = json::parse(text);
    std::vector<std::string> keys;
    for (const auto& item : meta.items())
        keys.push_back(item.key());
    // nlohmann::json sorts object keys itself, so this shows which keys exist and that there are
    // no others. Their order in the file is covered by the text checks above.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"antialias", "asset", "count", "means", "quats", "scales", "sh0", "version"}));
}

// Checks that "antialias" stores the cloud's flag.
TEST(SogWriter, StoresAntialias)
{
    SplatCloud cloud = oneSplat();
    cloud.antialiased = true;
    // The false case is covered by the fixed text in OneSplatMetaText.
    EXPECT_EQ(sogMeta(sogEntries(writeSogOrFail(cloud)))["antialias"], true);
}

// Checks the opacity byte at the clamps: logit +20 gives 254, -20 gives 1.
TEST(SogWriter, OpacityClamps)
{
    SplatCloud cloud = makeTestCloud(2, 0, 4);
    cloud.alphas = {20.0f, -20.0f};
    const vexa::test::SogEntries entries = sogEntries(writeSogOrFail(cloud));
    const RgbaImage sh0 = decodeEntry(entries, "sh0.webp");
    const std::vector<uint32_t> order = tes::mortonOrder(cloud.positions, 2);
    // Bytes 3 and 7 are the alphas of texels 0 and 1. Which splat lands in which texel depends on
    // the generated positions, so the expected values are chosen by the Morton order.
    EXPECT_EQ(sh0.pixels[3], order[0] == 0 ? 254 : 1);
    EXPECT_EQ(sh0.pixels[7], order[0] == 0 ? 1 : 254);
}

// Checks that non-unit and zero rotations are normalised before packing.
TEST(SogWriter, NormalisesRotations)
{
    struct Case
    {
        std::array<float, 4> rotation;
        std::array<uint8_t, 4> texel;
    };
    // (3, 0, 0, 4) has length 5 and becomes (0.6, 0, 0, 0.8). The largest component, index 3, is
    // left out, so the last byte is 252 + 3 = 255; 0.6 * sqrt(2) = 0.849 maps from -1..1 to 0..255
    // as 236. A zero rotation codes as the identity, and so does (-2, 0, 0, 0), whose only
    // non-zero component is the one left out.
    for (const Case& test : {Case{{3, 0, 0, 4}, {236, 128, 128, 255}}, Case{{0, 0, 0, 0}, {128, 128, 128, 252}},
                             Case{{-2, 0, 0, 0}, {128, 128, 128, 252}}})
    {
        SplatCloud cloud = oneSplat();
        cloud.rotations.assign(test.rotation.begin(), test.rotation.end());
        const RgbaImage quats = decodeEntry(sogEntries(writeSogOrFail(cloud)), "quats.webp");
        ASSERT_GE(quats.pixels.size(), 4u);
        EXPECT_EQ((std::array<uint8_t, 4>{quats.pixels[0], quats.pixels[1], quats.pixels[2], quats.pixels[3]}),
                  test.texel)
            << test.rotation[0] << " " << test.rotation[3];
    }
}

// Checks the degree-0 and degree-3 layouts: entries, palette size and image sizes, label per splat.
TEST(SogWriter, DegreeZeroAndThreeLayouts)
{
    const vexa::test::SogEntries plain = sogEntries(writeSogOrFail(makeTestCloud(10, 0, 21)));
    EXPECT_EQ(plain.size(), 6u);
    EXPECT_FALSE(sogMeta(plain).contains("shN"));

    const SplatCloud cloud = makeTestCloud(10, 3, 22);
    const vexa::test::SogEntries entries = sogEntries(writeSogOrFail(cloud));
    EXPECT_EQ(entryNames(entries),
              (std::vector<std::string>{"means_l.webp", "means_u.webp", "quats.webp", "scales.webp", "sh0.webp",
                                        "shN_centroids.webp", "shN_labels.webp", "meta.json"}));
    const json meta = sogMeta(entries);
    // Ten splats still get a palette of 1024 entries, filled up as in expectedImages.
    EXPECT_EQ(meta["shN"]["count"], 1024);
    EXPECT_EQ(meta["shN"]["bands"], 3);
    EXPECT_EQ(meta["shN"]["codebook"].size(), 256u);
    EXPECT_EQ(meta["shN"]["files"], json({"shN_centroids.webp", "shN_labels.webp"}));
    const RgbaImage palette = decodeEntry(entries, "shN_centroids.webp");
    // 64 entries of 15 coefficients make 960 texels, and 1024 / 64 makes 16 rows.
    EXPECT_EQ(palette.width, 960);
    EXPECT_EQ(palette.height, 16);
    for (const auto& [name, expected] : expectedImages(cloud))
        expectImage(decodeEntry(entries, name), expected, name);
}

// Checks a cloud above 65,536 splats: the palette stops at 65,536 entries found by k-means. The cloud
// repeats 272 SH rows 256 times each, on a grid of 1/64, so every mean is exact, the passes settle after
// the second and every splat's SH comes back exactly through its palette entry.
TEST(SogWriter, PaletteKmeansAbove65536Splats)
{
    constexpr size_t kPatterns = 272;
    constexpr size_t n = kPatterns * 256; // 69,632
    SplatCloud cloud = makeTestCloud(int(n), 1, 23);
    const SplatCloud patterns = makeTestCloud(int(kPatterns), 1, 24);
    // Each value must come back exactly from a codebook of 256 entries, so the rounding also has
    // to leave no more than 256 distinct values. A finer grid or a wider value range could break
    // the test without any change in the writer.
    for (size_t i = 0; i < n; ++i)
        for (size_t k = 0; k < 9; ++k)
            cloud.sh[i * 9 + k] = std::round(patterns.sh[(i % kPatterns) * 9 + k] * 64.0f) / 64.0f;

    const vexa::test::SogEntries entries = sogEntries(writeSogOrFail(cloud));
    const json meta = sogMeta(entries);
    ASSERT_EQ(meta["shN"]["count"], 65536);
    const std::vector<float> codebook = meta["shN"]["codebook"].get<std::vector<float>>();
    ASSERT_EQ(codebook.size(), 256u);
    const RgbaImage palette = decodeEntry(entries, "shN_centroids.webp");
    const RgbaImage labels = decodeEntry(entries, "shN_labels.webp");
    // 64 entries of 3 coefficients per row, and 65,536 / 64 rows.
    ASSERT_EQ(palette.width, 192);
    ASSERT_EQ(palette.height, 1024);
    ASSERT_GE(labels.pixels.size(), n * 4);

    const std::vector<uint32_t> order = tes::mortonOrder(cloud.positions, int(n));
    size_t mismatches = 0;
    for (size_t i = 0; i < n; ++i)
    {
        // Two bytes reach at most 255 + 256 * 255 = 65,535, the last palette entry, so a label
        // cannot point outside the palette.
        const size_t label = labels.pixels[i * 4] + 256u * labels.pixels[i * 4 + 1];
        for (size_t k = 0; k < 3; ++k)
            for (size_t c = 0; c < 3; ++c)
            {
                // Label 65, for example, is entry 1 of row 1, so its coefficient k lies at texel
                // 192 + 3 + k.
                const size_t texel = (label / 64) * 192 + (label % 64) * 3 + k;
                // Mismatches are counted because there are 69,632 * 9 = 626,688 comparisons. The
                // cloud stores SH by splat, then coefficient, then channel, and order[i] leads
                // from the texel back to the splat.
                mismatches += codebook[palette.pixels[texel * 4 + c]] != cloud.sh[(size_t(order[i]) * 3 + k) * 3 + c];
            }
    }
    EXPECT_EQ(mismatches, 0u);
}

// Checks the degenerate palette of an all-zero SH cloud above 65,536 splats: a codebook of 256 zeros,
// every palette texel and every label 0, and the SH read back as exact zeros.
TEST(SogWriter, AllZeroShPalette)
{
    constexpr size_t n = 70000;
    SplatCloud cloud = makeTestCloud(int(n), 3, 26);
    std::fill(cloud.sh.begin(), cloud.sh.end(), 0.0f);

    const std::vector<uint8_t> archive = writeSogOrFail(cloud);
    const vexa::test::SogEntries entries = sogEntries(archive);
    const json meta = sogMeta(entries);
    EXPECT_EQ(meta["shN"]["count"], 65536);
    EXPECT_EQ(meta["shN"]["codebook"].get<std::vector<float>>(), std::vector<float>(256, 0.0f));
    const RgbaImage palette = decodeEntry(entries, "shN_centroids.webp");
    const RgbaImage labels = decodeEntry(entries, "shN_labels.webp");
    // The OR is zero only when all three bytes are. With a codebook of equal values any index
    // would decode to 0, so the read-back below cannot show that index 0 was chosen; this check
    // does.
    for (size_t t = 0; t < palette.pixels.size() / 4; ++t)
        ASSERT_EQ(palette.pixels[t * 4] | palette.pixels[t * 4 + 1] | palette.pixels[t * 4 + 2], 0) << "texel " << t;
    // All palette entries are equal too, so this pins the choice of label 0 among ties.
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(labels.pixels[i * 4] | labels.pixels[i * 4 + 1], 0) << "splat " << i;

    const tes::ReadResult back = tes::makeSogReader()->read(archive.data(), archive.size(), {});
    ASSERT_TRUE(back.ok()) << back.error.value_or("");
    // Degree 3 has 15 coefficients of 3 channels, 45 values per splat.
    EXPECT_EQ(back.cloud->sh, std::vector<float>(n * 45, 0.0f));
}

// Checks that the output bytes do not depend on the number of threads.
TEST(SogWriter, SameBytesForEveryThreadCount)
{
    const SplatCloud cloud = makeTestCloud(3000, 3, 25);
    // The OpenMP setting outlives this test, so it is saved here and put back before the first
    // assert, which could otherwise return with four threads still set.
    const int before = omp_get_max_threads();
    omp_set_num_threads(1);
    const std::vector<uint8_t> one = writeSogOrFail(cloud);
    omp_set_num_threads(4);
    const std::vector<uint8_t> four = writeSogOrFail(cloud);
    omp_set_num_threads(before);
    // Two failed writes would both be empty and compare equal, so an empty result has to fail on
    // its own.
    ASSERT_FALSE(one.empty());
    EXPECT_TRUE(one == four);
}

// One refused write: the cloud, whether the validate option is on, and the complete message
// expected. The text in `what` only labels a failure.
struct ErrorCase
{
    const char* what;
    SplatCloud cloud;
    bool validate;
    std::string expected;
};

// Checks the refusals: sizes, empty cloud, degree, and non-finite values whatever the options.
TEST(SogWriter, RefusalTable)
{
    // As these are constexpr and used only for their value, the lambdas below can read them
    // without a capture.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Starts from a valid cloud of three splats at degree 1 and applies one change, so the refusal
    // can come only from that change.
    auto with = [](auto change)
    {
        SplatCloud cloud = makeTestCloud(3, 1, 30);
        change(cloud);
        return cloud;
    };
    // The bad values sit at the start, middle or end of their arrays; sh[26], for instance, is the
    // last of 3 * 9 values, so a scan that stops early would miss it. The last two rows use the
    // same cloud and differ only in the validate option, which changes the message.
    const ErrorCase cases[] = {
        {"short rotations", with([](SplatCloud& c) { c.rotations.pop_back(); }), false,
         "rotations size mismatch, got 11, expect 12"},
        {"empty", SplatCloud(), false, "SOG: Empty cloud"},
        {"negative count", with([](SplatCloud& c) { c.numPoints = -1; }), false, "numPoints is negative"},
        {"degree 4",
         with(
             [](SplatCloud& c)
             {
                 // Degree 4 has 24 coefficients, 72 values per splat. Resizing the array to match
                 // leaves the degree as the only reason to refuse.
                 c.shDegree = 4;
                 c.sh.assign(3 * 72, 0.0f);
             }),
         false, "SOG: Only SH degrees 0-3 are supported"},
        {"degree -1",
         with(
             [](SplatCloud& c)
             {
                 c.shDegree = -1;
                 c.sh.clear();
             }),
         false, "SOG: Only SH degrees 0-3 are supported"},
        {"NaN position", with([](SplatCloud& c) { c.positions[4] = nan; }), false,
         "SOG: positions contains non-finite value"},
        {"infinite scale", with([](SplatCloud& c) { c.scales[0] = -inf; }), false,
         "SOG: scales contains non-finite value"},
        {"NaN rotation", with([](SplatCloud& c) { c.rotations[7] = nan; }), false,
         "SOG: rotations contains non-finite value"},
        {"infinite alpha", with([](SplatCloud& c) { c.alphas[2] = inf; }), false,
         "SOG: alphas contains non-finite value"},
        {"NaN colour", with([](SplatCloud& c) { c.colors[8] = nan; }), false, "SOG: colors contains non-finite value"},
        {"NaN SH", with([](SplatCloud& c) { c.sh[26] = nan; }), false, "SOG: sh contains non-finite value"},
        {"NaN SH, validating", with([](SplatCloud& c) { c.sh[26] = nan; }), true, "sh contains non-finite value"},
    };
    for (const ErrorCase& test : cases)
        EXPECT_EQ(writeError(test.cloud, test.validate), test.expected) << test.what;
}

// Checks that a failed image encode fails the write and names the image, for each image in turn.
TEST(SogWriter, FailedEncodeFailsTheWrite)
{
    const SplatCloud cloud = makeTestCloud(5, 1, 31);
    // The order must be that in which the writer encodes its images, because the encoder below
    // knows an image only by the number of its call.
    const std::vector<std::string> images = {"means_l.webp", "means_u.webp",       "quats.webp",     "scales.webp",
                                             "sh0.webp",     "shN_centroids.webp", "shN_labels.webp"};
    for (size_t failAt = 0; failAt < images.size(); ++failAt)
    {
        // Starts again from zero for each image, so exactly call number failAt fails in this
        // round. The counter is a plain variable, so the writer has to call the encoder one image
        // at a time.
        size_t calls = 0;
        // An empty vector is how an encoder reports failure; the other calls do the real encoding,
        // so the write gets as far as the chosen image.
        const tes::SogImageEncoder encoder = [&](std::span<const uint8_t> rgba, int32_t width, int32_t height)
        { return calls++ == failAt ? std::vector<uint8_t>() : tes::encodeWebpLossless(rgba, width, height); };
        tes::WriteResult result = tes::writeSog(cloud, {}, encoder);
        ASSERT_FALSE(result.ok()) << images[failAt];
        // Index 5 is the palette: 64 entries of 3 coefficients make 192 texels, in 16 rows. The
        // other images hold five splats, which fit in 4 x 4.
        const std::string size = failAt == 5 ? "(192 x 16 texels)" : "(4 x 4 texels)";
        EXPECT_EQ(*result.error, "SOG: Failed to encode " + images[failAt] + " " + size);
    }
}

// Checks that an exception inside the write comes back as a message.
TEST(SogWriter, ExceptionBecomesMessage)
{
    // The return type has to be written out: a body that only throws would be deduced as void and
    // would not fit the encoder type.
    const tes::SogImageEncoder throwing = [](std::span<const uint8_t>, int32_t, int32_t) -> std::vector<uint8_t>
    { throw std::runtime_error("encoder exploded"); };
    tes::WriteResult result = tes::writeSog(oneSplat(), {}, throwing);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(*result.error, "SOG: encoder exploded");
}

// Reads a PAM file (P7, RGB_ALPHA) as written by dwebp.
bool readPam(const std::filesystem::path& path, RgbaImage& image)
{
    std::ifstream file(path, std::ios::binary);
    std::string line;
    int depth = 0;
    // Stops at ENDHDR or at the end of the file. getline also takes the newline after ENDHDR, so
    // the next read starts at the first pixel byte. Header lines other than the three sizes are
    // skipped.
    while (std::getline(file, line) && line != "ENDHDR")
    {
        if (line.rfind("WIDTH ", 0) == 0)
            image.width = std::stoi(line.substr(6));
        else if (line.rfind("HEIGHT ", 0) == 0)
            image.height = std::stoi(line.substr(7));
        else if (line.rfind("DEPTH ", 0) == 0)
            depth = std::stoi(line.substr(6));
    }
    // A file that could not be opened or has no complete header ends here, as does one without
    // four channels. The sizes must be positive before they are used to size the buffer.
    if (line != "ENDHDR" || depth != 4 || image.width <= 0 || image.height <= 0)
        return false;
    image.pixels.resize(size_t(image.width) * size_t(image.height) * 4);
    file.read(reinterpret_cast<char*>(image.pixels.data()), std::streamsize(image.pixels.size()));
    // A file that ends early gives a smaller count and is reported as failure.
    return size_t(file.gcount()) == image.pixels.size();
}

// Checks every image of a degree-3 archive with Debian's dwebp, an independent decoder: each decodes
// to the expected texels.
TEST(SogWriter, ImagesDecodeWithDwebp)
{
    const std::filesystem::path dwebp = VEXA_DWEBP_PROGRAM;
    ASSERT_TRUE(std::filesystem::exists(dwebp)) << "dwebp not found (Debian package webp)";
    // The process id keeps test processes that run at the same time out of each other's files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("sog_dwebp_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);

    const SplatCloud cloud = makeTestCloud(300, 3, 40);
    const vexa::test::SogEntries entries = sogEntries(writeSogOrFail(cloud));
    const std::map<std::string, RgbaImage> expected = expectedImages(cloud);
    // Five images plus the two of the palette. The palette pair is expected only because 300
    // splats stay within the limit of 1024 in expectedImages.
    ASSERT_EQ(expected.size(), 7u);
    for (const auto& [name, image] : expected)
    {
        const std::filesystem::path webp = folder / name;
        const std::filesystem::path pam = folder / (name + ".pam");
        const std::vector<uint8_t> bytes = vexa::test::entryBytes(entries, name);
        ASSERT_FALSE(bytes.empty()) << name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before dwebp opens the file.
        std::ofstream(webp, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // The quotes keep a path with spaces together as one argument of the shell.
        const std::string command =
            "'" + dwebp.string() + "' -quiet -pam '" + webp.string() + "' -o '" + pam.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        RgbaImage decoded;
        ASSERT_TRUE(readPam(pam, decoded)) << name;
        expectImage(decoded, image, name + " (dwebp)");
    }
    // Reached only when no assert above has returned; after such a failure the files stay in the
    // folder.
    std::filesystem::remove_all(folder);
}

} // namespace
