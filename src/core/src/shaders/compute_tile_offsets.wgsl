// Finds each tile's range in the tile-sorted intersection list: entry t holds (first, one past last).
// Tiles without entries keep the zeros of the clear before this pass.

@group(0) @binding(0) var<storage, read> tile_ids: array<u32>;
@group(0) @binding(1) var<storage, read_write> tile_offsets: array<u32>;
@group(0) @binding(2) var<storage, read> isect_count: u32;
@group(0) @binding(3) var<storage, read> num_tiles: u32;

@compute @workgroup_size(256)
fn main(@builtin(workgroup_id) wid: vec3<u32>, @builtin(num_workgroups) nwg: vec3<u32>,
        @builtin(local_invocation_index) lid: u32) {
    let i = (wid.y * nwg.x + wid.x) * 256u + lid;
    let n = min(isect_count, arrayLength(&tile_ids));
    if (i >= n) {
        return;
    }
    let tile = tile_ids[i];
    if (tile >= num_tiles) {
        return;
    }
    if (i == 0u || tile_ids[i - 1u] != tile) {
        tile_offsets[tile * 2u] = i;
    }
    if (i + 1u == n || tile_ids[i + 1u] != tile) {
        tile_offsets[tile * 2u + 1u] = i + 1u;
    }
}
