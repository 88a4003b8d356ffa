// Lists the tiles of each visible splat: for depth-ordered position i, writes exactly as many
// (tile, i) pairs as the projection pass counted, starting where the inclusive prefix sum places
// them. Entries at or beyond the intersection capacity are dropped.

@group(0) @binding(0) var<storage, read> projected: array<Projected>;
@group(0) @binding(1) var<storage, read> cum_counts: array<u32>;
@group(0) @binding(2) var<storage, read_write> tile_ids: array<u32>;
@group(0) @binding(3) var<storage, read_write> compact_gids: array<u32>;
@group(0) @binding(4) var<uniform> mg: MgUniforms;

@compute @workgroup_size(256)
fn main(@builtin(workgroup_id) wid: vec3<u32>, @builtin(num_workgroups) nwg: vec3<u32>,
        @builtin(local_invocation_index) lid: u32) {
    let i = linear_workgroup(wid, nwg) * 256u + lid;
    if (i >= mg.num_visible) {
        return;
    }
    var start = 0u;
    if (i > 0u) {
        start = cum_counts[i - 1u];
    }
    let end = cum_counts[i];
    let capacity = arrayLength(&tile_ids);
    let rec = projected[i];
    let tmin = vec2<u32>(rec.tile_min & 0xffffu, rec.tile_min >> 16u);
    let tmax = vec2<u32>(rec.tile_max & 0xffffu, rec.tile_max >> 16u);
    let width = tmax.x - tmin.x + 1u;
    let rect = width * (tmax.y - tmin.y + 1u);
    let last_tile = tmax.y * mg.tiles.x + tmax.x;
    let stop = min(end, capacity);
    // A rect that disagrees with the counted number by rounding repeats its last tile, so the
    // list never leaves stale entries of an earlier frame.
    for (var pos = start; pos < stop; pos = pos + 1u) {
        let k = pos - start;
        var tile = last_tile;
        if (k < rect) {
            tile = (tmin.y + k / width) * mg.tiles.x + tmin.x + k % width;
        }
        tile_ids[pos] = tile;
        compact_gids[pos] = i;
    }
}
