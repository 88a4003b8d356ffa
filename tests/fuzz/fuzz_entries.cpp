#include "tests/fuzz/fuzz_entries.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "tests/fuzz/entry_functions.h"

namespace vexa::fuzz
{
namespace
{

// A registry key as a template argument, so that each format's entry is a function of its own.
template <size_t N> struct KeyText
{
    char text[N];
    constexpr KeyText(const char (&key)[N]) { std::copy_n(key, N, text); }
};

template <KeyText Key> FuzzVerdict runFormatKey(std::span<const uint8_t> input, FuzzSession&)
{
    return runFormatEntry(Key.text, input);
}

template <KeyText Key> std::vector<Bytes> formatKeySeeds()
{
    return formatSeeds(Key.text);
}

// The entry of a registry key: the key's reader and writer, seeded by its writer.
template <KeyText Key> constexpr FuzzEntry formatEntry()
{
    return {Key.text, runFormatKey<Key>, formatKeySeeds<Key>};
}

// One line per reader: its key, how it runs and where its seeds come from.
constexpr FuzzEntry kEntries[] = {
    formatEntry<"ply">(),
    formatEntry<"compressed.ply">(),
    formatEntry<"splat">(),
    formatEntry<"ksplat">(),
    formatEntry<"spz">(),
    formatEntry<"sog">(),
    {"sog_meta", runSogMetaEntry, sogMetaSeeds, deepNestingTexts},
    {"config", runConfigEntry, configSeeds, deepNestingTexts},
    {"render_settings", runRenderSettingsEntry, renderSettingsSeeds, deepNestingTexts},
    {"bookmarks", runBookmarksEntry, bookmarksSeeds, deepNestingTexts},
    {"workspace", runWorkspaceEntry, workspaceSeeds, deepNestingTexts},
    {"version", runVersionEntry, versionSeeds, deepNestingTexts},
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
