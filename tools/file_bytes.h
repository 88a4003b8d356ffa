#pragma once

// Atomic whole-file writes for the developer tools (the format library does no file I/O); reading
// splat files is tools/splat_file.h.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/atomic_file.h"

namespace vexa::tools
{

// Writes all or nothing (writeFileAtomically), so a failure never leaves a half-written file under
// the target's name; prints the reason to stderr on failure.
inline bool writeFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    const std::string error = writeFileAtomically(path, bytes);
    if (!error.empty())
        std::fprintf(stderr, "%s\n", error.c_str());
    return error.empty();
}

} // namespace vexa::tools
