// Beauty rasterizer without guides, subgroup kernel; the kernel is in rasterize_tile_subgroup.wgsl.
const GENERAL: bool = false;
const GRID_PASS: bool = false;
