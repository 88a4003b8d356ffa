#pragma once

// Pure choices behind the surface configuration: the present mode asked for through the environment,
// the fallback when the surface does not offer it, and the swap-chain format. Values are the numeric
// WebGPU enumerations (WGPUPresentMode, WGPUTextureFormat) so this file needs no webgpu.h.

#include <cstdint>
#include <span>
#include <string_view>

namespace vexa
{

// WGPUPresentMode values.
inline constexpr uint32_t kPresentModeFifo = 1;
inline constexpr uint32_t kPresentModeFifoRelaxed = 2;
inline constexpr uint32_t kPresentModeImmediate = 3;
inline constexpr uint32_t kPresentModeMailbox = 4;

// WGPUTextureFormat values of the 8-bit colour formats a surface may list.
inline constexpr uint32_t kFormatRgba8Unorm = 0x16;
inline constexpr uint32_t kFormatRgba8UnormSrgb = 0x17;
inline constexpr uint32_t kFormatBgra8Unorm = 0x1B;
inline constexpr uint32_t kFormatBgra8UnormSrgb = 0x1C;

struct PresentModeParse
{
    uint32_t mode = kPresentModeFifo;
    bool recognised = true; // false: the text named no mode and Fifo stands in
};

// The mode named by a VEXA_PRESENT_MODE value: "immediate", "mailbox" or "fifo" in any ASCII case.
// Empty text gives Fifo (recognised); any other word gives Fifo with `recognised` false.
PresentModeParse parsePresentMode(std::string_view text);

// "Fifo", "Immediate", "Mailbox", or "Unknown" for every other value.
const char* presentModeName(uint32_t mode);

// `wanted` when `supported` lists it, otherwise Fifo (which every surface must offer).
uint32_t choosePresentMode(uint32_t wanted, std::span<const uint32_t> supported);

// True for the sRGB-encoding 8-bit formats.
bool isSrgbFormat(uint32_t format);

// The swap-chain format: the first listed 8-bit non-sRGB format (BGRA8Unorm or RGBA8Unorm), because
// the interface colours and the viewport image arrive already encoded and an sRGB target would encode
// them twice; otherwise the first listed format. 0 (Undefined) for an empty list.
uint32_t chooseSurfaceFormat(std::span<const uint32_t> formats);

} // namespace vexa
