/*
 * Builds synthetic splat clouds that look like captured scenes. A scene becomes a list of textured
 * surfaces, which share the surface splats by area. Each splat samples a point, takes its colour
 * from a procedural texture and is written as a thin disc lying in the surface, and floaters then
 * fill the bounding box of those points. One SeededRandom runs through all of it, so adding,
 * removing or reordering a draw changes every splat after it. Heights are negative because up is
 * -y, and the writers store log scales, logit opacities and SH colour coefficients in an already
 * sized cloud.
 */
#include "tests/support/capture_scenes.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace vexa::test
{

namespace
{

using Vec3 = std::array<float, 3>;
using Colour = std::array<float, 3>; // linear display colour, 0..1

Vec3 add(Vec3 a, Vec3 b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

Vec3 scaled(Vec3 a, float s)
{
    return {a[0] * s, a[1] * s, a[2] * s};
}

float dot(Vec3 a, Vec3 b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec3 cross(Vec3 a, Vec3 b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Needs a non-zero vector, since the length is a divisor.
Vec3 normalised(Vec3 a)
{
    return scaled(a, 1.0f / std::sqrt(dot(a, a)));
}

// ---- Textures: procedural patterns in surface metres ----

float hashUnit(int64_t x, int64_t y, uint32_t salt)
{
    uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^
                 (static_cast<uint64_t>(salt) << 17);
    h = (h ^ (h >> 31)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 29)) * 0x94D049BB133111EBull;
    // Keeps 24 bits and divides by 2^24, so the result stays below 1 and a float holds it exactly.
    // The value depends on the arguments alone and uses up no draw from SeededRandom.
    return static_cast<float>((h ^ (h >> 32)) & 0xFFFFFF) / 16777216.0f;
}

// Smooth value noise with features about `cell` metres apart, in [0, 1).
float valueNoise(float s, float t, float cell, uint32_t salt)
{
    const float x = s / cell;
    const float y = t / cell;
    // Rounding down, not towards zero, keeps the weights in [0, 1) for negative coordinates: s =
    // -0.01 with cell 0.04 gives x = -0.25, cell -1 and offset 0.75.
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const int64_t ix = static_cast<int64_t>(fx);
    const int64_t iy = static_cast<int64_t>(fy);
    // The curve has zero slope at 0 and 1, so neighbouring cells join without a visible crease.
    const auto smooth = [](float f) { return f * f * (3.0f - 2.0f * f); };
    const float wx = smooth(x - fx);
    const float wy = smooth(y - fy);
    const float top = hashUnit(ix, iy, salt) * (1 - wx) + hashUnit(ix + 1, iy, salt) * wx;
    const float bottom = hashUnit(ix, iy + 1, salt) * (1 - wx) + hashUnit(ix + 1, iy + 1, salt) * wx;
    return top * (1 - wy) + bottom * wy;
}

Colour mix(Colour a, Colour b, float f)
{
    return {a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f};
}

// The clamp matters because callers pass factors above 1, up to about 1.2 for tiles and bricks.
Colour shade(Colour c, float f)
{
    return {std::clamp(c[0] * f, 0.0f, 1.0f), std::clamp(c[1] * f, 0.0f, 1.0f), std::clamp(c[2] * f, 0.0f, 1.0f)};
}

// The colour of texture `pattern` at surface coordinates (s, t): planks, tiles, bricks, stripes with
// dots, rings and mottled plaster, each with its own palette; detail from 2 cm up to half a metre.
Colour textureColour(uint32_t pattern, float s, float t)
{
    const float grain = valueNoise(s, t, 0.04f, pattern) * 0.5f + valueNoise(s, t, 0.15f, pattern + 7) * 0.5f;
    // The remainder picks the design while the full number salts the noise, so patterns 0 and 6
    // are both planks but differ in tone and grain.
    switch (pattern % 6)
    {
    case 0: // wooden planks 20 cm wide, each its own tone, grain along them
    {
        const float plank = std::floor(t / 0.2f);
        const float tone = hashUnit(static_cast<int64_t>(plank), 3, pattern);
        const float streak = 0.5f + 0.5f * std::sin(s * 9.0f + valueNoise(s, t, 0.3f, pattern + 1) * 12.0f);
        const bool seam = t - plank * 0.2f < 0.01f;
        const Colour wood = mix({0.45f, 0.27f, 0.13f}, {0.78f, 0.56f, 0.33f}, tone);
        return seam ? Colour{0.12f, 0.07f, 0.04f} : shade(wood, 0.85f + 0.25f * streak * grain);
    }
    case 1: // 30 cm tiles in two colours with 1.5 cm grout
    {
        const float u = s / 0.3f - std::floor(s / 0.3f);
        const float v = t / 0.3f - std::floor(t / 0.3f);
        if (u < 0.05f || v < 0.05f)
            return {0.85f, 0.85f, 0.8f};
        // An odd sum leaves 1 or, for negative cells, -1; both convert to true, so the two colours
        // keep alternating across zero.
        const bool dark = (static_cast<int64_t>(std::floor(s / 0.3f)) + static_cast<int64_t>(std::floor(t / 0.3f))) % 2;
        const Colour tile = dark ? Colour{0.15f, 0.2f, 0.45f} : Colour{0.9f, 0.75f, 0.35f};
        return shade(tile, 0.8f + 0.4f * grain);
    }
    case 2: // bricks 30 x 15 cm, rows offset by half a brick
    {
        const float row = std::floor(t / 0.15f);
        const float shifted = s + (static_cast<int64_t>(row) % 2 ? 0.15f : 0.0f);
        const float brick = std::floor(shifted / 0.3f);
        if (t - row * 0.15f < 0.02f || shifted - brick * 0.3f < 0.02f)
            return {0.7f, 0.68f, 0.62f};
        const float tone = hashUnit(static_cast<int64_t>(brick), static_cast<int64_t>(row), pattern);
        return shade(mix({0.55f, 0.18f, 0.12f}, {0.75f, 0.35f, 0.2f}, tone), 0.8f + 0.4f * grain);
    }
    case 3: // wallpaper: stripes 25 cm apart with a dot in every stripe
    {
        const float u = s / 0.25f - std::floor(s / 0.25f);
        const float v = t / 0.25f - std::floor(t / 0.25f);
        const float dx = u - 0.5f;
        const float dy = v - 0.5f;
        // 0.04 is the squared radius in cell units: 0.2 of a 25 cm cell gives dots of 5 cm radius.
        if (dx * dx + dy * dy < 0.04f)
            return {0.85f, 0.2f, 0.3f};
        const Colour base = u < 0.2f ? Colour{0.25f, 0.45f, 0.3f} : Colour{0.88f, 0.86f, 0.78f};
        return shade(base, 0.9f + 0.2f * grain);
    }
    case 4: // rings 12 cm apart around the middle of the surface
    {
        // The rings centre on s = t = 0, which is the corner of a Rect and a point on the equator
        // of a Sphere.
        const float r = std::sqrt(s * s + t * t);
        const float band = 0.5f + 0.5f * std::sin(r * 2.0f * std::numbers::pi_v<float> / 0.12f);
        return shade(mix({0.1f, 0.35f, 0.6f}, {0.95f, 0.9f, 0.7f}, band), 0.85f + 0.3f * grain);
    }
    default: // mottled plaster with a few dark cracks
    {
        // A crack follows the contour where the noise passes through 0.5. Widening the 0.015 band
        // below thickens the lines without moving them.
        const float crack = std::fabs(valueNoise(s, t, 0.5f, pattern + 3) - 0.5f);
        const Colour plaster = mix({0.55f, 0.6f, 0.62f}, {0.9f, 0.88f, 0.82f}, grain);
        return crack < 0.015f ? Colour{0.2f, 0.2f, 0.22f} : plaster;
    }
    }
}

// ---- Surfaces ----

// A point on a surface: its frame and texture coordinates.
struct SurfacePoint
{
    Vec3 position{};
    Vec3 u{}; // unit tangents and normal, right-handed
    Vec3 v{};
    Vec3 normal{};
    // Texture coordinates in metres, so a pattern keeps its real size whatever the size of the
    // surface.
    float s = 0;
    float t = 0;
};

enum class Shape
{
    Rect,
    Sphere,   // centre, radius
    Cylinder, // bottom centre, radius, height; stands towards -y
};

// A tagged record: shape decides which of the fields below are read, and both area and sample must
// handle every Shape.
struct Surface
{
    Shape shape = Shape::Rect;
    TexturedRect rect; // Rect
    Vec3 centre{};     // Sphere and Cylinder
    float radius = 0;  // Sphere and Cylinder
    float height = 0;  // Cylinder
    uint32_t pattern = 0;

    // Must cover the same region that sample draws from, or the splat density would differ between
    // surfaces. The Rect case takes the edges as perpendicular, and the Cylinder counts its side
    // only, as sample puts nothing on the ends.
    float area() const
    {
        const float pi = std::numbers::pi_v<float>;
        switch (shape)
        {
        case Shape::Rect:
            return std::sqrt(dot(rect.uEdge, rect.uEdge)) * std::sqrt(dot(rect.vEdge, rect.vEdge));
        case Shape::Sphere:
            return 4.0f * pi * radius * radius;
        case Shape::Cylinder:
            return 2.0f * pi * radius * height;
        }
        return 0;
    }

    // Draws two random numbers for a uniformly distributed point, then fills in its tangents and
    // texture coordinates. On the sphere and the cylinder the normal points outwards.
    SurfacePoint sample(SeededRandom& random) const
    {
        SurfacePoint p;
        switch (shape)
        {
        case Shape::Rect:
        {
            const float a = random.uniform(0, 1);
            const float b = random.uniform(0, 1);
            p.position = add(rect.corner, add(scaled(rect.uEdge, a), scaled(rect.vEdge, b)));
            p.u = normalised(rect.uEdge);
            p.v = normalised(rect.vEdge);
            p.s = a * std::sqrt(dot(rect.uEdge, rect.uEdge));
            p.t = b * std::sqrt(dot(rect.vEdge, rect.vEdge));
            break;
        }
        case Shape::Sphere:
        {
            // uniform on the sphere: z uniform in [-1, 1], longitude uniform
            const float z = random.uniform(-1, 1);
            const float phi = random.uniform(0, 2.0f * std::numbers::pi_v<float>);
            const float r = std::sqrt(std::max(0.0f, 1 - z * z));
            const Vec3 n = {r * std::cos(phi), z, r * std::sin(phi)};
            p.position = add(centre, scaled(n, radius));
            // Near the y axis the cross product with (0, 1, 0) shrinks towards zero and could not
            // be normalised, so within about 8 degrees of it the x axis takes over.
            const Vec3 pole = std::fabs(n[1]) < 0.99f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
            p.u = normalised(cross(pole, n));
            p.v = cross(n, p.u);
            p.s = phi * radius;
            p.t = std::asin(z) * radius;
            break;
        }
        case Shape::Cylinder:
        {
            const float phi = random.uniform(0, 2.0f * std::numbers::pi_v<float>);
            const float h = random.uniform(0, height);
            const Vec3 n = {std::cos(phi), 0, std::sin(phi)};
            p.position = add(centre, add(scaled(n, radius), Vec3{0, -h, 0}));
            p.u = {-n[2], 0, n[0]};
            p.v = {0, -1, 0};
            p.s = phi * radius;
            p.t = h;
            break;
        }
        }
        // The result is not normalised, so each case has to leave u and v as perpendicular unit
        // vectors.
        p.normal = cross(p.u, p.v);
        return p;
    }
};

Surface rectSurface(Vec3 corner, Vec3 uEdge, Vec3 vEdge, uint32_t pattern)
{
    Surface surface;
    surface.rect = {corner, uEdge, vEdge, pattern};
    surface.pattern = pattern;
    return surface;
}

// The five visible faces of a box standing on the ground (y = 0) from `low` (x, z) with `size`.
void addBox(std::vector<Surface>& surfaces, float x, float z, Vec3 size, uint32_t pattern)
{
    // Up is -y, so a box 0.8 high has its top at y = -0.8. The top takes the given pattern, the
    // two faces along x the next one and the two along z the one after; pattern 4 thus gives
    // rings, plaster and planks.
    const float top = -size[1];
    surfaces.push_back(rectSurface({x, top, z}, {size[0], 0, 0}, {0, 0, size[2]}, pattern));
    surfaces.push_back(rectSurface({x, 0, z}, {size[0], 0, 0}, {0, top, 0}, pattern + 1));
    surfaces.push_back(rectSurface({x, 0, z + size[2]}, {size[0], 0, 0}, {0, top, 0}, pattern + 1));
    surfaces.push_back(rectSurface({x, 0, z}, {0, 0, size[2]}, {0, top, 0}, pattern + 2));
    surfaces.push_back(rectSurface({x + size[0], 0, z}, {0, 0, size[2]}, {0, top, 0}, pattern + 2));
}

std::vector<Surface> sceneSurfaces(CaptureScene scene)
{
    std::vector<Surface> surfaces;
    if (scene == CaptureScene::Room)
    {
        // The room has no ceiling and no wall at z = -3, which leaves it open on that side.
        surfaces.push_back(rectSurface({-3, 0, -3}, {6, 0, 0}, {0, 0, 6}, 0));         // floor
        surfaces.push_back(rectSurface({-3, 0, 3}, {6, 0, 0}, {0, -2.5f, 0}, 3));      // back wall
        surfaces.push_back(rectSurface({-3, 0, -3}, {0, 0, 6}, {0, -2.5f, 0}, 2));     // left wall
        surfaces.push_back(rectSurface({3, 0, -3}, {0, 0, 6}, {0, -2.5f, 0}, 5));      // right wall
        // Raised 1 cm so that its splats do not lie in the same plane as those of the floor.
        surfaces.push_back(rectSurface({-1, -0.01f, -1}, {2, 0, 0}, {0, 0, 1.4f}, 4)); // rug on the floor
        addBox(surfaces, 0.5f, 1.2f, {1.4f, 0.8f, 0.9f}, 1);                           // a low cabinet
        addBox(surfaces, -2.6f, 1.6f, {0.6f, 1.8f, 0.9f}, 4);                          // a tall cupboard
    }
    else
    {
        surfaces.push_back(rectSurface({-4, 0, -4}, {8, 0, 0}, {0, 0, 8}, 1)); // ground
        Surface sphere;
        sphere.shape = Shape::Sphere;
        // With radius 1 and its centre at y = -1, the sphere just touches the ground.
        sphere.centre = {-0.8f, -1.0f, 0.2f};
        sphere.radius = 1.0f;
        sphere.pattern = 4;
        surfaces.push_back(sphere);
        addBox(surfaces, 0.7f, -1.6f, {1.2f, 1.2f, 1.2f}, 2);
        Surface cylinder;
        cylinder.shape = Shape::Cylinder;
        cylinder.centre = {1.4f, 0.0f, 1.6f};
        cylinder.radius = 0.5f;
        cylinder.height = 1.6f;
        cylinder.pattern = 3;
        surfaces.push_back(cylinder);
    }
    return surfaces;
}

// ---- Splats ----

// The unit quaternion (w, x, y, z) of the rotation whose columns are a, b and c.
std::array<float, 4> quaternionOfFrame(Vec3 a, Vec3 b, Vec3 c)
{
    // The columns must be perpendicular unit vectors forming a right-handed frame, because a
    // quaternion cannot express a mirrored one.
    const float m00 = a[0], m10 = a[1], m20 = a[2];
    const float m01 = b[0], m11 = b[1], m21 = b[2];
    const float m02 = c[0], m12 = c[1], m22 = c[2];
    const float trace = m00 + m11 + m22;
    std::array<float, 4> q;
    // Each branch divides by a component known not to be near zero. A half turn about x has the
    // diagonal (1, -1, -1) and trace -1; the first formula would divide by zero there, while the
    // second gets s = 4 and q = (0, 1, 0, 0).
    if (trace > 0)
    {
        const float s = 2.0f * std::sqrt(trace + 1.0f);
        q = {0.25f * s, (m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s};
    }
    else if (m00 > m11 && m00 > m22)
    {
        const float s = 2.0f * std::sqrt(1.0f + m00 - m11 - m22);
        q = {(m21 - m12) / s, 0.25f * s, (m01 + m10) / s, (m02 + m20) / s};
    }
    else if (m11 > m22)
    {
        const float s = 2.0f * std::sqrt(1.0f + m11 - m00 - m22);
        q = {(m02 - m20) / s, (m01 + m10) / s, 0.25f * s, (m12 + m21) / s};
    }
    else
    {
        const float s = 2.0f * std::sqrt(1.0f + m22 - m00 - m11);
        q = {(m10 - m01) / s, (m02 + m20) / s, (m12 + m21) / s, 0.25f * s};
    }
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (float& c : q)
        c /= length;
    return q;
}

// The opacity must lie strictly between 0 and 1 to give a finite result; the callers here stay
// within 0.05 to 0.995.
float logit(float opacity)
{
    return std::log(opacity / (1.0f - opacity));
}

// Higher SH coefficients: a faint sheen shared by a surface plus a little per-splat variation.
void writeSh(tes::SplatCloud& cloud, size_t i, uint32_t pattern, SeededRandom& random)
{
    const size_t perChannel = static_cast<size_t>(tes::shRestCount(cloud.shDegree));
    for (size_t k = 0; k < perChannel; ++k)
        for (size_t c = 0; c < 3; ++c)
        {
            // The sheen comes from a hash of coefficient, channel and pattern, so splats of equal
            // pattern share it. The integer division k / 3 makes it fade: up to 0.06 either way
            // for k = 0 to 2, 0.03 for k = 3 to 5.
            const float sheen = (hashUnit(static_cast<int64_t>(k), static_cast<int64_t>(c), pattern + 11) - 0.5f) *
                                0.12f / static_cast<float>(k / 3 + 1);
            // Each splat's coefficients are contiguous, with the three channels of one coefficient
            // side by side.
            cloud.sh[(i * perChannel + k) * 3 + c] = sheen + random.uniform(-0.03f, 0.03f);
        }
}

void writeSurfaceSplat(tes::SplatCloud& cloud, size_t i, const SurfacePoint& p, uint32_t pattern, float spacing,
                       SeededRandom& random)
{
    std::copy_n(p.position.begin(), 3, cloud.positions.begin() + static_cast<std::ptrdiff_t>(3 * i));
    // Flat: the two in-plane axes about the spacing, the normal axis a hundredth of that; turned
    // about the normal at random.
    const float major = spacing * random.uniform(0.55f, 1.0f);
    // Taken as a fraction of major, so the first axis is never shorter than the second.
    const float minor = major * random.uniform(0.45f, 1.0f);
    const float thin = spacing * random.uniform(0.005f, 0.02f);
    // The axis order has to match the columns given to quaternionOfFrame below: the thin third
    // scale belongs to the normal.
    cloud.scales[3 * i] = std::log(major);
    cloud.scales[3 * i + 1] = std::log(minor);
    cloud.scales[3 * i + 2] = std::log(thin);
    // Half a turn covers every orientation, as an ellipse turned by pi looks the same.
    const float angle = random.uniform(0, std::numbers::pi_v<float>);
    const Vec3 a = add(scaled(p.u, std::cos(angle)), scaled(p.v, std::sin(angle)));
    // The normal comes first in this product to make a, b and normal right-handed, as
    // quaternionOfFrame needs.
    const Vec3 b = cross(p.normal, a);
    const std::array<float, 4> q = quaternionOfFrame(a, b, p.normal);
    std::copy(q.begin(), q.end(), cloud.rotations.begin() + static_cast<std::ptrdiff_t>(4 * i));
    // mostly opaque, as trained surfaces are
    const float opacity = random.unit() < 0.85 ? random.uniform(0.85f, 0.995f) : random.uniform(0.2f, 0.85f);
    cloud.alphas[i] = logit(opacity);
    const Colour colour = textureColour(pattern, p.s, p.t);
    for (size_t c = 0; c < 3; ++c)
    {
        const float jittered = std::clamp(colour[c] + random.uniform(-0.03f, 0.03f), 0.0f, 1.0f);
        // Inverts colour = 0.5 + kShC0 * coefficient, so mid grey is stored as 0.
        cloud.colors[3 * i + c] = (jittered - 0.5f) / tes::kShC0;
    }
    writeSh(cloud, i, pattern, random);
}

// A blob of a few spacings, faint to half opaque, of any colour, anywhere in the box.
void writeFloater(tes::SplatCloud& cloud, size_t i, Vec3 low, Vec3 high, float spacing, SeededRandom& random)
{
    for (size_t d = 0; d < 3; ++d)
    {
        cloud.positions[3 * i + d] = random.uniform(low[d], high[d]);
        // Each axis gets its own draw, so a floater is a lumpy ellipsoid and not a disc like the
        // surface splats.
        cloud.scales[3 * i + d] = std::log(spacing * random.uniform(0.8f, 4.0f));
    }
    const std::array<float, 4> q = randomUnitQuaternion(random);
    std::copy(q.begin(), q.end(), cloud.rotations.begin() + static_cast<std::ptrdiff_t>(4 * i));
    cloud.alphas[i] = logit(random.uniform(0.05f, 0.6f));
    for (size_t c = 0; c < 3; ++c)
        cloud.colors[3 * i + c] = (random.uniform(0.1f, 0.9f) - 0.5f) / tes::kShC0;
    // The scenes use patterns 0 to 6, so 99 gives the floaters a sheen of their own.
    writeSh(cloud, i, 99, random);
}

} // namespace

// Overwrites rows first to first + count - 1 of a cloud that must already have them. The spacing
// only sets the splat sizes; it is not checked against the area of the rect.
void fillTexturedRect(tes::SplatCloud& cloud, size_t first, size_t count, const TexturedRect& rect, float spacing,
                      SeededRandom& random)
{
    const Surface surface = rectSurface(rect.corner, rect.uEdge, rect.vEdge, rect.pattern);
    for (size_t i = first; i < first + count; ++i)
        writeSurfaceSplat(cloud, i, surface.sample(random), rect.pattern, spacing, random);
}

tes::SplatCloud makeCaptureScene(CaptureScene scene, const CaptureSceneOptions& options)
{
    SeededRandom random(options.seed);
    tes::SplatCloud cloud = tes::makeSizedCloud(options.numPoints, options.shDegree, "");
    const size_t total = static_cast<size_t>(std::max(options.numPoints, 0));
    // Rounded to the nearest whole splat and capped at the total: 10 points with a share of 0.25
    // give 3 floaters and 7 surface splats.
    const size_t floaters = std::min(total, static_cast<size_t>(std::llround(options.floaterShare * double(total))));
    const size_t onSurfaces = total - floaters;

    // surface splats shared out by area
    const std::vector<Surface> surfaces = sceneSurfaces(scene);
    float area = 0;
    for (const Surface& s : surfaces)
        area += s.area();
    // The side of the square that each surface splat would have to itself. The Room covers about
    // 94.7 square metres, so 100,000 surface splats get a spacing of about 3 cm. The max avoids a
    // division by zero when there are none.
    const float spacing = std::sqrt(area / static_cast<float>(std::max<size_t>(onSurfaces, 1)));
    // The bounds start inverted so that the first sampled point sets both.
    Vec3 low = {1e30f, 1e30f, 1e30f};
    Vec3 high = {-1e30f, -1e30f, -1e30f};
    size_t next = 0;
    for (size_t k = 0; k < surfaces.size(); ++k)
    {
        // Rounding each share could leave the sum short or over, so the last surface takes
        // whatever remains and the min stops earlier ones from overrunning. With 1000 surface
        // splats the Room's floor, 36 of 94.7 square metres, gets 380.
        const size_t end =
            k + 1 == surfaces.size()
                ? onSurfaces
                : std::min(onSurfaces,
                           next + static_cast<size_t>(std::llround(double(onSurfaces) * surfaces[k].area() / area)));
        for (; next < end; ++next)
        {
            const SurfacePoint p = surfaces[k].sample(random);
            writeSurfaceSplat(cloud, next, p, surfaces[k].pattern, spacing, random);
            for (size_t d = 0; d < 3; ++d)
            {
                low[d] = std::min(low[d], p.position[d]);
                high[d] = std::max(high[d], p.position[d]);
            }
        }
    }
    // Floaters have to come after the surface loop because they are placed within the finished low
    // and high bounds. They fill the last rows of the cloud.
    for (size_t i = onSurfaces; i < total; ++i)
        writeFloater(cloud, i, low, high, spacing, random);
    return cloud;
}

} // namespace vexa::test
