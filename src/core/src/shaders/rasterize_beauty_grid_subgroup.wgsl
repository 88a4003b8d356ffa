// Beauty rasterizer with the grid guide composited at its depth, subgroup kernel; the kernel is in
// rasterize_tile_subgroup.wgsl.
const GENERAL: bool = false;
const GRID_PASS: bool = true;
