// The libFuzzer target of every entry. VEXA_FUZZ_KEY names the entry (scripts/fuzz sets it); a fault
// prints what broke and aborts, so libFuzzer keeps the input as a crash.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fuzz/fuzz_entries.h"

namespace
{

// Chosen once in LLVMFuzzerInitialize and kept for the whole run; libFuzzer's C interface leaves no
// other place for them.
const vexa::fuzz::FuzzEntry* selectedEntry = nullptr;
vexa::fuzz::FuzzSession session;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* key = std::getenv("VEXA_FUZZ_KEY");
    selectedEntry = key != nullptr ? vexa::fuzz::findFuzzEntry(key) : nullptr;
    if (selectedEntry == nullptr)
    {
        std::string keys;
        for (const vexa::fuzz::FuzzEntry& entry : vexa::fuzz::fuzzEntries())
            keys += " " + std::string(entry.key);
        std::fprintf(stderr, "vexa-fuzz: set VEXA_FUZZ_KEY to one of:%s\n", keys.c_str());
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const vexa::fuzz::FuzzVerdict verdict = selectedEntry->run({data, size}, session);
    if (verdict.outcome == vexa::fuzz::FuzzOutcome::Fault)
    {
        std::fprintf(stderr, "vexa-fuzz %.*s: fault: %s\n", static_cast<int>(selectedEntry->key.size()),
                     selectedEntry->key.data(), verdict.detail.c_str());
        std::abort();
    }
    return 0;
}
