#pragma once

// The program's window icon, drawn in code: three overlapping soft splats on a dark rounded tile.

#include <cstdint>
#include <vector>

namespace vexa
{

// Icon edge lengths handed to the window manager, smallest first.
inline constexpr int kWindowIconSizes[] = {16, 32, 48, 64};

// A size x size RGBA8 image, rows top to bottom, non-premultiplied alpha. Empty for size < 1.
std::vector<uint8_t> makeWindowIconPixels(int size);

} // namespace vexa
