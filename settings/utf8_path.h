#pragma once

// UTF-8 text to filesystem paths and back; on Linux the bytes pass through unchanged.

#include <filesystem>
#include <string>
#include <string_view>

namespace vexa
{

std::filesystem::path pathFromUtf8(std::string_view text);
std::string pathToUtf8(const std::filesystem::path& path);

} // namespace vexa
