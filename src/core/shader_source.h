#pragma once

// Assembly of a WGSL module's text from the shader folder: the file itself preceded by the include
// files it depends on. Pure file reading, no GPU.

#include <string>
#include <string_view>

namespace vexa
{

// Reads `folder`/`fileName` (UTF-8 paths) whole and prepends its includes:
//   project_forward, map_gaussian: helpers
//   project_visible: helpers, sh
//   rasterize: helpers, rasterize_bindings
//   rasterize_beauty, rasterize_beauty_grid: helpers, rasterize_bindings, rasterize_common
//   rasterize_subgroup, rasterize_beauty_subgroup, rasterize_beauty_grid_subgroup: the line
//     "enable subgroups;", helpers, rasterize_bindings, rasterize_tile_subgroup
//   prefix_sum_* (except the helpers file itself): prefix_sum_helpers
//   sort_* (except sort_helpers.wgsl): sort_helpers
// each include followed by "\n". A file that cannot be opened reads as empty text.
std::string loadShaderSource(std::string_view folder, std::string_view fileName);

// Whole file as text, empty when it cannot be opened or is not a regular file.
std::string readTextFile(std::string_view folder, std::string_view fileName);

} // namespace vexa
