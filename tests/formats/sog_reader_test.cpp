/*
 * Feeds SOG archives to the reader and checks the cloud or the error text that comes back.
 * Archives start from a small seeded test cloud that is written out, split into named entries,
 * changed in one or more entries and zipped again, so the ZIP around a changed entry stays well
 * formed and the fault lies in the contents. A result holds either a cloud or an error, which is
 * why the tests assert success before they look into the cloud. The last test calls the meta.json
 * parser directly, to tell what the parser refuses from what the reader refuses later.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/sog_meta.h"
#include "formats/sog_reader.h"
#include "tests/formats/allocation_probe.h"
#include "tests/formats/quantisation_tolerance.h"
#include "tests/formats/sog_test_archives.h"
#include "tests/formats/zip_test_archives.h"
#include "tests/support/test_clouds.h"

namespace
{

using nlohmann::json;
using tes::RgbaImage;
using tes::SplatCloud;
using vexa::test::makeTestCloud;
using vexa::test::SogEntries;

// A new reader is made for each call, so one read cannot influence the next. Validation is off
// unless asked for, which means an error seen with the default comes from the reading itself.
tes::ReadResult readSog(const std::vector<uint8_t>& bytes, bool validate = false)
{
    tes::ReadOptions options;
    options.validate = validate;
    return tes::makeSogReader()->read(bytes.data(), bytes.size(), options);
}

// A successful result carries no error, so it turns into "<success>". A test that expected a
// message then fails with a readable difference instead of accessing an empty optional.
std::string errorOf(const tes::ReadResult& result)
{
    return result.error.value_or("<success>");
}

// Copies the characters without a terminating zero, so the entry is exactly as long as the text:
// "RIFF....WEBPjunk" gives the 16 bytes that its error message reports.
std::vector<uint8_t> textBytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Checks the round trip at every degree: Morton order, quantised values, source format and flags. The
// round trips from every other format are in the cross-format tables.
TEST(SogReader, RoundTripEveryDegree)
{
    for (int degree = 0; degree <= 3; ++degree)
    {
        // Each degree gets its own seed, 60 to 63, so the four clouds do not share their random
        // values.
        SplatCloud cloud = makeTestCloud(150, degree, 60 + uint64_t(degree));
        // Degrees 1 and 3 set the flag and 0 and 2 clear it, so a reader that returned a constant
        // would fail.
        cloud.antialiased = degree % 2 == 1;
        tes::ReadResult back = readSog(vexa::test::writeSogOrFail(cloud));
        ASSERT_TRUE(back.ok()) << errorOf(back);
        vexa::test::expectWithinQuantisation("sog", cloud, *back.cloud);
        EXPECT_EQ(back.cloud->sourceFormat, "sog");
        EXPECT_EQ(back.cloud->antialiased, cloud.antialiased) << degree;
    }
}

// Checks that an archive with deflated entries reads exactly like the stored one.
TEST(SogReader, ReadsDeflatedEntries)
{
    // Degree 2 makes the archive carry SH entries too, so the comparison of sh below is not
    // between two empty arrays.
    const std::vector<uint8_t> stored = vexa::test::writeSogOrFail(makeTestCloud(40, 2, 62));
    std::vector<vexa::test::RawZipEntry> deflated;
    for (const auto& [name, bytes] : vexa::test::sogEntries(stored))
        deflated.push_back(vexa::test::deflatedZipEntry(name, bytes));
    tes::ReadResult a = readSog(stored);
    ASSERT_TRUE(a.ok()) << errorOf(a);
    // and so do the ZIP64 forms some writers use for any archive
    for (const vexa::test::ZipForm form :
         {vexa::test::ZipForm::Classic, vexa::test::ZipForm::Zip64Sizes, vexa::test::ZipForm::Zip64})
    {
        tes::ReadResult b = readSog(vexa::test::buildZipArchive(deflated, {}, form));
        ASSERT_TRUE(b.ok()) << errorOf(b);
        // Equality is exact here, with no quantisation tolerance, because both archives hold the
        // same image bytes. Only the compression and the ZIP records around them differ.
        EXPECT_EQ(a.cloud->positions, b.cloud->positions);
        EXPECT_EQ(a.cloud->rotations, b.cloud->rotations);
        EXPECT_EQ(a.cloud->scales, b.cloud->scales);
        EXPECT_EQ(a.cloud->colors, b.cloud->colors);
        EXPECT_EQ(a.cloud->alphas, b.cloud->alphas);
        EXPECT_EQ(a.cloud->sh, b.cloud->sh);
    }
}

// Checks that a hostile meta.json costs no more than its bytes: one that nests a million levels deep
// (a megabyte of '[') is refused before a value is built, and one that declares more than meta.json
// may hold is refused from the directory, before it is inflated.
TEST(SogReader, HostileMetaJsonCostsItsBytes)
{
    // Only meta.json is replaced. The image entries stay as written, so nothing else in the
    // archive gives a reason to refuse it.
    SogEntries deep = vexa::test::sogEntries(vexa::test::writeSogOrFail(makeTestCloud(3, 0, 64)));
    vexa::test::setEntry(deep, "meta.json", textBytes(std::string(1000000, '[')));
    const std::vector<uint8_t> deepArchive = vexa::test::buildSogArchive(deep);

    std::string digits(3 << 20, '0'); // 3 MiB that deflate about 2 to 1, so within the inflation ratio
    uint32_t state = 1;
    // A fixed generator makes the same digits on every run, and its unsigned arithmetic wraps at
    // 32 bits by definition. Equal characters would deflate to almost nothing and could be refused
    // for their inflation ratio instead of their size. The first state is 1015568748, which gives
    // '8'.
    for (char& c : digits)
        c = static_cast<char>('0' + (state = state * 1664525u + 1013904223u) % 10);
    // The brackets overwrite the first and last digit instead of being added, so the text stays at
    // exactly 3 MiB, the size quoted in the expected message.
    digits.front() = '[';
    digits.back() = ']';
    std::vector<vexa::test::RawZipEntry> large;
    // Takes the entries of the first archive and swaps its meta.json for the digits. That entry
    // has to be deflated, since the case is about the size declared for the inflated data.
    for (const auto& [name, bytes] : deep)
        large.push_back(name == "meta.json" ? vexa::test::deflatedZipEntry(name, textBytes(digits))
                                            : vexa::test::storedZipEntry(name, bytes));
    const std::vector<uint8_t> largeArchive = vexa::test::buildZipArchive(large);

    const struct
    {
        const char* what;
        // Refers to one of the two archives above without copying it; they live until the end of
        // the test, longer than this table.
        const std::vector<uint8_t>& archive;
        // The limits separate a cheap refusal from a costly one. 3 MiB leaves about three bytes
        // for each of the million brackets, too few for a value per level, and 1 MiB is less than
        // the 3 MiB a full inflation would have to hold.
        size_t mostBytes; // allocated in all
        std::string expected;
    } cases[] = {
        {"a million levels", deepArchive, size_t(3) << 20,
         "SOG: Failed to parse meta.json: its arrays and objects nest more than 128 levels deep"},
        {"3 MiB declared", largeArchive, size_t(1) << 20,
         "SOG: meta.json declares 3 MiB, more than the 1 MiB it may hold"},
    };
    for (const auto& test : cases)
    {
        // Made after the archives are built and queried before errorOf creates its string, so the
        // total reflects the read and not the preparation of the test.
        vexa::test::AllocationProbe probe;
        const tes::ReadResult result = readSog(test.archive);
        EXPECT_LT(probe.totalBytes(), test.mostBytes) << test.what;
        EXPECT_EQ(errorOf(result), test.expected) << test.what;
    }
}

// The entries of a written 3-splat, degree-1 archive, to be changed by each case.
SogEntries baseEntries()
{
    return vexa::test::sogEntries(vexa::test::writeSogOrFail(makeTestCloud(3, 1, 63)));
}

// Parses the current meta.json, lets the caller change the object and stores the new text in its
// place. The images are left alone, so an edit can make the metadata disagree with them. The entry
// must still hold valid JSON when this is called.
void editMeta(SogEntries& entries, const std::function<void(json&)>& edit)
{
    json meta = vexa::test::sogMeta(entries);
    edit(meta);
    vexa::test::setEntry(entries, "meta.json", textBytes(meta.dump()));
}

// Repeats one RGBA texel over the whole image, 4 bytes each. The sides are widened before they are
// multiplied, so the product is not limited to 32 bits.
RgbaImage solidImage(int32_t width, int32_t height, std::array<uint8_t, 4> texel)
{
    RgbaImage image;
    image.width = width;
    image.height = height;
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
        image.pixels.insert(image.pixels.end(), texel.begin(), texel.end());
    return image;
}

// One way to spoil a good archive. The change receives the entries before they are zipped, and the
// expected text is the complete message, not a part of it.
struct MalformedCase
{
    const char* what;
    std::function<void(SogEntries&)> change;
    std::string expected;
};

// Checks that every malformed or inconsistent archive fails with its message, before decoding what it
// cannot index.
TEST(SogReader, MalformedInputTable)
{
    // The cases that use pop_back or back rely on meta.json being the last entry. Several numbers
    // sit right at a limit. 17 splats exceed 4 x 4 = 16 texels by one. 4294967299 is 2^32 + 3, so
    // a count cut to 32 bits would become the correct 3 and pass unnoticed. The palette image is
    // 192 x 16 texels, which at 3 coefficients per entry is 64 entries a row and 1024 in all:
    // entry 1025 needs another row, and 15 coefficients need a width of 960.
    const MalformedCase cases[] = {
        {"no meta.json", [](SogEntries& e) { e.pop_back(); }, "SOG: meta.json not found in archive"},
        {"empty meta.json", [](SogEntries& e) { vexa::test::setEntry(e, "meta.json", {}); },
         "SOG: meta.json not found in archive"},
        {"meta.json in other case", [](SogEntries& e) { e.back().first = "META.JSON"; },
         "SOG: meta.json not found in archive"},
        {"root is an array", [](SogEntries& e) { vexa::test::setEntry(e, "meta.json", textBytes("[1, 2]")); },
         "SOG: Failed to parse meta.json: it does not hold a JSON object"},
        {"syntax error", [](SogEntries& e) { vexa::test::setEntry(e, "meta.json", textBytes("{\"version\": 2,")); },
         "SOG: Failed to parse meta.json: it is not valid JSON"},
        {"comment", [](SogEntries& e) { vexa::test::setEntry(e, "meta.json", textBytes("{/* x */ \"version\": 2}")); },
         "SOG: Failed to parse meta.json: it is not valid JSON"},
        {"count as text", [](SogEntries& e) { editMeta(e, [](json& m) { m["count"] = "3"; }); },
         "SOG: Failed to parse meta.json: count (\"3\") is not a whole number"},
        {"count as a boolean", [](SogEntries& e) { editMeta(e, [](json& m) { m["count"] = true; }); },
         "SOG: Failed to parse meta.json: count (true) is not a whole number"},
        {"count as a fraction", [](SogEntries& e) { editMeta(e, [](json& m) { m["count"] = 300.7; }); },
         "SOG: Failed to parse meta.json: count (300.7) is not a whole number"},
        {"palette count as a fraction", [](SogEntries& e) { editMeta(e, [](json& m) { m["shN"]["count"] = 2.5; }); },
         "SOG: Failed to parse meta.json: shN.count (2.5) is not a whole number"},
        {"means not an object", [](SogEntries& e) { editMeta(e, [](json& m) { m["means"] = 5; }); },
         "SOG: Failed to parse meta.json: means is not an object"},
        {"files hold a number", [](SogEntries& e) { editMeta(e, [](json& m) { m["quats"]["files"] = {1}; }); },
         "SOG: Failed to parse meta.json: quats.files element 0 is not a name"},
        {"codebook holds text", [](SogEntries& e) { editMeta(e, [](json& m) { m["scales"]["codebook"][3] = "x"; }); },
         "SOG: Failed to parse meta.json: scales.codebook element 3 (\"x\") is not a float"},
        {"codebook beyond float", [](SogEntries& e) { editMeta(e, [](json& m) { m["sh0"]["codebook"][0] = 1e300; }); },
         "SOG: Failed to parse meta.json: sh0.codebook element 0 (1e+300) is not a float"},
        {"antialias as number", [](SogEntries& e) { editMeta(e, [](json& m) { m["antialias"] = 1; }); },
         "SOG: Failed to parse meta.json: antialias (1) is not true or false"},
        {"version 1", [](SogEntries& e) { editMeta(e, [](json& m) { m["version"] = 1; }); },
         "SOG: Version < 2 not supported"},
        {"no version", [](SogEntries& e) { editMeta(e, [](json& m) { m.erase("version"); }); },
         "SOG: Version < 2 not supported"},
        {"negative count", [](SogEntries& e) { editMeta(e, [](json& m) { m["count"] = -1; }); },
         "SOG: count (-1) is outside 0..2147483647"},
        {"count beyond 32 bits", [](SogEntries& e) { editMeta(e, [](json& m) { m["count"] = 4294967299ll; }); },
         "SOG: count (4294967299) is outside 0..2147483647"},
        {"count as huge float", [](SogEntries& e) { editMeta(e, [](json& m) { m["count"] = 1e300; }); },
         "SOG: Failed to parse meta.json: count (1e+300) is not a whole number"},
        {"count beyond the images", [](SogEntries& e) { editMeta(e, [](json& m) { m["count"] = 17; }); },
         "SOG: means_l.webp has 4 x 4 texels, fewer than the 17 splats"},
        {"two mins", [](SogEntries& e) { editMeta(e, [](json& m) { m["means"]["mins"] = {0, 0}; }); },
         "SOG: means mins and maxs have 2 and 3 values, expect 3 each"},
        {"scales codebook of 255",
         [](SogEntries& e) { editMeta(e, [](json& m) { m["scales"]["codebook"].erase(0); }); },
         "SOG: scales codebook has 255 entries, expect 256"},
        {"sh0 codebook of 300",
         [](SogEntries& e)
         {
             editMeta(e,
                      [](json& m)
                      {
                          // Appends to the 256 entries already there, 256 + 44 = 300, so a
                          // codebook that is too long is covered as well as those that are too
                          // short.
                          for (int i = 0; i < 44; ++i)
                              m["sh0"]["codebook"].push_back(0.5);
                      });
         },
         "SOG: sh0 codebook has 300 entries, expect 256"},
        {"shN codebook of 10",
         [](SogEntries& e) { editMeta(e, [](json& m) { m["shN"]["codebook"] = std::vector<float>(10, 0.0f); }); },
         "SOG: shN codebook has 10 entries, expect 256"},
        {"palette count 65537", [](SogEntries& e) { editMeta(e, [](json& m) { m["shN"]["count"] = 65537; }); },
         "SOG: shN count (65537) is outside 0..65536"},
        {"palette count -5", [](SogEntries& e) { editMeta(e, [](json& m) { m["shN"]["count"] = -5; }); },
         "SOG: shN count (-5) is outside 0..65536"},
        {"palette too narrow for 3 bands", [](SogEntries& e) { editMeta(e, [](json& m) { m["shN"]["bands"] = 3; }); },
         "SOG: shN_centroids.webp has 192 x 16 texels, too small for 1024 palette entries of 15 coefficients"},
        {"palette too short for its count",
         [](SogEntries& e) { editMeta(e, [](json& m) { m["shN"]["count"] = 1025; }); },
         "SOG: shN_centroids.webp has 192 x 16 texels, too small for 1025 palette entries of 3 coefficients"},
        {"palette image replaced by 4 x 4", [](SogEntries& e)
         { vexa::test::setEntry(e, "shN_centroids.webp", vexa::test::encodeImage(solidImage(4, 4, {1, 2, 3, 255}))); },
         "SOG: shN_centroids.webp has 4 x 4 texels, too small for 1024 palette entries of 3 coefficients"},
        {"quats image far larger than the count",
         [](SogEntries& e)
         {
             // The image has 1049600 texels, 1024 more than 1024 x 1024, for 3 splats. The texel
             // is the packed identity rotation, so the contents are acceptable and only the size
             // can be refused.
             vexa::test::setEntry(e, "quats.webp",
                                  vexa::test::encodeImage(solidImage(1024, 1025, {128, 128, 128, 252})));
         },
         "SOG: quats.webp has 1024 x 1025 texels, far more than the 3 splats need"},
        {"quats entry missing",
         [](SogEntries& e) { std::erase_if(e, [](const auto& entry) { return entry.first == "quats.webp"; }); },
         "SOG: quats.webp is missing from the archive or empty"},
        {"quats empty", [](SogEntries& e) { vexa::test::setEntry(e, "quats.webp", {}); },
         "SOG: quats.webp is missing from the archive or empty"},
        {"quats not WebP", [](SogEntries& e) { vexa::test::setEntry(e, "quats.webp", textBytes("RIFF....WEBPjunk")); },
         "SOG: quats.webp (16 bytes) is not a WebP image"},
        {"sh0 data corrupt",
         [](SogEntries& e)
         {
             // the header still says 4 x 4 texels; everything after it is garbage
             std::vector<uint8_t> bytes = vexa::test::entryBytes(e, "sh0.webp");
             // Keeping the header intact lets the size check pass and moves the failure to the
             // decoding step, which is why the message can still name 4 x 4 texels. In a lossless
             // WebP file the RIFF header (12 bytes), chunk header (8), signature (1) and
             // dimensions (4) add up to these 25 bytes.
             std::fill(bytes.begin() + 25, bytes.end(), uint8_t(0xA5));
             vexa::test::setEntry(e, "sh0.webp", bytes);
         },
         "SOG: sh0.webp (4 x 4 texels) does not decode: its WebP data is corrupt"},
        {"one means file", [](SogEntries& e) { editMeta(e, [](json& m) { m["means"]["files"] = {"means_l.webp"}; }); },
         "positions size mismatch, got 0, expect 9"},
        {"scales without codebook", [](SogEntries& e) { editMeta(e, [](json& m) { m["scales"].erase("codebook"); }); },
         "scales size mismatch, got 0, expect 9"},
        {"no sh0", [](SogEntries& e) { editMeta(e, [](json& m) { m.erase("sh0"); }); },
         "alphas size mismatch, got 0, expect 3"},
        {"meta only", [](SogEntries& e) { e = {{"meta.json", textBytes("{\"version\": 2, \"count\": 2}")}}; },
         "positions size mismatch, got 0, expect 6"},
        {"shN labels missing",
         [](SogEntries& e) { std::erase_if(e, [](const auto& entry) { return entry.first == "shN_labels.webp"; }); },
         "SOG: shN_labels.webp is missing from the archive or empty"},
        {"count 0", [](SogEntries& e) { editMeta(e, [](json& m) { m["count"] = 0; }); },
         "SOG: meta.json declares no splats (count 0)"},
        {"shN with one file",
         [](SogEntries& e) { editMeta(e, [](json& m) { m["shN"]["files"] = {"shN_labels.webp"}; }); },
         "SOG: shN declares SH bands but its palette cannot be read"},
        {"no entries at all", [](SogEntries& e) { e.clear(); }, "SOG: Failed to open ZIP"},
    };
    // The base archive is written once and each case changes its own copy, so no change leaks into
    // the next case.
    const SogEntries base = baseEntries();
    for (const MalformedCase& test : cases)
    {
        SogEntries entries = base;
        test.change(entries);
        const std::vector<uint8_t> archive = vexa::test::buildSogArchive(entries);
        // Both settings must give the same message, so these errors may not depend on validation
        // being switched on.
        for (bool validate : {false, true})
        {
            tes::ReadResult result = readSog(archive, validate);
            // A failed read must not hand out a partly filled cloud beside its error.
            EXPECT_FALSE(result.cloud.has_value()) << test.what;
            EXPECT_EQ(errorOf(result), test.expected) << test.what << (validate ? " (validating)" : "");
        }
    }
}

// Checks that an input that is not an archive at all fails to open.
TEST(SogReader, NotAnArchive)
{
    // A null pointer with length 0 is an allowed input: the reader has to report it like any other
    // data that is not a ZIP, without reading from it.
    EXPECT_EQ(errorOf(tes::makeSogReader()->read(nullptr, 0, {})), "SOG: Failed to open ZIP");
    EXPECT_EQ(errorOf(readSog(textBytes("ply\nformat binary_little_endian 1.0\n"))), "SOG: Failed to open ZIP");
}

// Checks that every prefix of a valid archive fails cleanly; each prefix is its own allocation.
TEST(SogReader, RejectsEveryTruncation)
{
    // There is one read for each byte of the archive, so two splats keep the loop short while
    // degree 1 still brings in the SH entries. The full length is left out because that archive is
    // valid.
    const std::vector<uint8_t> bytes = vexa::test::writeSogOrFail(makeTestCloud(2, 1, 64));
    for (size_t n = 0; n < bytes.size(); ++n)
    {
        // An exact copy puts the end of the allocation at the cut, where a memory checker can
        // notice a read past it. Passing the full buffer with a shorter length would hide such a
        // read, as the bytes behind the cut would still exist.
        const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
        // The message is not compared, as the point at which reading fails may change with the
        // length of the prefix.
        EXPECT_FALSE(readSog(prefix).ok()) << "prefix length " << n;
    }
}

// Checks the palette edge: a label at or beyond the palette count keeps zero SH; "bands" 0 is ignored.
TEST(SogReader, LabelsBeyondThePaletteAndBandsZero)
{
    SogEntries entries = baseEntries();
    // The palette image still holds 1024 entries, so a lower count passes the size check and
    // labels from 200 upwards fall outside the palette.
    editMeta(entries, [](json& m) { m["shN"]["count"] = 200; });
    RgbaImage labels = vexa::test::decodeEntry(entries, "shN_labels.webp");
    // A label is split over the first two channels, low byte first: 5 + 1 x 256 = 261, which is
    // beyond the count of 200.
    labels.pixels[0] = 5; // palette entry 261
    labels.pixels[1] = 1;
    // Bytes 4 and 5 belong to the second texel, giving 199 + 0 x 256 = 199. Together with the
    // label above, this tests both sides of the limit.
    labels.pixels[4] = 199; // the last entry within the count
    labels.pixels[5] = 0;
    vexa::test::setEntry(entries, "shN_labels.webp", vexa::test::encodeImage(labels));
    tes::ReadResult result = readSog(vexa::test::buildSogArchive(entries));
    ASSERT_TRUE(result.ok()) << errorOf(result);
    // 3 splats x 3 coefficients x 3 channels make 27 floats, so each splat owns a run of 9 in the
    // comparisons below.
    ASSERT_EQ(result.cloud->sh.size(), 27u);
    EXPECT_EQ(std::vector<float>(result.cloud->sh.begin(), result.cloud->sh.begin() + 9), std::vector<float>(9, 0.0f));

    // entry 199 is a repeat of the last row (splat 2 in Morton order), as is the label of splat 2
    EXPECT_EQ(std::vector<float>(result.cloud->sh.begin() + 9, result.cloud->sh.begin() + 18),
              std::vector<float>(result.cloud->sh.begin() + 18, result.cloud->sh.end()));

    // The files, codebook and count of shN stay in place, so it is the band count alone that has
    // to switch SH off. The edit is made on top of the earlier ones.
    editMeta(entries, [](json& m) { m["shN"]["bands"] = 0; });
    result = readSog(vexa::test::buildSogArchive(entries));
    ASSERT_TRUE(result.ok()) << errorOf(result);
    EXPECT_EQ(result.cloud->shDegree, 0);
    EXPECT_TRUE(result.cloud->sh.empty());
}

// Checks the opacity limits: alpha 0 and 255 read as logits of 0.000001 and 0.999999.
TEST(SogReader, OpacityLimits)
{
    SogEntries entries = baseEntries();
    RgbaImage sh0 = vexa::test::decodeEntry(entries, "sh0.webp");
    // Opacity is the fourth byte of a texel, so bytes 3 and 7 belong to the first two splats.
    sh0.pixels[3] = 0;
    sh0.pixels[7] = 255;
    vexa::test::setEntry(entries, "sh0.webp", vexa::test::encodeImage(sh0));
    tes::ReadResult result = readSog(vexa::test::buildSogArchive(entries));
    ASSERT_TRUE(result.ok()) << errorOf(result);
    // Without the limits, the logits of 0 and 1 would be infinite. The expected values are
    // computed in float because 1 - 0.999999f is about 1.013e-6 after rounding, not 1e-6: the
    // upper logit is near 13.802 while the lower one is near -13.816.
    EXPECT_FLOAT_EQ(result.cloud->alphas[0], std::log(0.000001f / (1.0f - 0.000001f)));
    EXPECT_FLOAT_EQ(result.cloud->alphas[1], std::log(0.999999f / (1.0f - 0.999999f)));
    // Compares with a plain number as well, so the sign and size of the logit do not rest on the
    // formula above alone.
    EXPECT_NEAR(result.cloud->alphas[0], -13.8f, 0.05f);
}

// Checks that meta.json's "antialias" sets the cloud's flag and that its absence leaves it false.
TEST(SogReader, ReadsAntialias)
{
    SogEntries entries = baseEntries();
    // Set explicitly, so the test does not depend on the flag of the base cloud.
    editMeta(entries, [](json& m) { m["antialias"] = true; });
    tes::ReadResult on = readSog(vexa::test::buildSogArchive(entries));
    ASSERT_TRUE(on.ok()) << errorOf(on);
    EXPECT_TRUE(on.cloud->antialiased);
    // The key is removed, not set to false, because the default for a missing key is what is being
    // tested.
    editMeta(entries, [](json& m) { m.erase("antialias"); });
    tes::ReadResult off = readSog(vexa::test::buildSogArchive(entries));
    ASSERT_TRUE(off.ok()) << errorOf(off);
    EXPECT_FALSE(off.cloud->antialiased);
}

// Checks parseSogMeta's type rules on small texts.
TEST(SogMeta, ParseTable)
{
    struct Case
    {
        const char* text;
        bool ok;
    };
    // An empty object parses, so missing fields are left for the reader to refuse, as with "no
    // version" in the malformed table. Whole numbers go by their JSON type: 3.0 is refused
    // although its value is whole. Lists of floats are more lenient, and a boolean in them is
    // accepted.
    const Case cases[] = {
        {"{}", true},
        {"{\"version\": 2, \"count\": 3}", true},
        {"{\"version\": 2.9}", false},
        {"{\"count\": true}", false},
        {"{\"count\": 300.7}", false},
        {"{\"shN\": {\"bands\": 3.0}}", false},
        {"{\"means\": {\"mins\": [1, 2.5, false]}}", true},
        {"{\"shN\": {\"bands\": \"3\"}}", false},
        {"{\"shN\": []}", false},
        {"{\"scales\": {\"files\": \"scales.webp\"}}", false},
        {"{\"means\": {\"maxs\": 3}}", false},
        {"{\"antialias\": null}", false},
        {"[]", false},
        {"", false},
        {"{\"count\": 3} trailing", false},
    };
    for (const Case& test : cases)
    {
        // Each text gets a new object, so values parsed from one cannot remain for the next.
        tes::SogMeta meta;
        EXPECT_EQ(tes::parseSogMeta(test.text, meta), test.ok) << test.text;
    }
    tes::SogMeta meta;
    // The count is 2^64 - 1, which fits an unsigned 64-bit integer but not a signed one. A plain
    // conversion would turn it into -1, and the error would then name a number that is not in the
    // file.
    ASSERT_TRUE(tes::parseSogMeta(
        "{\"version\": 2, \"count\": 18446744073709551615, \"means\": {\"mins\": [1, 2.5, false]}}", meta));
    EXPECT_EQ(meta.version, 2);
    EXPECT_EQ(meta.count, std::numeric_limits<int64_t>::max()); // saturated: the reader refuses it by range
    // The boolean false arrives as 0, and the integer 1 is converted to float like its neighbour
    // 2.5.
    EXPECT_EQ(meta.meansMins, (std::vector<float>{1.0f, 2.5f, 0.0f}));
}

} // namespace
