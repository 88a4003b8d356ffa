// Shared constants, uniform layouts and the splat projection used by project_forward,
// project_visible, map_gaussian and the rasterizers. Function-only: no bindings live here, so every
// including module declares its own resources.

const TILE_SIZE: u32 = 16u;
const NEAR_Z: f32 = 0.01;          // camera-space depth below which a splat is culled
const ALPHA_MIN: f32 = 1.0 / 255.0; // contributions below one 8-bit step are skipped
const ALPHA_MAX: f32 = 0.99;        // keeps every splat slightly transparent, as in the 3DGS paper
const T_MIN: f32 = 0.0001;          // transmittance at which a pixel counts as saturated
const LOW_PASS: f32 = 0.3;          // EWA low-pass filter added to the 2D covariance (pixels^2)
const FRUSTUM_GUARD: f32 = 1.3;     // Jacobian clamp: 1.3 x the half field of view
const MAX_WORKGROUPS_PER_DIM: u32 = 65535u;

// "pf_uniforms", bytes 0..271.
struct PfUniforms {
    view: mat4x4<f32>,        // 0: V' (camera space +z in front)
    model: mat4x4<f32>,       // 64
    focal: vec2<f32>,         // 128
    size: vec2<u32>,          // 136
    tiles: vec2<u32>,         // 144
    principal: vec2<f32>,     // 152
    camera_pos: vec4<f32>,    // 160
    box_min: vec4<f32>,       // 176
    box_max: vec4<f32>,       // 192
    sh_degree: u32,           // 208: degree to evaluate
    num_splats: u32,          // 212
    num_visible: u32,         // 216: filled on the GPU after project_forward
    sh_stride: u32,           // 220: coefficients per channel stored per splat
    min_radius: f32,          // 224
    reserved_flag: u32,       // 228
    pad0: u32,
    pad1: u32,
    effect_time: f32,         // 240
    effect_intensity: f32,    // 244
    effect_speed: f32,        // 248
    radius_bound: f32,        // 252
    effect_mode: u32,         // 256
    pad2: u32,
    pad3: u32,
    pad4: u32,
}

// "mg_uniforms".
struct MgUniforms {
    tiles: vec2<u32>,
    num_visible: u32,
    point_mode: u32,
    point_size: f32,
    pad0: u32,
    pad1: u32,
    pad2: u32,
}

// "rast_uniforms", bytes 0..367.
struct RastUniforms {
    inv_view: mat4x4<f32>,    // 0: camera space to world
    tiles: vec2<u32>,         // 64
    size: vec2<u32>,          // 72
    focal: vec2<f32>,         // 80
    principal: vec2<f32>,     // 88
    clear_color: vec4<f32>,   // 96
    grad_top: vec4<f32>,      // 112
    grad_bottom: vec4<f32>,   // 128
    tint: vec4<f32>,          // 144
    grading: vec4<f32>,       // 160: exposure, gamma, saturation, contrast
    opacity: f32,             // 176
    ambient: f32,             // 180
    pad0: vec2<f32>,
    point_size: f32,          // 192
    point_opacity: f32,       // 196
    pad1: vec2<f32>,
    row_stride: u32,          // 208: pixels between output rows
    background_mode: u32,     // 212
    point_mode: u32,          // 216
    point_color_mode: u32,    // 220
    num_splats: u32,          // 224
    depth_attenuation: u32,   // 228
    render_mode: u32,         // 232
    env_in_use: u32,          // 236
    grid_center: vec3<f32>,   // 240
    grid_on: f32,             // 252
    grid_spacing: f32,        // 256
    grid_range: f32,          // 260
    grid_opacity: f32,        // 264
    pad2: f32,
    model: mat4x4<f32>,       // 272
    bounds_min: vec3<f32>,    // 336
    bounds_on: f32,           // 348
    bounds_max: vec3<f32>,    // 352
    bounds_opacity: f32,      // 364
}

// One visible splat after projection: 13 words, 52 bytes.
struct Projected {
    mean_x: f32,      // pixel coordinates, x right, y down, pixel centres at +0.5
    mean_y: f32,
    conic_a: f32,     // inverse 2D covariance (a, b; b, c)
    conic_b: f32,
    conic_c: f32,
    color_r: f32,     // SH colour, not yet graded
    color_g: f32,
    color_b: f32,
    opacity: f32,     // sigmoid of the logit, times the effect's factor
    depth: f32,       // camera-space z
    radius: f32,      // larger footprint half-extent, pixels
    tile_min: u32,    // x | y << 16, inclusive
    tile_max: u32,    // x | y << 16, inclusive
}

struct SplatGeom {
    visible: bool,
    mean: vec2<f32>,
    conic: vec3<f32>,
    depth: f32,
    radius: f32,
    opacity: f32,
    tile_min: vec2<u32>,
    tile_max: vec2<u32>, // inclusive
    world: vec3<f32>,
}

// Linear workgroup index of a dispatch that may be split over x and y.
fn linear_workgroup(wid: vec3<u32>, nwg: vec3<u32>) -> u32 {
    return wid.y * nwg.x + wid.x;
}

fn workgroups_2d(groups: u32) -> vec3<u32> {
    if (groups == 0u) {
        return vec3<u32>(0u, 1u, 1u);
    }
    let y = (groups + MAX_WORKGROUPS_PER_DIM - 1u) / MAX_WORKGROUPS_PER_DIM;
    return vec3<u32>((groups + y - 1u) / y, y, 1u);
}

fn sigmoid(x: f32) -> f32 {
    return 1.0 / (1.0 + exp(-x));
}

fn hash_u32(v: u32) -> u32 {
    var x = v * 747796405u + 2891336453u;
    x = ((x >> ((x >> 28u) + 4u)) ^ x) * 277803737u;
    return (x >> 22u) ^ x;
}

fn hash_unit(v: u32) -> f32 {
    return f32(hash_u32(v) >> 8u) * (1.0 / 16777216.0);
}

// Rotation matrix of a quaternion stored w, x, y, z; a zero quaternion is the identity.
fn quat_to_mat3(q_in: vec4<f32>) -> mat3x3<f32> {
    let len2 = dot(q_in, q_in);
    var q = vec4<f32>(1.0, 0.0, 0.0, 0.0);
    if (len2 > 0.0) {
        q = q_in * inverseSqrt(len2);
    }
    let w = q.x;
    let x = q.y;
    let y = q.z;
    let z = q.w;
    return mat3x3<f32>(
        vec3<f32>(1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y + w * z), 2.0 * (x * z - w * y)),
        vec3<f32>(2.0 * (x * y - w * z), 1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z + w * x)),
        vec3<f32>(2.0 * (x * z + w * y), 2.0 * (y * z - w * x), 1.0 - 2.0 * (x * x + y * y)));
}

// Model-space displacement of the animated effects that move splats (mode 1 waves, 2 disintegrate).
fn effect_offset(u: PfUniforms, p: vec3<f32>, index: u32) -> vec3<f32> {
    let t = u.effect_time * u.effect_speed;
    let k = u.effect_intensity;
    if (u.effect_mode == 1u) {
        let r = max(u.radius_bound, 1e-3);
        return vec3<f32>(0.0, k * 0.05 * r * sin(6.2831853 * (length(p.xz) / r * 2.0 - t * 0.5)), 0.0);
    }
    if (u.effect_mode == 2u) {
        let phase = fract(t * 0.1 + hash_unit(index));
        return vec3<f32>(0.0, k * phase * 0.2 * max(u.radius_bound, 1e-3), 0.0);
    }
    return vec3<f32>(0.0);
}

fn effect_opacity(u: PfUniforms, index: u32) -> f32 {
    if (u.effect_mode == 2u) {
        let phase = fract(u.effect_time * u.effect_speed * 0.1 + hash_unit(index));
        return clamp(1.0 - phase * min(u.effect_intensity, 1.0), 0.0, 1.0);
    }
    return 1.0;
}

// EWA splatting (Zwicker et al.) as used by 3D Gaussian Splatting (Kerbl et al. 2023): the 3D
// covariance R S S^T R^T is carried to camera space, projected with the local affine Jacobian of the
// pinhole mapping, widened by the low-pass filter and inverted into the conic. The footprint is the
// axis-aligned box of the ellipse where the splat's alpha reaches one 8-bit step.
fn project_splat(u: PfUniforms, index: u32, position: vec3<f32>, rotation: vec4<f32>, log_scale: vec3<f32>,
                 logit: f32) -> SplatGeom {
    var g: SplatGeom;
    g.visible = false;
    let p = position + effect_offset(u, position, index);
    let world = (u.model * vec4<f32>(p, 1.0)).xyz;
    let cam = (u.view * vec4<f32>(world, 1.0)).xyz;
    g.world = world;
    g.depth = cam.z;
    if (!(cam.z > NEAR_Z)) {
        return g;
    }
    let opacity = sigmoid(logit) * effect_opacity(u, index);
    g.opacity = opacity;
    if (!(opacity >= ALPHA_MIN)) {
        return g;
    }

    // 3D covariance factor M = R S; Sigma = M M^T.
    let s = exp(log_scale);
    let r = quat_to_mat3(rotation);
    let m = mat3x3<f32>(r[0] * s.x, r[1] * s.y, r[2] * s.z);
    let view3 = mat3x3<f32>(u.view[0].xyz, u.view[1].xyz, u.view[2].xyz);
    let model3 = mat3x3<f32>(u.model[0].xyz, u.model[1].xyz, u.model[2].xyz);
    let tm = view3 * model3 * m;
    let cov = tm * transpose(tm);

    // Jacobian of (fx x / z + cx, cy - fy y / z), evaluated at a point clamped to the guard band.
    let inv_z = 1.0 / cam.z;
    let lim = FRUSTUM_GUARD * 0.5 * vec2<f32>(f32(u.size.x), f32(u.size.y)) / u.focal;
    let txz = clamp(cam.x * inv_z, -lim.x, lim.x);
    let tyz = clamp(cam.y * inv_z, -lim.y, lim.y);
    let j0 = vec3<f32>(u.focal.x * inv_z, 0.0, -u.focal.x * txz * inv_z);
    let j1 = vec3<f32>(0.0, -u.focal.y * inv_z, u.focal.y * tyz * inv_z);
    let cj0 = cov * j0;
    let cj1 = cov * j1;
    let a = dot(j0, cj0) + LOW_PASS;
    let b = dot(j0, cj1);
    let c = dot(j1, cj1) + LOW_PASS;
    let det = a * c - b * b;
    if (!(det > 0.0)) {
        return g;
    }
    let inv_det = 1.0 / det;
    g.conic = vec3<f32>(c * inv_det, -b * inv_det, a * inv_det);
    g.mean = vec2<f32>(u.focal.x * cam.x * inv_z + u.principal.x, u.principal.y - u.focal.y * cam.y * inv_z);

    let extent = 2.0 * log(255.0 * opacity);
    let half = max(sqrt(max(extent, 0.0) * vec2<f32>(a, c)), vec2<f32>(u.min_radius));
    g.radius = max(half.x, half.y);
    let lo = g.mean - half;
    let hi = g.mean + half;
    let w = f32(u.size.x);
    let h = f32(u.size.y);
    if (!(hi.x >= 0.0 && hi.y >= 0.0 && lo.x < w && lo.y < h)) {
        return g;
    }
    let tmax = vec2<f32>(f32(u.tiles.x - 1u), f32(u.tiles.y - 1u));
    let tlo = clamp(floor(lo / f32(TILE_SIZE)), vec2<f32>(0.0), tmax);
    let thi = clamp(floor(hi / f32(TILE_SIZE)), vec2<f32>(0.0), tmax);
    g.tile_min = vec2<u32>(tlo);
    g.tile_max = vec2<u32>(thi);
    g.visible = true;
    return g;
}

fn tile_count(g: SplatGeom) -> u32 {
    let e = g.tile_max - g.tile_min + vec2<u32>(1u);
    return e.x * e.y;
}

// ---- Rasterizer helpers ----

// Camera-space ray (z = 1) through a pixel position.
fn camera_ray(u: RastUniforms, p: vec2<f32>) -> vec3<f32> {
    return vec3<f32>((p.x - u.principal.x) / u.focal.x, -(p.y - u.principal.y) / u.focal.y, 1.0);
}

fn world_dir(u: RastUniforms, ray: vec3<f32>) -> vec3<f32> {
    return (u.inv_view * vec4<f32>(ray, 0.0)).xyz;
}

fn procedural_sky(dir_in: vec3<f32>) -> vec3<f32> {
    let dir = normalize(dir_in);
    let up = clamp(dir.y, -1.0, 1.0);
    let zenith = vec3<f32>(0.18, 0.36, 0.72);
    let horizon = vec3<f32>(0.72, 0.80, 0.90);
    let ground = vec3<f32>(0.22, 0.20, 0.18);
    if (up >= 0.0) {
        return mix(horizon, zenith, pow(up, 0.45));
    }
    return mix(horizon, ground, pow(-up, 0.35));
}

// Equirectangular texture coordinates of a world direction (+y up, u = 0.5 looking down -z).
fn equirect_uv(dir_in: vec3<f32>) -> vec2<f32> {
    let dir = normalize(dir_in);
    let u = atan2(dir.x, -dir.z) * (0.5 / 3.14159265) + 0.5;
    let v = acos(clamp(dir.y, -1.0, 1.0)) / 3.14159265;
    return vec2<f32>(u, v);
}

// Background for a pixel; `env` is the environment sample, used in mode 3 when the map is in use.
fn background_color(u: RastUniforms, p: vec2<f32>, env: vec4<f32>) -> vec4<f32> {
    switch (u.background_mode) {
        case 1u: {
            let t = clamp(p.y / f32(u.size.y), 0.0, 1.0);
            return mix(u.grad_top, u.grad_bottom, t);
        }
        case 2u: {
            return vec4<f32>(procedural_sky(world_dir(u, camera_ray(u, p))), 1.0);
        }
        case 3u: {
            if (u.env_in_use != 0u) {
                return vec4<f32>(env.rgb, 1.0);
            }
            return u.clear_color;
        }
        default: {
            return u.clear_color;
        }
    }
}

// Exposure, contrast, saturation, gamma and tint applied to a splat colour.
fn grade_color(u: RastUniforms, c_in: vec3<f32>) -> vec3<f32> {
    // Neutral settings are skipped so that the default look reproduces the SH colour exactly.
    var c = max(c_in * u.ambient * u.grading.x, vec3<f32>(0.0));
    if (u.grading.w != 1.0) {
        c = max((c - vec3<f32>(0.5)) * u.grading.w + vec3<f32>(0.5), vec3<f32>(0.0));
    }
    if (u.grading.z != 1.0) {
        let luma = dot(c, vec3<f32>(0.2126, 0.7152, 0.0722));
        c = max(mix(vec3<f32>(luma), c, u.grading.z), vec3<f32>(0.0));
    }
    if (u.grading.y != 1.0) {
        c = pow(c, vec3<f32>(1.0 / u.grading.y));
    }
    return c * u.tint.rgb;
}

struct GridHit {
    depth: f32,   // camera-space z of the hit, or a huge value without one
    color: vec3<f32>,
    alpha: f32,
}

// Grid on the horizontal plane through the grid centre, faded towards its range.
fn grid_hit(u: RastUniforms, p: vec2<f32>) -> GridHit {
    var hit: GridHit;
    hit.depth = 3.0e38;
    hit.alpha = 0.0;
    hit.color = vec3<f32>(0.0);
    let ray = camera_ray(u, p);
    let dir = world_dir(u, ray); // unnormalised: t along it is camera-space z
    let origin = u.inv_view[3].xyz;
    if (abs(dir.y) < 1e-6) {
        return hit;
    }
    let t = (u.grid_center.y - origin.y) / dir.y;
    if (!(t > NEAR_Z)) {
        return hit;
    }
    let q = origin + dir * t - u.grid_center;
    let extent = max(abs(q.x), abs(q.z));
    if (extent > u.grid_range) {
        return hit;
    }
    // World size of one pixel at the hit, stretched by the grazing angle.
    let pixel = t / max(u.focal.y, 1e-3) * length(dir) / max(abs(dir.y) / length(dir), 0.05);
    let cell = q.xz / u.grid_spacing;
    let dist = abs(fract(cell + vec2<f32>(0.5)) - vec2<f32>(0.5)) * u.grid_spacing;
    let line = 1.0 - smoothstep(0.0, pixel, min(dist.x, dist.y));
    var color = vec3<f32>(0.62, 0.64, 0.68);
    if (abs(q.z) < pixel) {
        color = vec3<f32>(0.9, 0.25, 0.25); // x axis
    } else if (abs(q.x) < pixel) {
        color = vec3<f32>(0.25, 0.45, 0.95); // z axis
    }
    let fade = 1.0 - smoothstep(0.7 * u.grid_range, u.grid_range, extent);
    hit.alpha = clamp(line * fade * u.grid_opacity, 0.0, 1.0);
    hit.color = color;
    hit.depth = t;
    return hit;
}

// Output word of a pixel: RGBA8, red in the lowest byte.
fn pack_pixel(rgb: vec3<f32>, alpha: f32) -> u32 {
    return pack4x8unorm(vec4<f32>(clamp(rgb, vec3<f32>(0.0), vec3<f32>(1.0)), clamp(alpha, 0.0, 1.0)));
}

// Blue-green-yellow-red ramp for the debug modes, t in [0, 1].
fn heat_ramp(t_in: f32) -> vec3<f32> {
    let t = clamp(t_in, 0.0, 1.0);
    let r = clamp(1.5 - abs(4.0 * t - 3.0), 0.0, 1.0);
    let g = clamp(1.5 - abs(4.0 * t - 2.0), 0.0, 1.0);
    let b = clamp(1.5 - abs(4.0 * t - 1.0), 0.0, 1.0);
    return vec3<f32>(r, g, b);
}

// ---- Debug displays of the general rasterizer (its portable and subgroup kernels) ----

const MODE_BEAUTY: u32 = 0u;
const MODE_DEPTH: u32 = 1u;
const MODE_OPACITY: u32 = 2u;
const MODE_RADIUS: u32 = 3u;
const MODE_TILE_HEATMAP: u32 = 4u;
const MODE_OVERDRAW: u32 = 5u;

// Colour of a splat drawn as a point: graded colour, opacity, depth and index in the depth order.
fn point_color(u: RastUniforms, color: vec3<f32>, opacity: f32, depth: f32, gid: u32) -> vec3<f32> {
    switch (u.point_color_mode) {
        case 1u: {
            return vec3<f32>(opacity);
        }
        case 2u: {
            return heat_ramp(1.0 / (1.0 + 0.1 * depth));
        }
        case 3u: {
            let h = hash_u32(gid);
            return vec3<f32>(f32(h & 255u), f32((h >> 8u) & 255u), f32((h >> 16u) & 255u)) / 255.0;
        }
        default: {
            return color;
        }
    }
}

// Radius in pixels of a point at camera-space depth `depth`.
fn point_radius(u: RastUniforms, depth: f32) -> f32 {
    var r = 0.5 * u.point_size;
    if (u.depth_attenuation != 0u) {
        r = r * clamp(5.0 / max(depth, NEAR_Z), 0.25, 2.0);
    }
    return r;
}

// Coverage of pixel position p by a point of radius r at `mean`.
fn point_alpha(u: RastUniforms, mean: vec2<f32>, r: f32, p: vec2<f32>) -> f32 {
    let d = length(mean - p);
    return u.point_opacity * clamp(r + 0.5 - d, 0.0, 1.0);
}

// Inverse of the rigid camera-to-world matrix.
fn world_to_camera(u: RastUniforms, q: vec3<f32>) -> vec3<f32> {
    let r = mat3x3<f32>(u.inv_view[0].xyz, u.inv_view[1].xyz, u.inv_view[2].xyz);
    return transpose(r) * (q - u.inv_view[3].xyz);
}

// Corner i (bit 0: x, bit 1: y, bit 2: z at the maximum) of the bounds guide in camera space.
fn bounds_corner(u: RastUniforms, i: u32) -> vec3<f32> {
    let corner = select(u.bounds_min, u.bounds_max, vec3<bool>((i & 1u) != 0u, (i & 2u) != 0u, (i & 4u) != 0u));
    return world_to_camera(u, (u.model * vec4<f32>(corner, 1.0)).xyz);
}

fn to_pixel(u: RastUniforms, c: vec3<f32>) -> vec2<f32> {
    return vec2<f32>(u.focal.x * c.x / c.z + u.principal.x, u.principal.y - u.focal.y * c.y / c.z);
}

// Screen distance in pixels from p to the box edge between corners a and b, clipped to the near plane.
fn edge_distance(u: RastUniforms, a_in: vec3<f32>, b_in: vec3<f32>, p: vec2<f32>) -> f32 {
    var a = a_in;
    var b = b_in;
    if (a.z < NEAR_Z && b.z < NEAR_Z) {
        return 1e9;
    }
    if (a.z < NEAR_Z) {
        a = mix(a, b, (NEAR_Z - a.z) / (b.z - a.z));
    } else if (b.z < NEAR_Z) {
        b = mix(b, a, (NEAR_Z - b.z) / (a.z - b.z));
    }
    let pa = to_pixel(u, a);
    let pb = to_pixel(u, b);
    let ab = pb - pa;
    let t = clamp(dot(p - pa, ab) / max(dot(ab, ab), 1e-12), 0.0, 1.0);
    return length(p - (pa + ab * t));
}

// Coverage of pixel position p by the bounds guide's edges, from its camera-space corners.
fn bounds_alpha(u: RastUniforms, corners: array<vec3<f32>, 8>, p: vec2<f32>) -> f32 {
    var best = 1e9;
    for (var e = 0u; e < 12u; e = e + 1u) {
        var a = 0u;
        var b = 0u;
        if (e < 4u) { // edges along x: corners differ in bit 0
            a = e << 1u;
            b = a | 1u;
        } else if (e < 8u) { // along y: bit 1
            let k = e - 4u;
            a = (k & 1u) | ((k & 2u) << 1u);
            b = a | 2u;
        } else { // along z: bit 2
            a = e - 8u;
            b = a | 4u;
        }
        best = min(best, edge_distance(u, corners[a], corners[b], p));
    }
    return u.bounds_opacity * (1.0 - smoothstep(0.5, 1.5, best));
}

// ---- Tile kernel helpers (the general and the beauty rasterizers) ----

// Environment sample behind a pixel; zero unless the background shows a loaded map.
fn sample_environment(u: RastUniforms, env: texture_2d<f32>, env_smp: sampler, p: vec2<f32>) -> vec4<f32> {
    if (u.background_mode != 3u || u.env_in_use == 0u) {
        return vec4<f32>(0.0);
    }
    let uv = equirect_uv(world_dir(u, camera_ray(u, p)));
    return textureSampleLevel(env, env_smp, uv, 0.0);
}

// Grid hit of a pixel when the grid is wanted there, otherwise no hit (zero alpha).
fn grid_hit_if(u: RastUniforms, p: vec2<f32>, wanted: bool) -> GridHit {
    if (wanted) {
        return grid_hit(u, p);
    }
    return GridHit(3.0e38, vec3<f32>(0.0), 0.0);
}

// Front-to-back "over" of one layer onto the colour and transmittance accumulated so far.
fn composite_over(color: ptr<function, vec3<f32>>, transmittance: ptr<function, f32>, layer: vec3<f32>,
                  alpha: f32) {
    *color = *color + layer * (alpha * *transmittance);
    *transmittance = *transmittance * (1.0 - alpha);
}

// Exponent of a splat's Gaussian at pixel position p (zero at the mean, negative elsewhere).
fn gaussian_power(mean: vec2<f32>, conic: vec3<f32>, p: vec2<f32>) -> f32 {
    let d = mean - p;
    return -0.5 * (conic.x * d.x * d.x + conic.z * d.y * d.y) - conic.y * d.x * d.y;
}

// Start of a tile: clears the workgroup's count of saturated pixels, waits for the setup written
// before the call and counts the pixels outside the image as saturated at once.
fn begin_tile(lid: u32, inside: bool, saturated: ptr<workgroup, atomic<u32>>) {
    if (lid == 0u) {
        atomicStore(saturated, 0u); // workgroup memory may start uninitialised
    }
    workgroupBarrier();
    if (!inside) {
        atomicAdd(saturated, 1u);
    }
}

// End of a batch: true, for the whole workgroup alike, once all 256 pixels of the tile are saturated.
fn tile_saturated(lid: u32, saturated: ptr<workgroup, atomic<u32>>, snapshot: ptr<workgroup, u32>) -> bool {
    workgroupBarrier();
    if (lid == 0u) {
        *snapshot = atomicLoad(saturated);
    }
    return workgroupUniformLoad(snapshot) >= 256u;
}
