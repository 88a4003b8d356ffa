#version 450
// Interface fragment stage (SPIR-V fallback of imgui_fragment.wgsl, same interface).

layout(set = 0, binding = 0) uniform Uniforms
{
    mat4 mvp;
    float gamma;
} uniforms;
layout(set = 0, binding = 1) uniform sampler uiSampler;
layout(set = 1, binding = 0) uniform texture2D uiTexture;

layout(location = 0) in vec4 inColor;
layout(location = 1) in vec2 inUv;

layout(location = 0) out vec4 outColor;

void main()
{
    vec4 color = inColor * texture(sampler2D(uiTexture, uiSampler), inUv);
    outColor = vec4(pow(color.rgb, vec3(uniforms.gamma)), color.a);
}
