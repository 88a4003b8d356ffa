// Replays the fuzz entries in the normal test run: every seed the writers make must round-trip, every
// refused seed (deep nesting, say) must be refused, and every minimised finding kept under
// tests/fuzz/regressions/<key>/ must now end cleanly.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fuzz/fuzz_entries.h"

namespace vexa::fuzz
{
namespace
{

std::vector<uint8_t> fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string outcomeName(FuzzOutcome outcome)
{
    switch (outcome)
    {
    case FuzzOutcome::Refused:
        return "refused";
    case FuzzOutcome::RoundTripped:
        return "round-tripped";
    case FuzzOutcome::Fault:
        return "fault";
    }
    return "unknown";
}

} // namespace

// Test names and failure messages show an entry by its key.
void PrintTo(const FuzzEntry& entry, std::ostream* out)
{
    *out << entry.key;
}

namespace
{

class FuzzEntryReplay : public testing::TestWithParam<FuzzEntry>
{
protected:
    FuzzSession session;
};

// Checks that every seed of the entry is read, written back and read again without a fault.
TEST_P(FuzzEntryReplay, SeedsRoundTrip)
{
    const std::vector<std::vector<uint8_t>> seeds = GetParam().seeds();
    ASSERT_FALSE(seeds.empty());
    for (size_t i = 0; i < seeds.size(); ++i)
    {
        const FuzzVerdict verdict = GetParam().run(seeds[i], session);
        EXPECT_EQ(outcomeName(verdict.outcome), "round-tripped") << "seed " << i + 1 << ": " << verdict.detail;
    }
}

// The entries with refused seeds, and those with findings kept under tests/fuzz/regressions/<key>/:
// the tests below run for those alone.
std::vector<FuzzEntry> entriesWithRefusedSeeds()
{
    std::vector<FuzzEntry> entries;
    std::copy_if(fuzzEntries().begin(), fuzzEntries().end(), std::back_inserter(entries),
                 [](const FuzzEntry& entry) { return entry.refusedSeeds != nullptr; });
    return entries;
}

std::filesystem::path regressionFolder(const FuzzEntry& entry)
{
    return std::filesystem::path(VEXA_FUZZ_REGRESSION_DIR) / std::string(entry.key);
}

std::vector<FuzzEntry> entriesWithRegressions()
{
    std::vector<FuzzEntry> entries;
    std::copy_if(fuzzEntries().begin(), fuzzEntries().end(), std::back_inserter(entries),
                 [](const FuzzEntry& entry) { return std::filesystem::is_directory(regressionFolder(entry)); });
    return entries;
}

class FuzzRefusedReplay : public FuzzEntryReplay
{
};

class FuzzRegressionReplay : public FuzzEntryReplay
{
};

// Checks that every refused seed of the entry (deep nesting, say) is refused with a message; the time
// and memory such inputs cost are measured by bench/hostile_files.sh.
TEST_P(FuzzRefusedReplay, RefusesHostileSeeds)
{
    const std::vector<std::vector<uint8_t>> seeds = GetParam().refusedSeeds();
    ASSERT_FALSE(seeds.empty());
    for (size_t i = 0; i < seeds.size(); ++i)
    {
        const FuzzVerdict verdict = GetParam().run(seeds[i], session);
        EXPECT_EQ(outcomeName(verdict.outcome), "refused") << "seed " << i + 1 << ": " << verdict.detail;
        EXPECT_FALSE(verdict.detail.empty());
    }
}

// Checks that a seed cut just past its middle is refused with a message, not taken and not a fault (one
// byte past the middle: half of a headerless .splat file of an even count would be a valid file).
TEST_P(FuzzEntryReplay, RefusesHalfSeeds)
{
    for (const std::vector<uint8_t>& seed : GetParam().seeds())
    {
        if (seed.size() < 8)
            continue; // "[]\n", the empty bookmark list, is still valid cut to "[]"
        const std::vector<uint8_t> half(seed.begin(), seed.begin() + seed.size() / 2 + 1);
        const FuzzVerdict verdict = GetParam().run(half, session);
        EXPECT_EQ(outcomeName(verdict.outcome), "refused") << half.size() << " bytes: " << verdict.detail;
        EXPECT_FALSE(verdict.detail.empty());
    }
}

// Checks that every kept finding of the entry now ends in a clean refusal or a round trip.
TEST_P(FuzzRegressionReplay, RegressionsEndCleanly)
{
    const std::filesystem::path folder = regressionFolder(GetParam());
    std::vector<std::filesystem::path> files;
    for (const std::filesystem::directory_entry& file : std::filesystem::directory_iterator(folder))
        files.push_back(file.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << folder;
    for (const std::filesystem::path& file : files)
    {
        const FuzzVerdict verdict = GetParam().run(fileBytes(file), session);
        EXPECT_NE(verdict.outcome, FuzzOutcome::Fault) << file.filename() << ": " << verdict.detail;
    }
}

// The test name of an entry: its key, with "_" for ".".
std::string entryName(const testing::TestParamInfo<FuzzEntry>& info)
{
    std::string name(info.param.key);
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Entries, FuzzEntryReplay, testing::ValuesIn(fuzzEntries().begin(), fuzzEntries().end()),
                         entryName);
INSTANTIATE_TEST_SUITE_P(Entries, FuzzRefusedReplay, testing::ValuesIn(entriesWithRefusedSeeds()), entryName);
INSTANTIATE_TEST_SUITE_P(Entries, FuzzRegressionReplay, testing::ValuesIn(entriesWithRegressions()), entryName);

// Checks that every folder of kept findings belongs to an entry, so no finding is silently skipped.
TEST(FuzzRegressions, FoldersNameEntries)
{
    const std::filesystem::path root(VEXA_FUZZ_REGRESSION_DIR);
    ASSERT_TRUE(std::filesystem::is_directory(root)) << root;
    for (const std::filesystem::directory_entry& folder : std::filesystem::directory_iterator(root))
    {
        if (folder.is_directory())
        {
            EXPECT_NE(findFuzzEntry(folder.path().filename().string()), nullptr) << folder.path();
        }
    }
}

} // namespace
} // namespace vexa::fuzz
