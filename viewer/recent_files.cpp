/*
 * Duplicates are found by comparing strings byte for byte, so two spellings of one file match only
 * after both went through absoluteUtf8Path. pushUniqueCapped does that itself, while addRecentPath
 * and removeRecentPath compare the path as given. The first appends and the second prepends, so
 * only the second changes the order of entries already listed.
 */
#include "viewer/recent_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "settings/utf8_path.h"

namespace vexa
{

std::string absoluteUtf8Path(std::string_view utf8Path)
{
    const std::filesystem::path input = pathFromUtf8(utf8Path);
    // absolute first: a relative path none of whose parts exist would otherwise stay relative
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(input, ec);
    const bool haveAbsolute = !ec;
    if (!haveAbsolute)
        absolute = input;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ec);
    if (ec || resolved.empty())
        resolved = haveAbsolute ? absolute.lexically_normal() : input.lexically_normal();
    return pathToUtf8(resolved);
}

void addRecentPath(std::vector<std::string>& list, std::string_view path)
{
    std::erase(list, path);
    list.insert(list.begin(), std::string(path));
    if (list.size() > kMaxRecentFiles)
        list.resize(kMaxRecentFiles);
}

bool removeRecentPath(std::vector<std::string>& list, std::string_view path)
{
    return std::erase(list, path) > 0;
}

void pushUniqueCapped(std::vector<std::string>& list, std::string_view path, size_t cap)
{
    std::string absolute = absoluteUtf8Path(path);
    if (std::find(list.begin(), list.end(), absolute) == list.end())
        list.push_back(std::move(absolute));
    // In a full list the entry cut off is the one just appended, so older entries win.
    if (list.size() > cap)
        list.resize(cap);
}

std::vector<std::string> recentListFromStored(const std::vector<std::string>& stored)
{
    std::vector<std::string> list;
    for (const std::string& entry : stored)
    {
        // Stopping here also spares the remaining entries their file system lookups.
        if (list.size() >= kMaxRecentFiles)
            break;
        pushUniqueCapped(list, entry, kMaxRecentFiles);
    }
    return list;
}

} // namespace vexa
