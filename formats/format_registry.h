#pragma once

// Maps format keys (lower-case file extension without the dot; "compressed.ply" for the double
// extension) to one reader and one writer. Built on the caller's stack for one load or export.

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/format_io.h"

namespace tes
{

class FormatRegistry
{
public:
    // Registers spz, ply (plain or compressed by header), compressed.ply, splat, ksplat and sog.
    FormatRegistry();
    ~FormatRegistry();

    FormatRegistry(const FormatRegistry&) = delete;
    FormatRegistry& operator=(const FormatRegistry&) = delete;

    // Takes ownership and maps every key (one leading '.' removed) to it; a mapped key is re-mapped.
    void registerReader(std::initializer_list<std::string_view> keys, std::unique_ptr<IVexaReader> reader);
    void registerWriter(std::initializer_list<std::string_view> keys, std::unique_ptr<IVexaWriter> writer);

    // Exact, case-sensitive lookup after removing one leading '.'; null when the key is not mapped.
    // The pointer is valid while the registry lives.
    const IVexaReader* findReader(std::string_view key) const;
    const IVexaWriter* findWriter(std::string_view key) const;

private:
    // Declaration order fixes destruction: maps first, then writers, then readers.
    std::vector<std::unique_ptr<IVexaReader>> ownedReaders;
    std::vector<std::unique_ptr<IVexaWriter>> ownedWriters;
    std::unordered_map<std::string, const IVexaReader*> readerMap;
    std::unordered_map<std::string, const IVexaWriter*> writerMap;
};

} // namespace tes
