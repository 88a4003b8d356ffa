// vexa-fuzz-seeds OUT_DIR: writes every entry's seeds, the refused ones after them, to
// OUT_DIR/<key>/seed-<n> (the fuzz corpus).
// vexa-fuzz-seeds --keys: prints the entry keys, one a line.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_entries.h"

// Returns 2 for wrong usage and 1 at the first folder, seed list or file that fails; files written
// before that stay.
int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--keys")
    {
        // The key is a string_view, which need not end in a null character, so its length goes in
        // as the precision.
        for (const vexa::fuzz::FuzzEntry& entry : vexa::fuzz::fuzzEntries())
            std::printf("%.*s\n", static_cast<int>(entry.key.size()), entry.key.data());
        return 0;
    }
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: vexa-fuzz-seeds OUT_DIR | --keys\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    for (const vexa::fuzz::FuzzEntry& entry : vexa::fuzz::fuzzEntries())
    {
        const std::filesystem::path folder = root / std::string(entry.key);
        // With an error code the call reports failure without throwing, and a folder that already
        // exists is no error.
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec)
        {
            std::fprintf(stderr, "vexa-fuzz-seeds: cannot create %s: %s\n", folder.c_str(), ec.message().c_str());
            return 1;
        }
        auto seeds = entry.seeds();
        // Numbering runs on into the refused seeds: config has three seeds and four refused ones,
        // so seed-4 is its first refused one.
        if (entry.refusedSeeds)
            for (std::vector<uint8_t>& refused : entry.refusedSeeds())
                seeds.push_back(std::move(refused));
        if (seeds.empty())
        {
            std::fprintf(stderr, "vexa-fuzz-seeds: no seeds for %s\n", folder.c_str());
            return 1;
        }
        for (size_t i = 0; i < seeds.size(); ++i)
        {
            const std::filesystem::path file = folder / ("seed-" + std::to_string(i + 1));
            // A rerun replaces files of the same number but leaves higher-numbered ones from an
            // earlier run.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
            // Flushing here brings out errors on buffered bytes, which the destructor would
            // swallow.
            if (!out.flush())
            {
                std::fprintf(stderr, "vexa-fuzz-seeds: cannot write %s\n", file.c_str());
                return 1;
            }
        }
    }
    return 0;
}
