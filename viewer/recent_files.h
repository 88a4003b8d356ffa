#pragma once

// The recent-files and recent-workspaces lists (newest first, at most 10, no duplicates) and the path
// form their entries and the model loads use.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vexa
{

inline constexpr size_t kMaxRecentFiles = 10; // also the recent workspaces' limit

// The normalised absolute form of a UTF-8 path: made absolute against the current directory (also
// when no part of it exists), then the longest leading part that exists is resolved (links, "." and
// ".."), the rest appended in lexically normal form. When that fails, the lexically normal absolute
// form; when the current directory is unknown, the lexically normal input.
std::string absoluteUtf8Path(std::string_view utf8Path);

// Moves `path` (already absolute) to the front of `list`, removing every other copy, and keeps the
// first kMaxRecentFiles entries.
void addRecentPath(std::vector<std::string>& list, std::string_view path);

// Removes every copy of `path`; true when the list changed.
bool removeRecentPath(std::vector<std::string>& list, std::string_view path);

// Appends absoluteUtf8Path(path) at the end when no entry equals it byte for byte (an entry already
// there keeps its place), then keeps the first `cap` entries.
void pushUniqueCapped(std::vector<std::string>& list, std::string_view path, size_t cap);

// The list a stored one gives: each entry in order through pushUniqueCapped with kMaxRecentFiles,
// stopping once the list is full.
std::vector<std::string> recentListFromStored(const std::vector<std::string>& stored);

} // namespace vexa
