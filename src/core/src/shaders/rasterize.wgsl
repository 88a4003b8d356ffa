// General rasterizer: debug render modes (depth, opacity, radius, tile heatmap, overdraw), point
// display modes and the bounding-box guide, plus the grid. Same tiling and batching as the beauty
// kernel; slower per pixel, used only when one of these displays is on.

struct BatchSplat {
    mean: vec2<f32>,
    conic: vec3<f32>,
    color: vec4<f32>,
    depth: f32,
    radius: f32,
    gid: u32,
}

// Packed into three vec4 (48 bytes) so a batch of 256 fits the 16 KiB of workgroup storage.
struct PackedSplat {
    mean_conic: vec4<f32>, // mean x, y, conic a, b
    rest: vec4<f32>,       // conic c, depth, radius, index bits
    color: vec4<f32>,
}

var<workgroup> wg_splats: array<PackedSplat, 256>;
var<workgroup> wg_range: vec2<u32>;
var<workgroup> wg_corners: array<vec3<f32>, 8>; // bounds corners in camera space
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
    if (lid < 8u) {
        wg_corners[lid] = bounds_corner(ru, lid);
    }
    let gaussians = ru.point_mode != 1u;
    let points = ru.point_mode != 0u;
    // Modes that need every splat of the pixel never stop early.
    let counts_all = ru.render_mode == MODE_OVERDRAW;
    begin_tile(lid, inside, &wg_done);
    var done = !inside;
    let range = workgroupUniformLoad(&wg_range);

    let grid = grid_hit_if(ru, p, ru.grid_on > 0.5 && inside);
    var grid_pending = grid.alpha > 0.0;

    var transmittance = 1.0;
    var color = vec3<f32>(0.0);
    var depth_sum = 0.0;
    var overdraw = 0u;
    var start = range.x;
    loop {
        if (start >= range.y) {
            break;
        }
        let j = start + lid;
        if (j < range.y) {
            let gid = compact_gids[j];
            let rec = projected[gid];
            var s: PackedSplat;
            s.mean_conic = vec4<f32>(rec.mean_x, rec.mean_y, rec.conic_a, rec.conic_b);
            s.rest = vec4<f32>(rec.conic_c, rec.depth, rec.radius, bitcast<f32>(gid));
            s.color = vec4<f32>(grade_color(ru, vec3<f32>(rec.color_r, rec.color_g, rec.color_b)), rec.opacity * ru.opacity);
            wg_splats[lid] = s;
        }
        workgroupBarrier();
        let batch = min(256u, range.y - start);
        if (!done) {
            for (var k = 0u; k < batch; k = k + 1u) {
                let packed = wg_splats[k];
                var s: BatchSplat;
                s.mean = packed.mean_conic.xy;
                s.conic = vec3<f32>(packed.mean_conic.zw, packed.rest.x);
                s.depth = packed.rest.y;
                s.radius = packed.rest.z;
                s.gid = bitcast<u32>(packed.rest.w);
                s.color = packed.color;
                if (grid_pending && s.depth > grid.depth) {
                    composite_over(&color, &transmittance, grid.color, grid.alpha);
                    grid_pending = false;
                }
                var alpha = 0.0;
                var c = s.color.rgb;
                if (gaussians) {
                    let power = gaussian_power(s.mean, s.conic, p);
                    if (power <= 0.0) {
                        alpha = min(ALPHA_MAX, s.color.w * exp(power));
                    }
                }
                if (points) {
                    let pa = point_alpha(ru, s.mean, point_radius(ru, s.depth), p);
                    if (pa > alpha) {
                        c = point_color(ru, s.color.rgb, s.color.w, s.depth, s.gid);
                    }
                    alpha = max(alpha, pa);
                }
                if (alpha < ALPHA_MIN) {
                    continue;
                }
                overdraw = overdraw + 1u;
                if (ru.render_mode == MODE_RADIUS) {
                    c = heat_ramp(s.radius / 64.0);
                }
                let next = transmittance * (1.0 - alpha);
                if (next < T_MIN && !counts_all) {
                    done = true;
                    atomicAdd(&wg_done, 1u);
                    break;
                }
                color = color + c * (alpha * transmittance);
                depth_sum = depth_sum + s.depth * (alpha * transmittance);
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
    if (grid_pending) {
        composite_over(&color, &transmittance, grid.color, grid.alpha);
    }
    let coverage = 1.0 - transmittance;
    switch (ru.render_mode) {
        case 1u: { // depth: expected depth of the covered part, near bright
            let z = depth_sum / max(coverage, 1e-6);
            color = heat_ramp(1.0 / (1.0 + 0.1 * z)) * coverage;
        }
        case 2u: {
            color = vec3<f32>(coverage);
            transmittance = 0.0;
        }
        case 4u: { // splats listed for this tile, log scale up to 4096
            let heat = heat_ramp(log2(1.0 + f32(range.y - range.x)) / 12.0);
            color = mix(color, heat * max(coverage, 0.25), 0.6);
        }
        case 5u: {
            color = heat_ramp(f32(overdraw) / 64.0);
            transmittance = 0.0;
        }
        default: {
        }
    }
    let bg = background_color(ru, p, sample_environment(ru, env_map, env_sampler, p));
    var rgb = color + bg.rgb * transmittance;
    var alpha = coverage + bg.a * transmittance;
    if (ru.render_mode == MODE_OPACITY || ru.render_mode == MODE_OVERDRAW) {
        alpha = 1.0;
    }
    if (ru.bounds_on > 0.5) {
        let ba = bounds_alpha(ru, wg_corners, p);
        rgb = mix(rgb, vec3<f32>(1.0, 0.78, 0.2), ba);
        alpha = max(alpha, ba);
    }
    rasterize_output[pixel.y * ru.row_stride + pixel.x] = pack_pixel(rgb, alpha);
}
