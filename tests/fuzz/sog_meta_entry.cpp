// SOG meta.json's fuzz entry: the text is parsed on its own, then put into an archive beside the images
// of a small cloud the SOG writer made, and that archive goes through the "sog" entry. The fuzzer thus
// works on the codebooks, counts and file names without having to find a ZIP layout first.

#include <exception>
#include <string>

#include <fmt/format.h>

#include "formats/sog_meta.h"
#include "formats/sog_writer.h"
#include "formats/zip_archive.h"
#include "tests/fuzz/entry_functions.h"
#include "tests/support/test_clouds.h"

namespace vexa::fuzz
{
namespace
{

constexpr std::string_view kMetaName = "meta.json";

// The SOG writer's archive of a small cloud at `shDegree`, empty when the write fails.
Bytes writtenSog(int numPoints, int shDegree, uint64_t seed)
{
    tes::WriteResult written =
        tes::makeSogWriter()->write(vexa::test::makeTestCloud(numPoints, shDegree, seed), tes::WriteOptions{});
    return written.ok() ? std::move(*written.bytes) : Bytes{};
}

// `archive` with the contents of meta.json replaced by `meta` (other entries kept in order).
std::optional<Bytes> withMeta(const Bytes& archive, std::span<const uint8_t> meta)
{
    tes::ZipArchiveReader reader(archive.data(), archive.size());
    if (!reader.open())
        return std::nullopt;
    tes::ZipArchiveWriter writer;
    for (const tes::ZipArchiveReader::Entry& entry : reader.entryList())
    {
        const Bytes contents = reader.extract(entry);
        const std::span<const uint8_t> data = entry.name == kMetaName ? meta : std::span<const uint8_t>(contents);
        if (!writer.addStoredEntry(entry.name, data))
            return std::nullopt;
    }
    return writer.finish();
}

FuzzVerdict runSogMeta(std::span<const uint8_t> input, FuzzSession& session)
{
    tes::SogMeta meta;
    std::string problem;
    if (!tes::parseSogMeta(std::string_view(reinterpret_cast<const char*>(input.data()), input.size()), meta, &problem))
        return refused("meta.json does not parse: " + problem);
    // images of every attribute, the SH palette included, for the meta.json to describe; written once
    if (!session.sogImages)
        session.sogImages = writtenSog(4, 3, 7);
    const std::optional<Bytes> archive = withMeta(*session.sogImages, input);
    if (!archive)
        return fault("the SOG archive of the written images cannot be rebuilt");
    return runFormatEntry("sog", *archive);
}

std::vector<uint8_t> metaOf(const Bytes& archive)
{
    tes::ZipArchiveReader reader(archive.data(), archive.size());
    return reader.open() ? reader.readEntry(kMetaName) : Bytes{};
}

} // namespace

FuzzVerdict runSogMetaEntry(std::span<const uint8_t> input, FuzzSession& session)
{
    try
    {
        return runSogMeta(input, session);
    }
    catch (const std::exception& e)
    {
        return fault(fmt::format("an exception leaves the SOG reader or writer: {}", e.what()));
    }
}

std::vector<Bytes> sogMetaSeeds()
{
    // the meta.json the writer makes for the entry's images, and for lower SH degrees
    std::vector<Bytes> seeds;
    for (int shDegree : {3, 0, 1})
        if (Bytes meta = metaOf(writtenSog(4, shDegree, 7)); !meta.empty())
            seeds.push_back(std::move(meta));
    return seeds;
}

} // namespace vexa::fuzz
