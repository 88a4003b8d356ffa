#include "ui/recent_file_label.h"

#include <map>

namespace vexa
{
namespace
{

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Bytes of a leading drive ("C:"), which belongs to neither the folders nor the file name.
size_t rootNameLength(std::string_view path)
{
    const bool letter = !path.empty() && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return letter && path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

// The text after the last separator, past the root name.
std::string_view lastComponent(std::string_view path)
{
    const std::string_view rest = path.substr(rootNameLength(path));
    const size_t slash = rest.find_last_of("/\\");
    return slash == std::string_view::npos ? rest : rest.substr(slash + 1);
}

// The name of the folder holding the file: the last component once the file name and the
// separators before it are cut off.
std::string_view parentFolderName(std::string_view path)
{
    const size_t root = rootNameLength(path);
    std::string_view rest = path.substr(root);
    const size_t slash = rest.find_last_of("/\\");
    if (slash == std::string_view::npos)
        return {};
    rest = rest.substr(0, slash);
    while (!rest.empty() && isSeparator(rest.back()))
        rest.remove_suffix(1);
    return lastComponent(rest);
}

} // namespace

std::string recentFileLabel(std::string_view utf8Path)
{
    const std::string_view name = lastComponent(utf8Path);
    return std::string(name.empty() ? utf8Path : name);
}

std::vector<std::string> recentFileLabels(std::span<const std::string> utf8Paths)
{
    std::vector<std::string> labels;
    labels.reserve(utf8Paths.size());
    std::map<std::string, size_t> uses;
    for (const std::string& path : utf8Paths)
    {
        labels.push_back(recentFileLabel(path));
        ++uses[labels.back()];
    }
    for (size_t i = 0; i < labels.size(); ++i)
    {
        if (uses[labels[i]] < 2)
            continue;
        const std::string_view folder = parentFolderName(utf8Paths[i]);
        if (folder.empty())
            continue;
        labels[i] += "  (";
        labels[i] += folder;
        labels[i] += ")";
    }
    return labels;
}

} // namespace vexa
