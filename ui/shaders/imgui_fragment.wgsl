// Interface fragment stage: texture times vertex colour, with the target's gamma applied to RGB.

struct Uniforms {
    mvp: mat4x4f,
    gamma: f32,
};

struct FragmentInput {
    @location(0) color: vec4f,
    @location(1) uv: vec2f,
};

@group(0) @binding(0) var<uniform> uniforms: Uniforms;
@group(0) @binding(1) var uiSampler: sampler;
@group(1) @binding(0) var uiTexture: texture_2d<f32>;

@fragment
fn main(in: FragmentInput) -> @location(0) vec4f {
    let color = in.color * textureSample(uiTexture, uiSampler, in.uv);
    let rgb = pow(color.rgb, vec3f(uniforms.gamma));
    return vec4f(rgb, color.a);
}
