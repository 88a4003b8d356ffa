// General rasterizer (render modes, point displays, guides), subgroup kernel; the kernel is in
// rasterize_tile_subgroup.wgsl.
const GENERAL: bool = true;
const GRID_PASS: bool = false;
