// Beauty rasterizer without guides; the kernel is in rasterize_common.wgsl.
const GRID_PASS: bool = false;
