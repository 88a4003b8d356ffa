#include "tests/fuzz/fuzz_entries.h"

#include <utility>

#include "tests/fuzz/entry_functions.h"

namespace vexa::fuzz
{
namespace
{

// One line per reader: its key, how it runs and where its seeds come from.
constexpr FuzzEntry kEntries[] = {
    {"ply", [](std::span<const uint8_t> in, FuzzSession&) { return runFormatEntry("ply", in); }, [] { return formatSeeds("ply"); }},
    {"compressed.ply", [](std::span<const uint8_t> in, FuzzSession&) { return runFormatEntry("compressed.ply", in); },
     [] { return formatSeeds("compressed.ply"); }},
    {"splat", [](std::span<const uint8_t> in, FuzzSession&) { return runFormatEntry("splat", in); },
     [] { return formatSeeds("splat"); }},
    {"ksplat", [](std::span<const uint8_t> in, FuzzSession&) { return runFormatEntry("ksplat", in); },
     [] { return formatSeeds("ksplat"); }},
    {"spz", [](std::span<const uint8_t> in, FuzzSession&) { return runFormatEntry("spz", in); }, [] { return formatSeeds("spz"); }},
    {"sog", [](std::span<const uint8_t> in, FuzzSession&) { return runFormatEntry("sog", in); }, [] { return formatSeeds("sog"); }},
    {"sog_meta", runSogMetaEntry, sogMetaSeeds},
    {"config", runConfigEntry, configSeeds},
    {"render_settings", runRenderSettingsEntry, renderSettingsSeeds},
    {"bookmarks", runBookmarksEntry, bookmarksSeeds},
    {"version", runVersionEntry, versionSeeds},
};

} // namespace

std::span<const FuzzEntry> fuzzEntries()
{
    return kEntries;
}

const FuzzEntry* findFuzzEntry(std::string_view key)
{
    for (const FuzzEntry& entry : kEntries)
        if (entry.key == key)
            return &entry;
    return nullptr;
}

FuzzVerdict refused(std::string message)
{
    // a refusal without a message is not a clean error: the user would see nothing
    if (message.empty())
        return fault("refused without a message");
    return {FuzzOutcome::Refused, std::move(message)};
}

FuzzVerdict roundTripped()
{
    return {FuzzOutcome::RoundTripped, {}};
}

FuzzVerdict fault(std::string what)
{
    return {FuzzOutcome::Fault, std::move(what)};
}

Bytes textBytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

} // namespace vexa::fuzz
