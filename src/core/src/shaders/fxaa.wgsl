// FXAA (after Timothy Lottes' FXAA 3.11, the single-pass "lite" form): one invocation per pixel in
// 16 x 16 workgroups; pixels whose local luma contrast is low are copied unchanged.

@group(0) @binding(0) var src: texture_2d<f32>;
@group(0) @binding(1) var src_sampler: sampler;
@group(0) @binding(2) var dst: texture_storage_2d<rgba8unorm, write>;
@group(0) @binding(3) var<uniform> fu: vec4<f32>; // w, h, 1 / w, 1 / h

const SPAN_MAX: f32 = 8.0;
const REDUCE_MUL: f32 = 1.0 / 8.0;
const REDUCE_MIN: f32 = 1.0 / 128.0;
const EDGE_THRESHOLD: f32 = 0.125;
const EDGE_THRESHOLD_MIN: f32 = 0.0312;

fn luma(c: vec3<f32>) -> f32 {
    return dot(c, vec3<f32>(0.299, 0.587, 0.114));
}

fn tap(uv: vec2<f32>) -> vec4<f32> {
    return textureSampleLevel(src, src_sampler, uv, 0.0);
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let size = vec2<u32>(u32(fu.x), u32(fu.y));
    if (gid.x >= size.x || gid.y >= size.y) {
        return;
    }
    let texel = fu.zw;
    let uv = (vec2<f32>(gid.xy) + vec2<f32>(0.5)) * texel;
    let center = textureLoad(src, vec2<i32>(gid.xy), 0);
    let lm = luma(center.rgb);
    let lnw = luma(tap(uv + vec2<f32>(-1.0, -1.0) * texel).rgb);
    let lne = luma(tap(uv + vec2<f32>(1.0, -1.0) * texel).rgb);
    let lsw = luma(tap(uv + vec2<f32>(-1.0, 1.0) * texel).rgb);
    let lse = luma(tap(uv + vec2<f32>(1.0, 1.0) * texel).rgb);
    let lmin = min(lm, min(min(lnw, lne), min(lsw, lse)));
    let lmax = max(lm, max(max(lnw, lne), max(lsw, lse)));
    if (lmax - lmin < max(EDGE_THRESHOLD_MIN, lmax * EDGE_THRESHOLD)) {
        textureStore(dst, vec2<i32>(gid.xy), center);
        return;
    }
    var dir = vec2<f32>(-((lnw + lne) - (lsw + lse)), (lnw + lsw) - (lne + lse));
    let reduce = max((lnw + lne + lsw + lse) * (0.25 * REDUCE_MUL), REDUCE_MIN);
    let rcp_min = 1.0 / (min(abs(dir.x), abs(dir.y)) + reduce);
    dir = clamp(dir * rcp_min, vec2<f32>(-SPAN_MAX), vec2<f32>(SPAN_MAX)) * texel;
    let a = 0.5 * (tap(uv + dir * (1.0 / 3.0 - 0.5)).rgb + tap(uv + dir * (2.0 / 3.0 - 0.5)).rgb);
    let b = a * 0.5 + 0.25 * (tap(uv - dir * 0.5).rgb + tap(uv + dir * 0.5).rgb);
    let lb = luma(b);
    var rgb = b;
    if (lb < lmin || lb > lmax) {
        rgb = a;
    }
    textureStore(dst, vec2<i32>(gid.xy), vec4<f32>(rgb, center.a));
}
