#include "viewer/recent_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace vexa
{
namespace
{

std::filesystem::path fromUtf8(std::string_view text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string toUtf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace

std::string absoluteUtf8Path(std::string_view utf8Path)
{
    const std::filesystem::path input = fromUtf8(utf8Path);
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(input, ec);
    if (ec || resolved.empty())
    {
        ec.clear();
        resolved = std::filesystem::absolute(input, ec);
        if (ec)
            resolved = input.lexically_normal();
    }
    return toUtf8(resolved);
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

} // namespace vexa
