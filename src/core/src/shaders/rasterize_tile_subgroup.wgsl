// Subgroup rasterizer shared by rasterize_subgroup.wgsl (GENERAL: render modes, points, guides),
// rasterize_beauty_subgroup.wgsl and rasterize_beauty_grid_subgroup.wgsl (GRID_PASS); each computes
// the pixels of its portable twin. One workgroup per 16 x 16 tile and one subgroup per workgroup:
// the tile is drawn as eight blocks of 8 x 4 pixels, four pixels per invocation. The tile's splats
// come eight at a time, one record loaded per invocation; each invocation tests whether its splat can
// reach any pixel of the block, and only the splats that can are handed round the subgroup and
// composited. A block ends when all its pixels are saturated.
//
// On a CPU device a barrier runs a workgroup's invocations as coroutines, and a branch costs both of
// its sides: hence no barriers, no workgroup memory, and branch-free compositing.

const SUBGROUP_LANES: u32 = 8u;
const LOG2E: f32 = 1.4426950408889634;

// One splat as an invocation loads it and the subgroup passes it round.
struct Splat {
    mean: vec2<f32>,
    conic: vec3<f32>,
    opacity: f32,      // with the global opacity
    color: vec3<f32>,  // graded, or the radius ramp
    depth: f32,
    point_color: vec3<f32>,
    point_radius: f32,
}

// One pixel's compositing state.
struct Px {
    p: vec2<f32>,
    color: vec3<f32>,
    t: f32,
    done: bool,
    grid: GridHit,
    grid_pending: bool,
    depth_sum: f32,
    overdraw: u32,
}

// The splat that lane `lane` holds. The kernel's loops end for the whole subgroup at once, which the
// shader compiler cannot see.
@diagnostic(off, subgroup_uniformity)
fn splat_of_lane(s: Splat, lane: u32) -> Splat {
    var o: Splat;
    o.mean = subgroupShuffle(s.mean, lane);
    o.conic = subgroupShuffle(s.conic, lane);
    o.opacity = subgroupShuffle(s.opacity, lane);
    o.color = subgroupShuffle(s.color, lane);
    if (GENERAL || GRID_PASS) {
        o.depth = subgroupShuffle(s.depth, lane);
    }
    if (GENERAL) {
        o.point_color = subgroupShuffle(s.point_color, lane);
        o.point_radius = subgroupShuffle(s.point_radius, lane);
    }
    return o;
}

fn load_splat(j: u32) -> Splat {
    let gid = compact_gids[j];
    let rec = projected[gid];
    var s: Splat;
    s.mean = vec2<f32>(rec.mean_x, rec.mean_y);
    s.conic = vec3<f32>(rec.conic_a, rec.conic_b, rec.conic_c);
    s.opacity = rec.opacity * ru.opacity;
    s.color = grade_color(ru, vec3<f32>(rec.color_r, rec.color_g, rec.color_b));
    s.depth = rec.depth;
    s.point_color = vec3<f32>(0.0);
    s.point_radius = 0.0;
    if (GENERAL) {
        s.point_color = point_color(ru, s.color, s.opacity, s.depth, gid);
        s.point_radius = point_radius(ru, s.depth);
        if (ru.render_mode == MODE_RADIUS) {
            s.color = heat_ramp(rec.radius / 64.0);
            s.point_color = s.color;
        }
    }
    return s;
}

// Largest exponent q.x * x * x + q.y * x * y + q.z * y * y (negative definite) on the edge of the
// offset box where the first offset is x and the second runs over [y0, y1].
fn edge_max(x: f32, y0: f32, y1: f32, qa: f32, qb: f32, qc: f32) -> f32 {
    let y = clamp(-qb * x / (2.0 * qc), y0, y1);
    return x * (qa * x + qb * y) + qc * y * y;
}

// Whether the Gaussian can reach ALPHA_MIN at a pixel centre in [lo, hi]: its largest value over that
// box, with a margin so that rounding never drops a splat that a pixel takes.
fn gaussian_reaches(s: Splat, lo: vec2<f32>, hi: vec2<f32>) -> bool {
    let q = vec3<f32>(-0.5, -1.0, -0.5) * s.conic;
    if (!(q.x < 0.0 && q.z < 0.0)) {
        return true;
    }
    let dmin = s.mean - hi;
    let dmax = s.mean - lo;
    let e = max(max(edge_max(dmin.x, dmin.y, dmax.y, q.x, q.y, q.z), edge_max(dmax.x, dmin.y, dmax.y, q.x, q.y, q.z)),
                max(edge_max(dmin.y, dmin.x, dmax.x, q.z, q.y, q.x), edge_max(dmax.y, dmin.x, dmax.x, q.z, q.y, q.x)));
    let inside = all(dmin <= vec2<f32>(0.0)) && all(dmax >= vec2<f32>(0.0));
    let best = select(e, 0.0, inside);
    return min(ALPHA_MAX, s.opacity * exp2(best * LOG2E + 0.01)) >= ALPHA_MIN;
}

// Whether the point can cover a pixel centre in [lo, hi].
fn point_reaches(s: Splat, lo: vec2<f32>, hi: vec2<f32>) -> bool {
    let d = max(max(lo - s.mean, s.mean - hi), vec2<f32>(0.0));
    return length(d) < s.point_radius + 0.51;
}

fn splat_reaches(s: Splat, lo: vec2<f32>, hi: vec2<f32>) -> bool {
    if (!GENERAL) {
        return gaussian_reaches(s, lo, hi);
    }
    return (ru.point_mode != 1u && gaussian_reaches(s, lo, hi)) || (ru.point_mode != 0u && point_reaches(s, lo, hi));
}

// Composites splat s onto pixel px in the order and with the arithmetic of the portable kernels.
fn blend(px: ptr<function, Px>, s: Splat, counts_all: bool) {
    let done = (*px).done;
    if (GENERAL || GRID_PASS) { // the grid goes in front of the first splat behind it
        let grid_now = (*px).grid_pending && s.depth > (*px).grid.depth && !done;
        let grid_alpha = select(0.0, (*px).grid.alpha, grid_now);
        (*px).color = (*px).color + (*px).grid.color * (grid_alpha * (*px).t);
        (*px).t = select((*px).t, (*px).t * (1.0 - grid_alpha), grid_now);
        (*px).grid_pending = (*px).grid_pending && !grid_now;
    }
    var alpha = 0.0;
    var c = s.color;
    if (!GENERAL || ru.point_mode != 1u) {
        let power = gaussian_power(s.mean, s.conic, (*px).p);
        alpha = select(0.0, min(ALPHA_MAX, s.opacity * exp(power)), power <= 0.0);
    }
    if (GENERAL && ru.point_mode != 0u) {
        let pa = point_alpha(ru, s.mean, s.point_radius, (*px).p);
        c = select(c, s.point_color, pa > alpha);
        alpha = max(alpha, pa);
    }
    let t = (*px).t;
    let ok = alpha >= ALPHA_MIN && !done;
    let next = t * (1.0 - alpha);
    let saturates = ok && next < T_MIN && !counts_all;
    let take = ok && !saturates;
    let w = select(0.0, alpha * t, take);
    (*px).color = (*px).color + c * w;
    (*px).t = select(t, next, take);
    (*px).done = done || saturates;
    if (GENERAL) {
        (*px).depth_sum = (*px).depth_sum + s.depth * w;
        (*px).overdraw = (*px).overdraw + select(0u, 1u, ok);
    }
}

fn blend4(px: ptr<function, array<Px, 4>>, s: Splat, counts_all: bool) {
    blend(&(*px)[0], s, counts_all);
    blend(&(*px)[1], s, counts_all);
    blend(&(*px)[2], s, counts_all);
    blend(&(*px)[3], s, counts_all);
}

// Final colour of a pixel over the background, as the portable kernels write it.
fn finish(px: Px, listed: u32, corners: array<vec3<f32>, 8>) -> u32 {
    var color = px.color;
    var transmittance = px.t;
    if ((GENERAL || GRID_PASS) && px.grid_pending) {
        composite_over(&color, &transmittance, px.grid.color, px.grid.alpha);
    }
    let coverage = 1.0 - transmittance;
    if (GENERAL) {
        switch (ru.render_mode) {
            case 1u: { // depth: expected depth of the covered part, near bright
                let z = px.depth_sum / max(coverage, 1e-6);
                color = heat_ramp(1.0 / (1.0 + 0.1 * z)) * coverage;
            }
            case 2u: {
                color = vec3<f32>(coverage);
                transmittance = 0.0;
            }
            case 4u: { // splats listed for this tile, log scale up to 4096
                let heat = heat_ramp(log2(1.0 + f32(listed)) / 12.0);
                color = mix(color, heat * max(coverage, 0.25), 0.6);
            }
            case 5u: {
                color = heat_ramp(f32(px.overdraw) / 64.0);
                transmittance = 0.0;
            }
            default: {
            }
        }
    }
    let bg = background_color(ru, px.p, sample_environment(ru, env_map, env_sampler, px.p));
    var rgb = color + bg.rgb * transmittance;
    var alpha = coverage + bg.a * transmittance;
    if (GENERAL) {
        if (ru.render_mode == MODE_OPACITY || ru.render_mode == MODE_OVERDRAW) {
            alpha = 1.0;
        }
        if (ru.bounds_on > 0.5) {
            let ba = bounds_alpha(ru, corners, px.p);
            rgb = mix(rgb, vec3<f32>(1.0, 0.78, 0.2), ba);
            alpha = max(alpha, ba);
        }
    }
    return pack_pixel(rgb, alpha);
}

// Pixel i of invocation `lane` in block `block`: lanes take the columns 0..3 of two rows, the four
// pixels add 4 columns and 2 rows.
fn pixel_of(wid: vec2<u32>, block: u32, lane: u32, i: u32) -> vec2<u32> {
    let local = vec2<u32>((lane & 3u) + 4u * (i & 1u) + 8u * (block & 1u),
                          (lane >> 2u) + 2u * (i >> 1u) + 4u * (block >> 1u));
    return wid * TILE_SIZE + local;
}

@compute @workgroup_size(8)
@diagnostic(off, subgroup_uniformity)
fn main(@builtin(workgroup_id) wid: vec3<u32>, @builtin(subgroup_invocation_id) lane: u32) {
    let tile = wid.y * ru.tiles.x + wid.x;
    let offsets_end = arrayLength(&tile_offsets);
    let range = vec2<u32>(tile_offsets[min(tile * 2u, offsets_end - 1u)],
                          tile_offsets[min(tile * 2u + 1u, offsets_end - 1u)]);
    let end = min(range.y, arrayLength(&compact_gids));
    let counts_all = GENERAL && ru.render_mode == MODE_OVERDRAW; // modes that need every splat never stop early
    let grid_wanted = select(GRID_PASS, ru.grid_on > 0.5, GENERAL);
    var corners: array<vec3<f32>, 8>;
    if (GENERAL) {
        for (var k = 0u; k < 8u; k++) {
            corners[k] = bounds_corner(ru, k);
        }
    }
    for (var block = 0u; block < 8u; block++) {
        var px: array<Px, 4>;
        for (var i = 0u; i < 4u; i++) {
            let pixel = pixel_of(wid.xy, block, lane, i);
            let inside = pixel.x < ru.size.x && pixel.y < ru.size.y;
            px[i].p = vec2<f32>(pixel) + vec2<f32>(0.5);
            px[i].color = vec3<f32>(0.0);
            px[i].t = 1.0;
            px[i].done = !inside;
            px[i].grid = grid_hit_if(ru, px[i].p, grid_wanted && inside);
            px[i].grid_pending = px[i].grid.alpha > 0.0;
            px[i].depth_sum = 0.0;
            px[i].overdraw = 0u;
        }
        let corner = vec2<f32>(pixel_of(wid.xy, block, 0u, 0u));
        let lo = corner + vec2<f32>(0.5);
        let hi = corner + vec2<f32>(7.5, 3.5);
        var start = range.x;
        loop {
            if (start >= end || subgroupAll(px[0].done && px[1].done && px[2].done && px[3].done)) {
                break;
            }
            let j = start + lane;
            var s = load_splat(min(j, end - 1u));
            let wanted = j < end && splat_reaches(s, lo, hi);
            var lanes = subgroupBallot(wanted).x;
            loop {
                if (lanes == 0u) {
                    break;
                }
                let holder = firstTrailingBit(lanes);
                lanes = lanes & (lanes - 1u);
                blend4(&px, splat_of_lane(s, holder), counts_all);
            }
            start = start + SUBGROUP_LANES;
        }
        for (var i = 0u; i < 4u; i++) {
            let pixel = vec2<u32>(px[i].p);
            let at = pixel.y * ru.row_stride + pixel.x;
            if (pixel.x < ru.size.x && pixel.y < ru.size.y && at < arrayLength(&rasterize_output)) {
                rasterize_output[at] = finish(px[i], range.y - range.x, corners);
            }
        }
    }
}
