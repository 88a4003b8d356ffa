// The bindings of bgl_rast, which every rasterizer kernel, portable or subgroup, has.

@group(0) @binding(0) var<storage, read> compact_gids: array<u32>;
@group(0) @binding(1) var<storage, read> tile_offsets: array<u32>;
@group(0) @binding(2) var<storage, read> projected: array<Projected>;
@group(0) @binding(3) var<storage, read_write> rasterize_output: array<u32>;
@group(0) @binding(4) var<uniform> ru: RastUniforms;
@group(0) @binding(5) var env_map: texture_2d<f32>;
@group(0) @binding(6) var env_sampler: sampler;
