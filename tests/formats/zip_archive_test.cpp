#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "formats/byte_io.h"
#include "formats/decode_budget.h"
#include "formats/zip_archive.h"
#include "tests/formats/allocation_probe.h"
#include "tests/formats/zip_test_archives.h"

namespace
{

using tes::ZipArchiveReader;
using tes::ZipArchiveWriter;
using vexa::test::buildZipArchive;
using vexa::test::deflatedZipEntry;
using vexa::test::RawZipEntry;
using vexa::test::storedZipEntry;

std::vector<uint8_t> finishOrDie(ZipArchiveWriter& writer)
{
    std::optional<std::vector<uint8_t>> bytes = writer.finish();
    EXPECT_TRUE(bytes.has_value()) << writer.failure();
    return bytes.value_or(std::vector<uint8_t>());
}

uint32_t u32At(const std::vector<uint8_t>& bytes, size_t offset)
{
    return tes::loadLittleEndian<uint32_t>(bytes.data() + offset);
}

uint16_t u16At(const std::vector<uint8_t>& bytes, size_t offset)
{
    return tes::loadLittleEndian<uint16_t>(bytes.data() + offset);
}

// A few kilobytes that deflate well but not trivially.
std::vector<uint8_t> patternBytes(size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>((i * 7) % 13 + (i / 100));
    return bytes;
}

// Checks that an archive without entries is exactly the 22-byte end record, which open() refuses.
TEST(ZipArchive, EmptyArchiveIsTheBareEndRecord)
{
    ZipArchiveWriter writer;
    const std::vector<uint8_t> bytes = finishOrDie(writer);
    std::vector<uint8_t> expected(22, 0);
    expected[0] = 'P';
    expected[1] = 'K';
    expected[2] = 5;
    expected[3] = 6;
    EXPECT_EQ(bytes, expected);
    ZipArchiveReader reader(bytes.data(), bytes.size());
    EXPECT_FALSE(reader.open());
    EXPECT_TRUE(reader.entryList().empty());
}

// Checks every field of the records written for one stored entry.
TEST(ZipArchive, WriterRecordLayout)
{
    const std::vector<uint8_t> data = {1, 2, 3};
    ZipArchiveWriter writer;
    ASSERT_TRUE(writer.addStoredEntry("ab", data));
    const std::vector<uint8_t> bytes = finishOrDie(writer);
    const uint32_t crc = static_cast<uint32_t>(crc32(0, data.data(), 3));

    ASSERT_EQ(bytes.size(), 30u + 2 + 3 + 46 + 2 + 22);
    // local header
    EXPECT_EQ(u32At(bytes, 0), 0x04034B50u);
    EXPECT_EQ(u16At(bytes, 4), 20);
    EXPECT_EQ(u16At(bytes, 6), 0);
    EXPECT_EQ(u16At(bytes, 8), 0);
    EXPECT_EQ(u32At(bytes, 10), 0u); // time and date
    EXPECT_EQ(u32At(bytes, 14), crc);
    EXPECT_EQ(u32At(bytes, 18), 3u);
    EXPECT_EQ(u32At(bytes, 22), 3u);
    EXPECT_EQ(u16At(bytes, 26), 2);
    EXPECT_EQ(u16At(bytes, 28), 0);
    EXPECT_EQ(std::string(bytes.begin() + 30, bytes.begin() + 32), "ab");
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 32, bytes.begin() + 35), data);
    // central directory header
    const size_t cd = 35;
    EXPECT_EQ(u32At(bytes, cd), 0x02014B50u);
    EXPECT_EQ(u16At(bytes, cd + 4), 20);
    EXPECT_EQ(u16At(bytes, cd + 6), 20);
    EXPECT_EQ(u16At(bytes, cd + 8), 0);
    EXPECT_EQ(u16At(bytes, cd + 10), 0);
    EXPECT_EQ(u32At(bytes, cd + 12), 0u);
    EXPECT_EQ(u32At(bytes, cd + 16), crc);
    EXPECT_EQ(u32At(bytes, cd + 20), 3u);
    EXPECT_EQ(u32At(bytes, cd + 24), 3u);
    EXPECT_EQ(u16At(bytes, cd + 28), 2);
    for (size_t field = 30; field < 42; field += 2)
        EXPECT_EQ(u16At(bytes, cd + field), 0) << "field at " << field;
    EXPECT_EQ(u32At(bytes, cd + 42), 0u);
    EXPECT_EQ(std::string(bytes.begin() + cd + 46, bytes.begin() + cd + 48), "ab");
    // end record
    const size_t end = cd + 48;
    EXPECT_EQ(u32At(bytes, end), 0x06054B50u);
    EXPECT_EQ(u32At(bytes, end + 4), 0u);
    EXPECT_EQ(u16At(bytes, end + 8), 1);
    EXPECT_EQ(u16At(bytes, end + 10), 1);
    EXPECT_EQ(u32At(bytes, end + 12), 48u);
    EXPECT_EQ(u32At(bytes, end + 16), 35u);
    EXPECT_EQ(u16At(bytes, end + 20), 0);
}

// Checks that stored entries read back in order by name, an empty one as an empty array.
TEST(ZipArchive, StoredEntriesReadBack)
{
    ZipArchiveWriter writer;
    ASSERT_TRUE(writer.addStoredEntry("three.bin", std::vector<uint8_t>{7, 8, 9}));
    ASSERT_TRUE(writer.addStoredEntry("empty.bin", {}));
    const std::vector<uint8_t> bytes = finishOrDie(writer);

    ZipArchiveReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(reader.open());
    ASSERT_EQ(reader.entryList().size(), 2u);
    EXPECT_EQ(reader.entryList()[0].name, "three.bin");
    EXPECT_EQ(reader.entryList()[1].name, "empty.bin");
    EXPECT_EQ(reader.entryList()[1].localHeaderOffset, 30u + 9 + 3);
    EXPECT_EQ(reader.readEntry("three.bin"), (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_TRUE(reader.readEntry("empty.bin").empty());
    EXPECT_TRUE(reader.readEntry("THREE.BIN").empty()); // byte for byte, case-sensitive
    EXPECT_TRUE(reader.readEntry("three.bi").empty());
}

// Checks that a deflated entry made with zlib inflates to its contents, next to a stored one.
TEST(ZipArchive, DeflatedEntryInflates)
{
    const std::vector<uint8_t> contents = patternBytes(5000);
    RawZipEntry deflated = deflatedZipEntry("packed.bin", contents);
    ASSERT_LT(deflated.compressedSize, contents.size());
    const std::vector<uint8_t> bytes =
        buildZipArchive({storedZipEntry("plain.txt", {'h', 'i'}), deflated}, "a trailing archive comment");

    ZipArchiveReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(reader.open()); // found behind the comment
    ASSERT_EQ(reader.entryList().size(), 2u);
    EXPECT_EQ(reader.entryList()[1].method, 8);
    EXPECT_EQ(reader.readEntry("packed.bin"), contents);
    EXPECT_EQ(reader.readEntry("plain.txt"), (std::vector<uint8_t>{'h', 'i'}));
}

// Checks that the end record is the one whose comment reaches the end of the archive: a comment that
// holds the record's signature (another archive's end record, say) does not hide the real one, and a
// record whose comment length runs past the end, or stops short of it, is no end record.
TEST(ZipArchive, EndRecordIsTheOneItsCommentEnds)
{
    const std::vector<RawZipEntry> entries = {storedZipEntry("a.txt", {'a'}), storedZipEntry("b.txt", {'b', 'b'})};
    std::string comment = "see PK";
    comment += std::string("\x05\x06", 2) + std::string(18, '\0') + " for details";
    const std::vector<uint8_t> withSignature = buildZipArchive(entries, comment);
    ZipArchiveReader reader(withSignature.data(), withSignature.size());
    ASSERT_TRUE(reader.open());
    ASSERT_EQ(reader.entryList().size(), 2u);
    EXPECT_EQ(reader.readEntry("b.txt"), (std::vector<uint8_t>{'b', 'b'}));

    for (const int change : {+1, -1})
    {
        std::vector<uint8_t> wrongLength = buildZipArchive(entries, "twelve bytes");
        const size_t field = wrongLength.size() - 12 - 2;
        tes::storeLittleEndian<uint16_t>(wrongLength.data() + field, static_cast<uint16_t>(12 + change));
        ZipArchiveReader wrong(wrongLength.data(), wrongLength.size());
        EXPECT_FALSE(wrong.open()) << "comment length 12 " << (change > 0 ? "+ 1" : "- 1");
    }
}

// Checks that archives in the ZIP64 forms read as their classic twins: central headers whose sizes
// and offsets are marked 0xFFFFFFFF and given in a ZIP64 extra field, and an end record that points
// at a ZIP64 end record. A marked field without its extra field keeps its 32-bit value.
TEST(ZipArchive, ReadsZip64Records)
{
    const std::vector<uint8_t> contents = patternBytes(5000);
    const std::vector<RawZipEntry> entries = {storedZipEntry("plain.txt", {'h', 'i'}),
                                              deflatedZipEntry("packed.bin", contents)};
    for (const vexa::test::ZipForm form : {vexa::test::ZipForm::Zip64Sizes, vexa::test::ZipForm::Zip64})
    {
        const std::vector<uint8_t> bytes = buildZipArchive(entries, "comment", form);
        ZipArchiveReader reader(bytes.data(), bytes.size());
        ASSERT_TRUE(reader.open()) << static_cast<int>(form);
        ASSERT_EQ(reader.entryList().size(), 2u);
        EXPECT_EQ(reader.entryList()[1].uncompressedSize, contents.size());
        EXPECT_EQ(reader.entryList()[1].localHeaderOffset, 30u + 9 + 20 + 2);
        std::string error;
        EXPECT_EQ(reader.readEntry("packed.bin", &error), contents) << error;
        EXPECT_EQ(reader.readEntry("plain.txt"), (std::vector<uint8_t>{'h', 'i'}));
    }

    // the second central header loses its extra field (its length field zeroed)
    std::vector<uint8_t> missing = buildZipArchive(entries, "", vexa::test::ZipForm::Zip64Sizes);
    const size_t directory = tes::loadLittleEndian<uint32_t>(missing.data() + missing.size() - 6);
    const size_t second = directory + 46 + 9 + 28;
    tes::storeLittleEndian<uint16_t>(missing.data() + second + 30, 0);
    ZipArchiveReader cut(missing.data(), missing.size());
    ASSERT_TRUE(cut.open());
    ASSERT_EQ(cut.entryList().size(), 2u);
    EXPECT_EQ(cut.entryList()[1].uncompressedSize, 0xFFFFFFFFu);
    std::string error;
    EXPECT_TRUE(cut.readEntry("packed.bin", &error).empty());
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(cut.readEntry("plain.txt"), (std::vector<uint8_t>{'h', 'i'}));
}

// Checks that the first of two entries with one name wins.
TEST(ZipArchive, DuplicateNamesReadTheFirst)
{
    const std::vector<uint8_t> bytes =
        buildZipArchive({storedZipEntry("meta.json", {1}), storedZipEntry("meta.json", {2, 2})});
    ZipArchiveReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(reader.open());
    EXPECT_EQ(reader.readEntry("meta.json"), (std::vector<uint8_t>{1}));
}

struct ExtractCase
{
    const char* what;
    RawZipEntry entry;
};

// Checks that every entry whose contents cannot be produced faithfully extracts as empty.
TEST(ZipArchive, BadEntriesExtractEmpty)
{
    const std::vector<uint8_t> contents = patternBytes(3000);
    RawZipEntry corrupt = deflatedZipEntry("x", contents);
    for (size_t i = 0; i < corrupt.data.size(); i += 3)
        corrupt.data[i] ^= 0x5A;
    RawZipEntry longer = deflatedZipEntry("x", contents);
    longer.uncompressedSize += 1; // the stream ends early
    RawZipEntry shorter = deflatedZipEntry("x", contents);
    shorter.uncompressedSize -= 1; // the stream does not fit
    RawZipEntry oversize = deflatedZipEntry("x", contents);
    oversize.uncompressedSize = 0xFFFFFFFF; // beyond what deflate can expand to
    RawZipEntry method12 = storedZipEntry("x", contents);
    method12.method = 12;
    RawZipEntry storedMismatch = storedZipEntry("x", contents);
    storedMismatch.uncompressedSize = 10;
    RawZipEntry storedBeyond = storedZipEntry("x", contents);
    storedBeyond.compressedSize = storedBeyond.uncompressedSize = 0xFFFFFFF0; // 64-bit end past the archive
    RawZipEntry truncatedStream = deflatedZipEntry("x", contents);
    truncatedStream.data.resize(truncatedStream.data.size() / 2);
    truncatedStream.compressedSize = static_cast<uint32_t>(truncatedStream.data.size());

    const ExtractCase cases[] = {
        {"corrupt deflate data", corrupt},
        {"stream shorter than claimed", longer},
        {"stream longer than claimed", shorter},
        {"claim beyond the deflate ratio", oversize},
        {"method 12", method12},
        {"stored sizes disagree", storedMismatch},
        {"stored data beyond the archive", storedBeyond},
        {"cut deflate stream", truncatedStream},
    };
    for (const ExtractCase& test : cases)
    {
        const std::vector<uint8_t> bytes = buildZipArchive({test.entry});
        ZipArchiveReader reader(bytes.data(), bytes.size());
        ASSERT_TRUE(reader.open()) << test.what;
        EXPECT_TRUE(reader.readEntry("x").empty()) << test.what;
    }
}

// Checks the inflation bound: an entry within it inflates exactly; zeros (about 1000 to 1) and a claim
// one byte past the bound are refused, the claim before anything is inflated.
TEST(ZipArchive, DeflateRatioCap)
{
    std::vector<uint8_t> runs(200000);
    for (size_t i = 0; i < runs.size(); ++i)
        runs[i] = static_cast<uint8_t>((i / 64) * 2654435761u >> 24); // 64-byte runs of varied bytes
    RawZipEntry entry = deflatedZipEntry("r", runs);
    ASSERT_GT(entry.compressedSize * tes::kMaxInflationRatio, runs.size()) << "runs should deflate within the cap";
    const std::vector<uint8_t> zeros(200000, 0);
    const std::vector<uint8_t> bytes = buildZipArchive({entry, deflatedZipEntry("z", zeros)});
    ZipArchiveReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(reader.open());
    EXPECT_EQ(reader.readEntry("r"), runs);
    std::string error;
    EXPECT_TRUE(reader.readEntry("z", &error).empty());
    EXPECT_NE(error.find("ZIP entry z: deflated data inflates to 195 KiB from "), std::string::npos) << error;

    ZipArchiveReader::Entry claim = reader.entryList()[0];
    claim.uncompressedSize = static_cast<uint32_t>(claim.compressedSize * tes::kMaxInflationRatio + 1);
    vexa::test::AllocationProbe probe;
    EXPECT_TRUE(reader.extract(claim, &error).empty());
    EXPECT_NE(error.find("beyond the ratio of 256 to 1"), std::string::npos) << error;
    EXPECT_LT(probe.largestBytes(), size_t(4096)) << "refused before inflating";
}

// Checks local headers outside the archive or with a bad signature, with offsets that wrap 32 bits.
TEST(ZipArchive, BadLocalHeadersExtractEmpty)
{
    std::vector<uint8_t> bytes = buildZipArchive({storedZipEntry("x", {1, 2, 3, 4})});
    ZipArchiveReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(reader.open());
    const ZipArchiveReader::Entry good = reader.entryList()[0];
    ASSERT_EQ(reader.extract(good), (std::vector<uint8_t>{1, 2, 3, 4}));

    for (uint32_t offset : {0xFFFFFFF0u, 0xFFFFFFFFu, static_cast<uint32_t>(bytes.size() - 29), 1u})
    {
        ZipArchiveReader::Entry moved = good;
        moved.localHeaderOffset = offset;
        EXPECT_TRUE(reader.extract(moved).empty()) << "offset " << offset;
    }

    // local name and extra lengths pushing the data start past the end
    std::vector<uint8_t> longExtra = bytes;
    tes::storeLittleEndian<uint16_t>(longExtra.data() + 28, 0xFFFF);
    ZipArchiveReader extraReader(longExtra.data(), longExtra.size());
    ASSERT_TRUE(extraReader.open());
    EXPECT_TRUE(extraReader.readEntry("x").empty());
}

struct OpenCase
{
    const char* what;
    std::vector<uint8_t> bytes;
    bool opens;
    size_t entryCount;
};

// Checks open() on short, signature-less and damaged directories.
TEST(ZipArchive, OpenTable)
{
    std::vector<RawZipEntry> five;
    for (int i = 0; i < 5; ++i)
        five.push_back(storedZipEntry("e" + std::to_string(i), {static_cast<uint8_t>(i)}));
    const std::vector<uint8_t> good = buildZipArchive(five);
    const size_t directory = tes::loadLittleEndian<uint32_t>(good.data() + good.size() - 6);
    const size_t headerBytes = 46 + 2;

    std::vector<uint8_t> thirdBad = good;
    thirdBad[directory + 2 * headerBytes] = 'X';
    std::vector<uint8_t> zeroCount = good;
    tes::storeLittleEndian<uint16_t>(zeroCount.data() + zeroCount.size() - 12, 0);
    std::vector<uint8_t> directoryPastEnd = good;
    tes::storeLittleEndian<uint32_t>(directoryPastEnd.data() + directoryPastEnd.size() - 6, 0xFFFFFFF0u);
    std::vector<uint8_t> hugeName = good;
    tes::storeLittleEndian<uint16_t>(hugeName.data() + directory + headerBytes + 28, 0xFFFF);
    std::vector<uint8_t> noSignature = good;
    noSignature[noSignature.size() - 22] = 'Q';
    // found at offset 0 behind 18 bytes of comment, but it lists nothing
    std::vector<uint8_t> endAtZero(40, 0xEE);
    std::fill(endAtZero.begin(), endAtZero.begin() + 22, uint8_t(0));
    tes::storeLittleEndian<uint32_t>(endAtZero.data(), 0x06054B50u);
    tes::storeLittleEndian<uint16_t>(endAtZero.data() + 20, 18);

    const OpenCase cases[] = {
        {"five entries", good, true, 5},
        {"third header has a bad signature", thirdBad, true, 2},
        {"record count 0", zeroCount, false, 0},
        {"directory offset past the end", directoryPastEnd, false, 0},
        {"second name runs past the end", hugeName, true, 1},
        {"no end record signature", noSignature, false, 0},
        {"end record at offset 0", endAtZero, false, 0},
        {"21 bytes", std::vector<uint8_t>(good.end() - 21, good.end()), false, 0},
        {"empty", {}, false, 0},
    };
    for (const OpenCase& test : cases)
    {
        ZipArchiveReader reader(test.bytes.data(), test.bytes.size());
        EXPECT_EQ(reader.open(), test.opens) << test.what;
        EXPECT_EQ(reader.entryList().size(), test.entryCount) << test.what;
    }
    ZipArchiveReader nullReader(nullptr, 100);
    EXPECT_FALSE(nullReader.open());
}

// Checks that every prefix of an archive fails to open; each prefix is its own allocation.
TEST(ZipArchive, RejectsEveryTruncation)
{
    ZipArchiveWriter writer;
    ASSERT_TRUE(writer.addStoredEntry("a", std::vector<uint8_t>{1, 2, 3}));
    ASSERT_TRUE(writer.addStoredEntry("bb", std::vector<uint8_t>{4, 5}));
    const std::vector<uint8_t> bytes = finishOrDie(writer);
    for (size_t n = 0; n < bytes.size(); ++n)
    {
        const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
        ZipArchiveReader reader(prefix.data(), prefix.size());
        EXPECT_FALSE(reader.open()) << "prefix length " << n;
    }
}

struct LimitCase
{
    uint64_t archiveBytes;
    uint64_t entryCount;
    uint64_t nameBytes;
    uint64_t dataBytes;
    const char* expected; // "" when the entry fits
};

// Checks the 16-bit and 32-bit limits of a stored entry, at and one past each limit.
TEST(ZipArchive, StoredEntryLimits)
{
    const LimitCase cases[] = {
        {0, 0, 9, 100, ""},
        {0, 65534, 1, 0, ""},
        {0, 65535, 1, 0, "ZIP entry count (65536) would exceed 65535"},
        {0, 0, 65535, 0, ""},
        {0, 0, 65536, 0, "ZIP entry name (65536 bytes) exceeds 65535 bytes"},
        {0, 0, 1, 0xFFFFFFFFull - 31, ""},
        {0, 0, 1, 0xFFFFFFFFull - 30, "ZIP archive size (4294967296 bytes) would exceed 4294967295 bytes"},
        {0, 0, 1, 0x100000000ull, "ZIP entry data (4294967296 bytes) exceeds 4294967295 bytes"},
        {0xFFFFFFFFull - 40, 3, 5, 5, ""},
        {0xFFFFFFFFull - 39, 3, 5, 5, "ZIP archive size (4294967296 bytes) would exceed 4294967295 bytes"},
    };
    for (const LimitCase& test : cases)
        EXPECT_EQ(tes::zipStoredEntryLimitError(test.archiveBytes, test.entryCount, test.nameBytes, test.dataBytes),
                  test.expected)
            << test.archiveBytes << " " << test.entryCount << " " << test.nameBytes << " " << test.dataBytes;

    EXPECT_EQ(tes::zipCentralDirectoryLimitError(0xFFFFFFFFull, 0xFFFFFFFFull), "");
    EXPECT_EQ(tes::zipCentralDirectoryLimitError(0x100000000ull, 10),
              "ZIP central directory offset (4294967296) exceeds 4294967295");
    EXPECT_EQ(tes::zipCentralDirectoryLimitError(10, 0x100000000ull),
              "ZIP central directory size (4294967296 bytes) exceeds 4294967295 bytes");
}

// Checks that the writer takes 65,535 entries, refuses the next without changing the archive, and that
// the full archive reads back whole.
TEST(ZipArchive, WriterRefusesEntry65536)
{
    ZipArchiveWriter writer;
    for (int i = 0; i < 65535; ++i)
        ASSERT_TRUE(writer.addStoredEntry(std::to_string(i), {})) << i;
    EXPECT_FALSE(writer.addStoredEntry("one too many", std::vector<uint8_t>{1}));
    EXPECT_EQ(writer.failure(), "ZIP entry count (65536) would exceed 65535");
    const std::vector<uint8_t> bytes = finishOrDie(writer);

    ZipArchiveReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(reader.open());
    ASSERT_EQ(reader.entryList().size(), 65535u);
    EXPECT_EQ(reader.entryList().back().name, "65534");
    EXPECT_TRUE(reader.readEntry("one too many").empty());
}

// Checks that a refused name leaves the writer as it was.
TEST(ZipArchive, WriterRefusesLongName)
{
    ZipArchiveWriter writer;
    ASSERT_TRUE(writer.addStoredEntry("kept", std::vector<uint8_t>{5}));
    EXPECT_FALSE(writer.addStoredEntry(std::string(70000, 'n'), std::vector<uint8_t>{6}));
    EXPECT_EQ(writer.failure(), "ZIP entry name (70000 bytes) exceeds 65535 bytes");
    const std::vector<uint8_t> bytes = finishOrDie(writer);
    EXPECT_EQ(bytes.size(), 30u + 4 + 1 + 46 + 4 + 22);
}

} // namespace
