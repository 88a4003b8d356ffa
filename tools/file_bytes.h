#pragma once

// Whole-file reads and atomic writes for the developer tools (the format library does no file I/O).

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "settings/atomic_file.h"

namespace vexa::tools
{

inline std::optional<std::vector<uint8_t>> readFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size < 0)
        return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size))
        return std::nullopt;
    return bytes;
}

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
