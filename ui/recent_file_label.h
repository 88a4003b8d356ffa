#pragma once

// The labels of the Files panel's recent-files list, without ImGui.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexa
{

// The file-name component of `utf8Path`: everything after the last '/' or '\' (and after a drive
// such as "C:"); the whole path when that component is empty ("/data/" is listed as "/data/").
std::string recentFileLabel(std::string_view utf8Path);

// One label per path, in order: recentFileLabel, and when two or more paths share that label, two
// spaces and the name of the path's parent folder in parentheses ("scene.ply  (a)"); nothing is
// appended when the parent folder has no name ("/scene.ply").
std::vector<std::string> recentFileLabels(std::span<const std::string> utf8Paths);

} // namespace vexa
