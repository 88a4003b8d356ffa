/*
 * Builds a table from format key to reader or writer object. The constructor fills it through the
 * same two register calls that are open to callers, and lookups strip a key just as registration
 * does, so both accept "ply" and ".ply". The vectors own the objects while the maps hold plain
 * pointers to them, so an object whose key is mapped anew stays alive until the registry goes.
 */
#include "formats/format_registry.h"

#include "formats/ksplat_reader.h"
#include "formats/ksplat_writer.h"
#include "formats/ply_auto_reader.h"
#include "formats/ply_compressed_reader.h"
#include "formats/ply_compressed_writer.h"
#include "formats/ply_reader.h"
#include "formats/ply_writer.h"
#include "formats/sog_reader.h"
#include "formats/sog_writer.h"
#include "formats/splat_reader.h"
#include "formats/splat_writer.h"
#include "formats/spz_reader.h"
#include "formats/spz_writer.h"

namespace tes
{

namespace
{

std::string_view stripLeadingDot(std::string_view key)
{
    // One dot at most goes: ".ply" gives "ply", "..ply" gives ".ply". The empty test comes first
    // because front() on an empty view is undefined.
    if (!key.empty() && key.front() == '.')
        key.remove_prefix(1);
    return key;
}

} // namespace

FormatRegistry::FormatRegistry()
{
    registerReader({"spz"}, std::make_unique<SpzReader>());
    registerWriter({"spz"}, std::make_unique<SpzWriter>());
    registerReader({"ply"}, std::make_unique<PlyAutoReader>());
    registerWriter({"ply"}, std::make_unique<PlyWriter>());
    registerReader({"compressed.ply"}, std::make_unique<PlyCompressedReader>());
    registerWriter({"compressed.ply"}, std::make_unique<PlyCompressedWriter>());
    registerReader({"splat"}, std::make_unique<SplatReader>());
    registerWriter({"splat"}, std::make_unique<SplatWriter>());
    registerReader({"ksplat"}, std::make_unique<KsplatReader>());
    registerWriter({"ksplat"}, std::make_unique<KsplatWriter>());
    registerReader({"sog"}, makeSogReader());
    registerWriter({"sog"}, makeSogWriter());
}

FormatRegistry::~FormatRegistry() = default;

void FormatRegistry::registerReader(std::initializer_list<std::string_view> keys, std::unique_ptr<IVexaReader> reader)
{
    // Taken before the move, which leaves `reader` null. Later growth of the vector moves the
    // unique_ptr, not the object, so the mapped pointer stays good.
    const IVexaReader* raw = reader.get();
    ownedReaders.push_back(std::move(reader));
    for (std::string_view key : keys)
        readerMap[std::string(stripLeadingDot(key))] = raw;
}

void FormatRegistry::registerWriter(std::initializer_list<std::string_view> keys, std::unique_ptr<IVexaWriter> writer)
{
    const IVexaWriter* raw = writer.get();
    ownedWriters.push_back(std::move(writer));
    for (std::string_view key : keys)
        writerMap[std::string(stripLeadingDot(key))] = raw;
}

const IVexaReader* FormatRegistry::findReader(std::string_view key) const
{
    auto it = readerMap.find(std::string(stripLeadingDot(key)));
    return it == readerMap.end() ? nullptr : it->second;
}

const IVexaWriter* FormatRegistry::findWriter(std::string_view key) const
{
    // find(), unlike operator[], adds no entry for an unknown key, so lookups leave the maps
    // unchanged.
    auto it = writerMap.find(std::string(stripLeadingDot(key)));
    return it == writerMap.end() ? nullptr : it->second;
}

} // namespace tes
