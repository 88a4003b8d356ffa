#pragma once

// Command-line arguments the benchmark binaries take before Google Benchmark parses the rest.

#include <cstdlib>
#include <cstring>

namespace vexa::bench
{

// The N of the first "--splats=N", which is removed from argv so the benchmark library does not reject
// it; `fallback` when there is none or N is not a positive number.
inline int splatCountFromArgs(int& argc, char** argv, int fallback)
{
    int count = fallback;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp(argv[i], "--splats=", 9) == 0)
        {
            count = std::atoi(argv[i] + 9);
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    return count > 0 ? count : fallback;
}

} // namespace vexa::bench
