// Finds each tile's range in the tile-sorted intersection list: entry t holds (first, one past last).
// Tiles without entries keep the zeros of the clear before this pass.
//
// Each invocation looks at eight consecutive entries in straight-line code (a workgroup covers 256
// entries, as the dispatch counts): on a CPU device one invocation per entry pays its fixed cost
// and three loads for every entry.

@group(0) @binding(0) var<storage, read> tile_ids: array<u32>;
@group(0) @binding(1) var<storage, read_write> tile_offsets: array<u32>;
@group(0) @binding(2) var<storage, read> isect_count: u32;
@group(0) @binding(3) var<storage, read> num_tiles: u32;

const ENTRIES_PER_INVOCATION: u32 = 8u;
const NO_TILE: u32 = 0xFFFFFFFFu;

// Tile of entry i of the first n, NO_TILE outside them.
fn tile_at(i: u32, n: u32) -> u32 {
    return select(NO_TILE, tile_ids[min(i, max(n, 1u) - 1u)], i < n);
}

// Entry i (below n) of tile `tile` between entries of `before` and `after`: records where its tile
// starts and ends.
fn note_entry(i: u32, n: u32, before: u32, tile: u32, after: u32) {
    let tiles = min(num_tiles, arrayLength(&tile_offsets) / 2u);
    if (i < n && tile < tiles) {
        if (before != tile) {
            tile_offsets[tile * 2u] = i;
        }
        if (after != tile) {
            tile_offsets[tile * 2u + 1u] = i + 1u;
        }
    }
}

@compute @workgroup_size(32)
fn main(@builtin(workgroup_id) wid: vec3<u32>, @builtin(num_workgroups) nwg: vec3<u32>,
        @builtin(local_invocation_index) lid: u32) {
    let first = ((wid.y * nwg.x + wid.x) * 32u + lid) * ENTRIES_PER_INVOCATION;
    let n = min(isect_count, arrayLength(&tile_ids));
    let t = array<u32, 10>(select(NO_TILE, tile_at(first - 1u, n), first > 0u), tile_at(first, n),
                           tile_at(first + 1u, n), tile_at(first + 2u, n), tile_at(first + 3u, n),
                           tile_at(first + 4u, n), tile_at(first + 5u, n), tile_at(first + 6u, n),
                           tile_at(first + 7u, n), tile_at(first + 8u, n));
    note_entry(first, n, t[0], t[1], t[2]);
    note_entry(first + 1u, n, t[1], t[2], t[3]);
    note_entry(first + 2u, n, t[2], t[3], t[4]);
    note_entry(first + 3u, n, t[3], t[4], t[5]);
    note_entry(first + 4u, n, t[4], t[5], t[6]);
    note_entry(first + 5u, n, t[5], t[6], t[7]);
    note_entry(first + 6u, n, t[6], t[7], t[8]);
    note_entry(first + 7u, n, t[7], t[8], t[9]);
}
