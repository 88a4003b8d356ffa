/*
 * Builds the full WGSL text for one shader file by putting the shared snippets it depends on in
 * front of it, since WGSL has no include directive. The file name alone decides which snippets are
 * added and in what order. A file that can't be read contributes empty text and raises no error.
 */
#include "src/core/shader_source.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vexa
{
namespace
{

bool startsWith(std::string_view text, std::string_view prefix)
{
    // substr clamps to the length of the text, so a text shorter than the prefix compares unequal
    // instead of reading past its end.
    return text.substr(0, prefix.size()) == prefix;
}

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names)
{
    for (std::string_view n : names)
        if (name == n)
            return true;
    return false;
}

std::filesystem::path utf8Path(std::string_view text)
{
    // The char8_t string makes the path constructor read the bytes as UTF-8 whatever the
    // platform's narrow encoding is.
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

} // namespace

std::string readTextFile(std::string_view folder, std::string_view fileName)
{
    const std::filesystem::path path = utf8Path(folder) / utf8Path(fileName);
    std::error_code ec;
    // The error_code overload reports a missing path as false instead of throwing, and directories
    // are turned away before the stream opens them.
    if (!std::filesystem::is_regular_file(path, ec))
        return {};
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    std::ostringstream text;
    text << file.rdbuf();
    return std::move(text).str();
}

std::string loadShaderSource(std::string_view folder, std::string_view fileName)
{
    // Example: "rasterize_beauty.wgsl" becomes helpers.wgsl, rasterize_bindings.wgsl,
    // rasterize_common.wgsl and then the file itself.
    std::string source;
    if (startsWith(fileName, "sort_") && fileName != "sort_helpers.wgsl")
        source = readTextFile(folder, "sort_helpers.wgsl") + "\n";
    if (isOneOf(fileName, {"project_forward.wgsl", "project_visible.wgsl", "map_gaussian.wgsl", "rasterize.wgsl",
                           "rasterize_beauty.wgsl", "rasterize_beauty_grid.wgsl"}))
        source = readTextFile(folder, "helpers.wgsl") + "\n";
    const bool subgroupRasterizer = isOneOf(
        fileName, {"rasterize_subgroup.wgsl", "rasterize_beauty_subgroup.wgsl", "rasterize_beauty_grid_subgroup.wgsl"});
    // WGSL accepts enable directives only ahead of all declarations, so this one has to start the
    // text.
    if (subgroupRasterizer)
        source = "enable subgroups;\n" + readTextFile(folder, "helpers.wgsl") + "\n";
    if (subgroupRasterizer ||
        isOneOf(fileName, {"rasterize.wgsl", "rasterize_beauty.wgsl", "rasterize_beauty_grid.wgsl"}))
        source += readTextFile(folder, "rasterize_bindings.wgsl") + "\n";
    if (isOneOf(fileName, {"rasterize_beauty.wgsl", "rasterize_beauty_grid.wgsl"}))
        source += readTextFile(folder, "rasterize_common.wgsl") + "\n";
    if (subgroupRasterizer)
        source += readTextFile(folder, "rasterize_tile_subgroup.wgsl") + "\n";
    if (fileName == "project_visible.wgsl")
        source += readTextFile(folder, "sh.wgsl") + "\n";
    if (startsWith(fileName, "prefix_sum_") && fileName != "prefix_sum_helpers.wgsl")
        source += readTextFile(folder, "prefix_sum_helpers.wgsl") + "\n";
    source += readTextFile(folder, fileName);
    return source;
}

} // namespace vexa
