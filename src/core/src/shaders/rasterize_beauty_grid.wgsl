// Beauty rasterizer with the grid guide composited at its depth; the kernel is in rasterize_common.wgsl.
const GRID_PASS: bool = true;
