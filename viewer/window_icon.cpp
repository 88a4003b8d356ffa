/*
 * Paints the icon by evaluating formulas at each pixel's centre, so the same shapes can be drawn
 * at different sizes without image files. A pixel starts with the tile colour and has the blobs of
 * kSplats blended over it in table order, so later ones cover earlier ones. Its alpha comes from
 * tileCoverage alone. Shapes are measured in tile edges, and the size only sets where samples fall
 * and how wide the soft edge is.
 */
#include "viewer/window_icon.h"

#include <algorithm>
#include <cmath>

namespace vexa
{

namespace
{

struct Splat
{
    float x, y; // centre, in tile units (0..1)
    float radiusX, radiusY;
    float angleRad;
    float r, g, b; // colour, 0..1
};

// Teal, amber and sky-blue blobs, the viewer's accent colours.
constexpr Splat kSplats[] = {
    {0.40f, 0.42f, 0.24f, 0.14f, 0.6f, 0.28f, 0.77f, 0.72f},
    {0.62f, 0.58f, 0.20f, 0.12f, -0.5f, 0.96f, 0.68f, 0.31f},
    {0.46f, 0.68f, 0.16f, 0.10f, 0.1f, 0.33f, 0.75f, 1.00f},
};

constexpr float kTileColor[3] = {0.08f, 0.09f, 0.11f};
constexpr float kCornerRadius = 0.22f; // of the tile's edge

// Coverage of a rounded square over [0, 1]^2 at (x, y), with a one-pixel soft edge.
float tileCoverage(float x, float y, float pixel)
{
    // Measures the distance from a smaller inner square and subtracts the corner radius, so
    // outside is negative within the tile. At an edge's middle it is 0 and coverage is 0.5. At the
    // corner (0, 0), dx and dy are 0.22, outside is about 0.091, and at size 16 (pixel 0.0625) the
    // result clamps to 0.
    const float inner = 0.5f - kCornerRadius;
    const float dx = std::max(std::fabs(x - 0.5f) - inner, 0.0f);
    const float dy = std::max(std::fabs(y - 0.5f) - inner, 0.0f);
    const float outside = std::sqrt(dx * dx + dy * dy) - kCornerRadius;
    return std::clamp(0.5f - outside / pixel, 0.0f, 1.0f);
}

} // namespace

std::vector<uint8_t> makeWindowIconPixels(int size)
{
    if (size < 1)
        return {};
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * static_cast<size_t>(size) * 4);
    const float pixel = 1.0f / static_cast<float>(size);

    for (int row = 0; row < size; ++row)
    {
        for (int column = 0; column < size; ++column)
        {
            // The added half moves the sample to the pixel's centre: column 0 at size 16 lies at
            // 0.03125.
            const float x = (static_cast<float>(column) + 0.5f) * pixel;
            const float y = (static_cast<float>(row) + 0.5f) * pixel;
            float color[3] = {kTileColor[0], kTileColor[1], kTileColor[2]};

            // each splat blends over the tile with a Gaussian falloff, like a rendered splat
            for (const Splat& splat : kSplats)
            {
                const float c = std::cos(splat.angleRad);
                const float s = std::sin(splat.angleRad);
                // Turns the offset from the splat's centre into the splat's own axes and divides
                // by its radii, so u * u + v * v is 1 on the ellipse. Alpha is 0.92 at the centre
                // and about 0.12 on that ellipse.
                const float u = ((x - splat.x) * c + (y - splat.y) * s) / splat.radiusX;
                const float v = (-(x - splat.x) * s + (y - splat.y) * c) / splat.radiusY;
                const float alpha = 0.92f * std::exp(-2.0f * (u * u + v * v));
                color[0] += (splat.r - color[0]) * alpha;
                color[1] += (splat.g - color[1]) * alpha;
                color[2] += (splat.b - color[2]) * alpha;
            }

            uint8_t* out = pixels.data() +
                           (static_cast<size_t>(row) * static_cast<size_t>(size) + static_cast<size_t>(column)) * 4;
            for (int channel = 0; channel < 3; ++channel)
                out[channel] = static_cast<uint8_t>(std::lround(std::clamp(color[channel], 0.0f, 1.0f) * 255.0f));
            out[3] = static_cast<uint8_t>(std::lround(tileCoverage(x, y, pixel) * 255.0f));
        }
    }
    return pixels;
}

} // namespace vexa
