#pragma once

// The command line of splat-render:
//
//   splat-render IN OUT.png [--size WxH] [--eye x,y,z --target x,y,z [--up x,y,z] | --view N of M]
//                           [--fov deg] [--sh-degree 0..3] [--background r,g,b] [--no-guides]
//
// Without a camera option the scene is framed as the viewer frames a new one.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vexa::tools
{

inline constexpr const char* kRenderUsage =
    "usage: splat-render IN OUT.png [--size WxH] [--eye x,y,z --target x,y,z [--up x,y,z] | --view N of M]\n"
    "                    [--fov deg] [--sh-degree 0..3] [--background r,g,b] [--no-guides]\n";

inline constexpr uint32_t kMaxRenderSide = 8192;

struct RenderView
{
    uint32_t index = 1; // N, 1-based
    uint32_t count = 1; // M
};

struct RenderCommand
{
    std::filesystem::path input;
    std::filesystem::path output;
    uint32_t width = 1280;
    uint32_t height = 720;
    std::optional<std::array<float, 3>> eye; // with target: an explicit camera
    std::optional<std::array<float, 3>> target;
    std::array<float, 3> up = {0.0f, 1.0f, 0.0f};
    std::optional<RenderView> view;  // an orbit position around the framed scene
    float fovDeg = 75.0f;            // vertical, the viewer's
    std::optional<int32_t> shDegree; // the model's (as uploaded) when absent
    std::array<float, 3> background = {0.0f, 0.0f, 0.0f};
    bool guides = true; // grid with its axis lines, and the bounding box
};

// Parses the arguments after the program name into `command`. Returns "" or the message naming the
// first bad argument.
std::string parseRenderCommand(std::span<const std::string_view> arguments, RenderCommand& command);

} // namespace vexa::tools
