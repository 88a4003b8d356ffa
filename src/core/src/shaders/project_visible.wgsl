// Evaluates every visible splat, in depth order, into its 52-byte projected record: screen mean,
// conic, footprint, opacity and SH colour for the view direction.

@group(0) @binding(0) var<storage, read> transforms: array<f32>;
@group(0) @binding(1) var<storage, read> sh_coeffs: array<f32>;
@group(0) @binding(2) var<storage, read> opacities: array<f32>;
@group(0) @binding(3) var<storage, read> global_from_compact_gid: array<u32>;
@group(0) @binding(4) var<storage, read_write> projected: array<Projected>;
@group(0) @binding(5) var<uniform> pf: PfUniforms;

fn sh_coeff(base: u32, k: u32) -> vec3<f32> {
    let o = base + k * 3u;
    return vec3<f32>(sh_coeffs[o], sh_coeffs[o + 1u], sh_coeffs[o + 2u]);
}

// Colour changes of the effects that do not move splats.
fn effect_color(c: vec3<f32>, world: vec3<f32>, index: u32) -> vec3<f32> {
    let t = pf.effect_time * pf.effect_speed;
    let k = min(pf.effect_intensity, 1.0);
    switch (pf.effect_mode) {
        case 5u: { // electronic: scan lines sweeping along y
            let band = 0.5 + 0.5 * sin(world.y * 12.0 - t * 4.0);
            return mix(c, vec3<f32>(0.1, 0.9, 1.0) * band, k * 0.6);
        }
        case 6u: { // deep meditation: slow breathing towards violet
            let breath = 0.5 + 0.5 * sin(t * 0.8);
            return mix(c, vec3<f32>(0.55, 0.35, 0.9) * (0.6 + 0.4 * breath), k * 0.5 * breath);
        }
        case 7u: { // flare: per-splat sparkle
            let spark = pow(0.5 + 0.5 * sin(t * 3.0 + hash_unit(index) * 6.2831853), 8.0);
            return c + vec3<f32>(1.0, 0.8, 0.5) * spark * k;
        }
        case 8u: { // magic: hue drift
            let h = fract(hash_unit(index) + t * 0.05);
            let rainbow = clamp(abs(fract(vec3<f32>(h) + vec3<f32>(0.0, 0.333, 0.667)) * 6.0 - vec3<f32>(3.0)) - vec3<f32>(1.0),
                                vec3<f32>(0.0), vec3<f32>(1.0));
            return mix(c, rainbow, k * 0.5);
        }
        default: {
            return c;
        }
    }
}

@compute @workgroup_size(256)
fn main(@builtin(workgroup_id) wid: vec3<u32>, @builtin(num_workgroups) nwg: vec3<u32>,
        @builtin(local_invocation_index) lid: u32) {
    let i = linear_workgroup(wid, nwg) * 256u + lid;
    if (i >= pf.num_visible) {
        return;
    }
    let index = global_from_compact_gid[i];
    let o = index * 10u;
    let position = vec3<f32>(transforms[o], transforms[o + 1u], transforms[o + 2u]);
    let rotation = vec4<f32>(transforms[o + 3u], transforms[o + 4u], transforms[o + 5u], transforms[o + 6u]);
    let log_scale = vec3<f32>(transforms[o + 7u], transforms[o + 8u], transforms[o + 9u]);
    let g = project_splat(pf, index, position, rotation, log_scale, opacities[index]);

    // The view direction in the splat's own frame: the model matrix is rotation times uniform scale,
    // so its transpose maps world directions back up to a positive factor.
    let model3 = mat3x3<f32>(pf.model[0].xyz, pf.model[1].xyz, pf.model[2].xyz);
    let to_splat = g.world - pf.camera_pos.xyz;
    var dir = vec3<f32>(0.0, 0.0, 1.0);
    let local_dir = transpose(model3) * to_splat;
    if (dot(local_dir, local_dir) > 0.0) {
        dir = normalize(local_dir);
    }
    let base = index * pf.sh_stride * 3u;
    var color = max(eval_sh(base, pf.sh_degree, dir), vec3<f32>(0.0));
    color = effect_color(color, g.world, index);

    var rec: Projected;
    rec.mean_x = g.mean.x;
    rec.mean_y = g.mean.y;
    rec.conic_a = g.conic.x;
    rec.conic_b = g.conic.y;
    rec.conic_c = g.conic.z;
    rec.color_r = color.r;
    rec.color_g = color.g;
    rec.color_b = color.b;
    rec.depth = g.depth;
    rec.radius = g.radius;
    if (g.visible) {
        rec.opacity = g.opacity;
        rec.tile_min = g.tile_min.x | (g.tile_min.y << 16u);
        rec.tile_max = g.tile_max.x | (g.tile_max.y << 16u);
    } else {
        // Counted visible by the projection pass but not here (rounding): keep its slots, draw nothing.
        rec.opacity = 0.0;
        rec.tile_min = 0u;
        rec.tile_max = 0u;
    }
    projected[i] = rec;
}
