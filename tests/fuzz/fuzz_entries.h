#pragma once

// The fuzz entries: one function per reader key that reads untrusted bytes the way the program does,
// checks what came out, writes it back through the project's writer and reads that again. The libFuzzer
// target and the regression replay test share them, so a finding replays exactly as it was found.
// Adding a reader is one line in the table of fuzz_entries.cpp.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::fuzz
{

enum class FuzzOutcome
{
    Refused,      // the reader (or the writer, for the written-back data) refused with a message
    RoundTripped, // read, checked, written back and read again with the same result
    Fault,        // a broken promise: the reader or writer did something its contract forbids
};

struct FuzzVerdict
{
    FuzzOutcome outcome = FuzzOutcome::Fault;
    std::string detail; // the refusal's message or what broke; empty for a round trip
};

// What an entry builds once and reuses for every input of a process: the fuzz target keeps one for its
// whole run, a test one per test.
struct FuzzSession
{
    std::optional<std::vector<uint8_t>> sogImages; // a written SOG archive whose meta.json sog_meta replaces
};

using FuzzRun = FuzzVerdict (*)(std::span<const uint8_t> input, FuzzSession& session);
// Small valid inputs made by the project's own writers: the seed corpus, and inputs that must round-trip.
using FuzzSeeds = std::vector<std::vector<uint8_t>> (*)();

struct FuzzEntry
{
    std::string_view key; // the corpus and regression folder name
    FuzzRun run;
    FuzzSeeds seeds;
    // Hostile inputs the entry must refuse with a message (deep JSON nesting, say): seeds of the corpus
    // too; null for none.
    FuzzSeeds refusedSeeds = nullptr;
};

// Every entry, in a fixed order.
std::span<const FuzzEntry> fuzzEntries();

// The entry of `key`, null when there is none.
const FuzzEntry* findFuzzEntry(std::string_view key);

// Verdict helpers for the entries.
FuzzVerdict refused(std::string message);
FuzzVerdict roundTripped();
FuzzVerdict fault(std::string what);

} // namespace vexa::fuzz
