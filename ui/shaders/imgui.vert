#version 450
// Interface vertex stage (SPIR-V fallback of imgui_vertex.wgsl, same interface).

layout(set = 0, binding = 0) uniform Uniforms
{
    mat4 mvp;
    float gamma;
} uniforms;

layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec2 inUv;
layout(location = 2) in vec4 inColor;

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec2 outUv;

void main()
{
    outColor = inColor;
    outUv = inUv;
    gl_Position = uniforms.mvp * vec4(inPosition, 0.0, 1.0);
}
