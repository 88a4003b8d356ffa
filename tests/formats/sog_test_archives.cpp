/*
 * Turns a cloud into SOG bytes, the bytes into a list of name and content pairs, and such a list
 * back into an archive. The tests read or change that list in between, by looking up, decoding or
 * replacing entries. The helpers share no state: what one returns is handed to the next, and a
 * failed step gives an empty result.
 */
#include "tests/formats/sog_test_archives.h"

#include <gtest/gtest.h>

#include "formats/format_registry.h"
#include "formats/zip_archive.h"

namespace vexa::test
{

std::vector<uint8_t> writeSogOrFail(const tes::SplatCloud& cloud)
{
    tes::FormatRegistry registry;
    const tes::IVexaWriter* writer = registry.findWriter("sog");
    EXPECT_NE(writer, nullptr);
    // EXPECT_NE records the failure but does not leave the function, so this return keeps the null
    // writer from being used below.
    if (!writer)
        return {};
    tes::WriteResult result = writer->write(cloud, {});
    EXPECT_TRUE(result.ok()) << result.error.value_or("");
    return result.bytes.value_or(std::vector<uint8_t>());
}

SogEntries sogEntries(const std::vector<uint8_t>& archive)
{
    tes::ZipArchiveReader reader(archive.data(), archive.size());
    SogEntries entries;
    if (!reader.open())
        return entries;
    for (const tes::ZipArchiveReader::Entry& entry : reader.entryList())
        entries.emplace_back(entry.name, reader.extract(entry));
    return entries;
}

std::vector<uint8_t> entryBytes(const SogEntries& entries, const std::string& name)
{
    for (const auto& [entryName, bytes] : entries)
        if (entryName == name)
            return bytes;
    return {};
}

tes::RgbaImage decodeEntry(const SogEntries& entries, const std::string& name)
{
    tes::RgbaImage image;
    EXPECT_TRUE(tes::decodeWebpRgba(entryBytes(entries, name), image)) << name;
    return image;
}

nlohmann::json sogMeta(const SogEntries& entries)
{
    const std::vector<uint8_t> bytes = entryBytes(entries, "meta.json");
    // The last argument turns parse exceptions off: an absent or malformed meta.json gives a
    // discarded value instead of a throw.
    return nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
}

std::vector<uint8_t> buildSogArchive(const SogEntries& entries)
{
    tes::ZipArchiveWriter writer;
    for (const auto& [name, bytes] : entries)
        EXPECT_TRUE(writer.addStoredEntry(name, bytes)) << writer.failure();
    return writer.finish().value_or(std::vector<uint8_t>());
}

void setEntry(SogEntries& entries, const std::string& name, std::vector<uint8_t> bytes)
{
    for (auto& [entryName, entryData] : entries)
        if (entryName == name)
        {
            entryData = std::move(bytes);
            return;
        }
    // A new name goes to the end of the archive order, while a replaced entry keeps its place.
    entries.emplace_back(name, std::move(bytes));
}

std::vector<uint8_t> encodeImage(const tes::RgbaImage& image)
{
    std::vector<uint8_t> bytes = tes::encodeWebpLossless(image.pixels, image.width, image.height);
    EXPECT_FALSE(bytes.empty()) << image.width << " x " << image.height;
    return bytes;
}

} // namespace vexa::test
