#pragma once

// The recent-files list (newest first, at most 10, no duplicates) and the path form its entries and
// the model loads use.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vexa
{

inline constexpr size_t kMaxRecentFiles = 10;

// The normalised absolute form of a UTF-8 path: the longest leading part that exists is resolved
// (links, "." and ".."), the rest appended in lexically normal form. When that fails, the plain
// absolute form; when that fails too, the lexically normal input.
std::string absoluteUtf8Path(std::string_view utf8Path);

// Moves `path` (already absolute) to the front of `list`, removing every other copy, and keeps the
// first kMaxRecentFiles entries.
void addRecentPath(std::vector<std::string>& list, std::string_view path);

// Removes every copy of `path`; true when the list changed.
bool removeRecentPath(std::vector<std::string>& list, std::string_view path);

} // namespace vexa
