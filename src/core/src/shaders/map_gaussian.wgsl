// Lists the tiles of each visible splat: for depth-ordered position i, writes exactly as many
// (tile, i) pairs as the projection pass counted, starting where the inclusive prefix sum places
// them. Entries at or beyond the intersection capacity are dropped.

@group(0) @binding(0) var<storage, read> projected: array<Projected>;
@group(0) @binding(1) var<storage, read> cum_counts: array<u32>;
@group(0) @binding(2) var<storage, read_write> tile_ids: array<u32>;
@group(0) @binding(3) var<storage, read_write> compact_gids: array<u32>;
@group(0) @binding(4) var<uniform> mg: MgUniforms;

// Position `pos` of a splat's list, when below `stop`: its tile, or the last tile past the rect.
fn put_entry(pos: u32, stop: u32, k: u32, rect: u32, tile: u32, last_tile: u32, i: u32) {
    if (pos < stop) {
        tile_ids[pos] = select(last_tile, tile, k < rect);
        compact_gids[pos] = i;
    }
}

// put_entry for the tile at column x of the row starting at `row`, then on to the next tile.
fn step_entry(pos: u32, stop: u32, rect: u32, last_tile: u32, i: u32, x0: u32, x1: u32, x: ptr<function, u32>,
              row: ptr<function, u32>, k: ptr<function, u32>) {
    put_entry(pos, stop, *k, rect, *row + *x, last_tile, i);
    let wrap = *x >= x1;
    *x = select(*x + 1u, x0, wrap);
    *row = *row + select(0u, mg.tiles.x, wrap);
    *k = *k + 1u;
}

@compute @workgroup_size(256)
fn main(@builtin(workgroup_id) wid: vec3<u32>, @builtin(num_workgroups) nwg: vec3<u32>,
        @builtin(local_invocation_index) lid: u32) {
    let i = linear_workgroup(wid, nwg) * 256u + lid;
    if (i >= min(mg.num_visible, min(arrayLength(&projected), arrayLength(&cum_counts)))) {
        return;
    }
    var start = 0u;
    if (i > 0u) {
        start = cum_counts[i - 1u];
    }
    let end = cum_counts[i];
    let capacity = min(arrayLength(&tile_ids), arrayLength(&compact_gids));
    let rec = projected[i];
    let tmin = vec2<u32>(rec.tile_min & 0xffffu, rec.tile_min >> 16u);
    let tmax = vec2<u32>(rec.tile_max & 0xffffu, rec.tile_max >> 16u);
    let width = tmax.x - tmin.x + 1u;
    let rect = width * (tmax.y - tmin.y + 1u);
    let last_tile = tmax.y * mg.tiles.x + tmax.x;
    let stop = min(end, capacity);
    // A rect that disagrees with the counted number by rounding repeats its last tile, so the
    // list never leaves stale entries of an earlier frame. The rect is walked row by row, four
    // positions per loop iteration (a CPU device pays for each iteration and each division far
    // more than for the stores).
    var x = tmin.x;
    var row = tmin.y * mg.tiles.x;
    var k = 0u;
    for (var pos = start; pos < stop; pos = pos + 4u) {
        step_entry(pos, stop, rect, last_tile, i, tmin.x, tmax.x, &x, &row, &k);
        step_entry(pos + 1u, stop, rect, last_tile, i, tmin.x, tmax.x, &x, &row, &k);
        step_entry(pos + 2u, stop, rect, last_tile, i, tmin.x, tmax.x, &x, &row, &k);
        step_entry(pos + 3u, stop, rect, last_tile, i, tmin.x, tmax.x, &x, &row, &k);
    }
}
