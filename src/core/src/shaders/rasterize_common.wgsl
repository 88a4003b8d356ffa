// Beauty rasterizer shared by rasterize_beauty.wgsl (GRID_PASS false) and rasterize_beauty_grid.wgsl
// (GRID_PASS true). One workgroup per 16 x 16 tile: the tile's splats are loaded in batches of 256
// into workgroup memory with one coalesced record per invocation, every pixel composites them front
// to back, and the tile stops as soon as all of its pixels are saturated.

var<workgroup> wg_mean: array<vec2<f32>, 256>;
var<workgroup> wg_conic: array<vec3<f32>, 256>;
var<workgroup> wg_color: array<vec4<f32>, 256>; // graded colour, opacity
var<workgroup> wg_depth: array<f32, 256>;
var<workgroup> wg_range: vec2<u32>;
var<workgroup> wg_done: atomic<u32>;
var<workgroup> wg_done_snapshot: u32;

@compute @workgroup_size(16, 16)
fn main(@builtin(workgroup_id) wid: vec3<u32>, @builtin(local_invocation_id) lxy: vec3<u32>,
        @builtin(local_invocation_index) lid: u32) {
    let tile = wid.y * ru.tiles.x + wid.x;
    let pixel = wid.xy * TILE_SIZE + lxy.xy;
    let inside = pixel.x < ru.size.x && pixel.y < ru.size.y;
    let p = vec2<f32>(pixel) + vec2<f32>(0.5);
    if (lid == 0u) {
        wg_range = vec2<u32>(tile_offsets[tile * 2u], tile_offsets[tile * 2u + 1u]);
    }
    begin_tile(lid, inside, &wg_done);
    var done = !inside;
    let range = workgroupUniformLoad(&wg_range);

    let grid = grid_hit_if(ru, p, GRID_PASS && inside);
    var grid_pending = grid.alpha > 0.0;

    var transmittance = 1.0;
    var color = vec3<f32>(0.0);
    var start = range.x;
    loop {
        if (start >= range.y) {
            break;
        }
        // Batch load: invocation k fetches entry start + k.
        let j = start + lid;
        if (j < range.y) {
            let rec = projected[compact_gids[j]];
            wg_mean[lid] = vec2<f32>(rec.mean_x, rec.mean_y);
            wg_conic[lid] = vec3<f32>(rec.conic_a, rec.conic_b, rec.conic_c);
            wg_color[lid] = vec4<f32>(grade_color(ru, vec3<f32>(rec.color_r, rec.color_g, rec.color_b)),
                                      rec.opacity * ru.opacity);
            wg_depth[lid] = rec.depth;
        }
        workgroupBarrier();
        let batch = min(256u, range.y - start);
        if (!done) {
            for (var k = 0u; k < batch; k = k + 1u) {
                if (GRID_PASS && grid_pending && wg_depth[k] > grid.depth) {
                    composite_over(&color, &transmittance, grid.color, grid.alpha);
                    grid_pending = false;
                }
                let power = gaussian_power(wg_mean[k], wg_conic[k], p);
                if (power > 0.0) {
                    continue;
                }
                let c = wg_color[k];
                let alpha = min(ALPHA_MAX, c.w * exp(power));
                if (alpha < ALPHA_MIN) {
                    continue;
                }
                let next = transmittance * (1.0 - alpha);
                if (next < T_MIN) {
                    done = true;
                    atomicAdd(&wg_done, 1u);
                    break;
                }
                color = color + c.rgb * (alpha * transmittance);
                transmittance = next;
            }
        }
        start = start + 256u;
        if (tile_saturated(lid, &wg_done, &wg_done_snapshot)) {
            break;
        }
    }

    if (!inside) {
        return;
    }
    if (GRID_PASS && grid_pending) {
        composite_over(&color, &transmittance, grid.color, grid.alpha);
    }
    let bg = background_color(ru, p, sample_environment(ru, env_map, env_sampler, p));
    let rgb = color + bg.rgb * transmittance;
    let alpha = 1.0 - transmittance + bg.a * transmittance;
    rasterize_output[pixel.y * ru.row_stride + pixel.x] = pack_pixel(rgb, alpha);
}
