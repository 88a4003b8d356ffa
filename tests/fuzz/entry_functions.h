#pragma once

// The per-key run and seed functions behind the entry table (fuzz_entries.cpp).

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tests/fuzz/fuzz_entries.h"

namespace vexa::fuzz
{

using Bytes = std::vector<uint8_t>;

// Any registry key: read as the program loads a file, write back with the key's writer, read again.
FuzzVerdict runFormatEntry(std::string_view key, std::span<const uint8_t> input);
std::vector<Bytes> formatSeeds(std::string_view key);

// meta.json alone, put into a SOG archive beside the images of a small written cloud.
FuzzVerdict runSogMetaEntry(std::span<const uint8_t> input, FuzzSession& session);
std::vector<Bytes> sogMetaSeeds();

// config.json, read from a memory file as the program reads it.
FuzzVerdict runConfigEntry(std::span<const uint8_t> input, FuzzSession& session);
std::vector<Bytes> configSeeds();

// The render settings object of config.json and workspace files.
FuzzVerdict runRenderSettingsEntry(std::span<const uint8_t> input, FuzzSession& session);
std::vector<Bytes> renderSettingsSeeds();

// A camera bookmark file: a JSON array of bookmarks.
FuzzVerdict runBookmarksEntry(std::span<const uint8_t> input, FuzzSession& session);
std::vector<Bytes> bookmarksSeeds();

// A workspace file, read over the default state.
FuzzVerdict runWorkspaceEntry(std::span<const uint8_t> input, FuzzSession& session);
std::vector<Bytes> workspaceSeeds();

// The latest-version document of the version check.
FuzzVerdict runVersionEntry(std::span<const uint8_t> input, FuzzSession& session);
std::vector<Bytes> versionSeeds();

// The bytes of a text.
Bytes textBytes(std::string_view text);

// JSON texts that nest deeper than any reader takes, the refused seeds of every JSON entry.
std::vector<Bytes> deepNestingTexts();

// An object whose "render" member nests as deep as the readers take: a seed that must round-trip.
Bytes deepestNestingText();

} // namespace vexa::fuzz
