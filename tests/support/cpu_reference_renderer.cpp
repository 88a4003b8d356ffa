/*
 * Turns a splat cloud into an RGBA8 image in stages that each finish before the next begins. Every
 * splat is projected to a 2D Gaussian, the visible ones are sorted by depth and appended to lists
 * of 16 by 16 pixel tiles, and each pixel blends its tile's list front to back over the
 * background. Parallel jobs write disjoint splats or disjoint pixels and only read the results of
 * earlier stages, so they need no locks and the image does not depend on the thread count. A
 * separate measure scores how close two such images are.
 */
#include "tests/support/cpu_reference_renderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>
#include <thread>

namespace vexa::test
{
namespace
{

// Same constants as helpers.wgsl.
constexpr float kNearZ = 0.01f;
// One 8-bit step: fainter contributions are dropped, both for a whole splat in projection and for
// a single pixel in blending.
constexpr float kAlphaMin = 1.0f / 255.0f;
// Caps one splat's coverage, so a single layer always lets at least about 1% of what lies behind
// it through.
constexpr float kAlphaMax = 0.99f;
constexpr float kTransmittanceMin = 0.0001f;
// Variance in square pixels added to both screen axes, a standard deviation of about 0.55 px, so
// that thin or distant splats still cover pixel centres.
constexpr float kLowPass = 0.3f;
constexpr float kFrustumGuard = 1.3f;

// Normalisation factors of the real spherical harmonics, by degree. The degree 2 and 3 entries
// follow the coefficient order evalSh reads, so reordering either side alone mixes up the terms.
constexpr float kShC0 = 0.28209479177387814f;
constexpr float kShC1 = 0.4886025119029199f;
constexpr float kShC2[5] = {1.0925484305920792f, -1.0925484305920792f, 0.31539156525252005f, -1.0925484305920792f,
                            0.5462742152960396f};
constexpr float kShC3[7] = {-0.5900435899266435f, 2.890611442640554f, -0.4570457994644658f, 0.3731763325901154f,
                            -0.4570457994644658f, 1.445305721320277f, -0.5900435899266435f};

// Rotation matrix of a quaternion given w first. The three vectors are columns, as glm stores
// them, so column k is the direction of the splat's own axis k.
glm::mat3 quatToMat3(float w, float x, float y, float z)
{
    // Stored quaternions need not have unit length, and without this division the matrix would
    // also scale the splat. A zero quaternion becomes the identity instead of dividing by zero.
    const float len2 = w * w + x * x + y * y + z * z;
    if (len2 > 0.0f)
    {
        const float inv = 1.0f / std::sqrt(len2);
        w *= inv;
        x *= inv;
        y *= inv;
        z *= inv;
    }
    else
    {
        w = 1.0f;
        x = y = z = 0.0f;
    }
    return glm::mat3(glm::vec3(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)),
                     glm::vec3(2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)),
                     glm::vec3(2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)));
}

// Coefficient k of splat i as RGB: k = 0 from `colors`, the others from `sh`.
glm::vec3 shCoeff(const tes::SplatCloud& cloud, size_t i, int k)
{
    if (k == 0)
        return {cloud.colors[i * 3], cloud.colors[i * 3 + 1], cloud.colors[i * 3 + 2]};
    // The rest coefficients lie splat after splat, three floats each, without k = 0. With 15 per
    // splat, k = 1 of splat 1 starts at float (15 + 0) * 3 = 45.
    const size_t rest = size_t(tes::shRestCount(cloud.shDegree));
    const size_t o = (i * rest + size_t(k - 1)) * 3;
    return {cloud.sh[o], cloud.sh[o + 1], cloud.sh[o + 2]};
}

// Sums the harmonics up to `degree` for the unit direction `d`; the polynomials assume unit
// length. `degree` must not exceed the cloud's own, or shCoeff would index coefficients that the
// cloud does not have.
glm::vec3 evalSh(const tes::SplatCloud& cloud, size_t i, int degree, const glm::vec3& d)
{
    glm::vec3 c = kShC0 * shCoeff(cloud, i, 0);
    if (degree >= 1)
    {
        const float x = d.x, y = d.y, z = d.z;
        c = c - kShC1 * y * shCoeff(cloud, i, 1) + kShC1 * z * shCoeff(cloud, i, 2) - kShC1 * x * shCoeff(cloud, i, 3);
        if (degree >= 2)
        {
            const float xx = x * x, yy = y * y, zz = z * z, xy = x * y, yz = y * z, xz = x * z;
            c = c + kShC2[0] * xy * shCoeff(cloud, i, 4) + kShC2[1] * yz * shCoeff(cloud, i, 5) +
                kShC2[2] * (2 * zz - xx - yy) * shCoeff(cloud, i, 6) + kShC2[3] * xz * shCoeff(cloud, i, 7) +
                kShC2[4] * (xx - yy) * shCoeff(cloud, i, 8);
            if (degree >= 3)
            {
                c = c + kShC3[0] * y * (3 * xx - yy) * shCoeff(cloud, i, 9) +
                    kShC3[1] * xy * z * shCoeff(cloud, i, 10) +
                    kShC3[2] * y * (4 * zz - xx - yy) * shCoeff(cloud, i, 11) +
                    kShC3[3] * z * (2 * zz - 3 * xx - 3 * yy) * shCoeff(cloud, i, 12) +
                    kShC3[4] * x * (4 * zz - xx - yy) * shCoeff(cloud, i, 13) +
                    kShC3[5] * z * (xx - yy) * shCoeff(cloud, i, 14) +
                    kShC3[6] * x * (xx - 3 * yy) * shCoeff(cloud, i, 15);
            }
        }
    }
    // Coefficients are centred on mid-grey: at degree 0 a coefficient of 1 gives 0.282 + 0.5 =
    // 0.782. The sum can still be negative, so the caller clamps it.
    return c + glm::vec3(0.5f);
}

// Grades one splat's colour before it is blended; the background is not graded. The steps do not
// commute, so their order must stay. The clamps to zero keep the base of the gamma power
// non-negative, since a negative one would give NaN.
glm::vec3 gradeColor(const BackgroundColorParams& bg, glm::vec3 c)
{
    c = glm::max(c * bg.ambientStrength * bg.exposure, glm::vec3(0.0f));
    // Contrast pivots on 0.5: at 1.3 a channel of 0.75 becomes 0.25 * 1.3 + 0.5 = 0.825, while 0.5
    // stays put.
    if (bg.contrast != 1.0f)
        c = glm::max((c - glm::vec3(0.5f)) * bg.contrast + glm::vec3(0.5f), glm::vec3(0.0f));
    if (bg.saturation != 1.0f)
    {
        const float luma = glm::dot(c, glm::vec3(0.2126f, 0.7152f, 0.0722f));
        c = glm::max(glm::mix(glm::vec3(luma), c, bg.saturation), glm::vec3(0.0f));
    }
    if (bg.gamma != 1.0f)
        c = glm::pow(c, glm::vec3(1.0f / bg.gamma));
    return c * glm::vec3(bg.tint[0], bg.tint[1], bg.tint[2]);
}

glm::vec4 backgroundColor(const BackgroundColorParams& bg, float py, uint32_t height)
{
    const glm::vec4 clear(bg.clearColor[0], bg.clearColor[1], bg.clearColor[2], bg.clearColor[3]);
    if (bg.backgroundMode != BackgroundMode::Gradient)
        return clear;
    // `py` is a pixel centre, so the ends of the gradient are not quite reached: with 100 rows the
    // first gets t = 0.005 and the last 0.995.
    const float t = std::clamp(py / static_cast<float>(height), 0.0f, 1.0f);
    const glm::vec4 top(bg.gradientTop[0], bg.gradientTop[1], bg.gradientTop[2], bg.gradientTop[3]);
    const glm::vec4 bottom(bg.gradientBottom[0], bg.gradientBottom[1], bg.gradientBottom[2], bg.gradientBottom[3]);
    return glm::mix(top, bottom, t);
}

// pack4x8unorm: floor(0.5 + 255 * clamp(v, 0, 1)).
uint8_t toUnorm8(float v)
{
    return static_cast<uint8_t>(std::floor(0.5f + 255.0f * std::clamp(v, 0.0f, 1.0f)));
}

// Runs job(0) to job(jobs - 1), each exactly once, in no fixed order. Jobs must not depend on one
// another or write to the same place. The calling thread works too, so one thread fewer than
// `threadCount` is started, and the joins make all results visible to the caller on return.
void runParallel(unsigned threadCount, size_t jobs, const auto& job)
{
    std::atomic<size_t> next{0};
    auto worker = [&]
    {
        for (size_t j = next.fetch_add(1); j < jobs; j = next.fetch_add(1))
            job(j);
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < threadCount; ++t)
        threads.emplace_back(worker);
    worker();
    for (std::thread& t : threads)
        t.join();
}

} // namespace

// Each early return leaves `visible` false with the fields filled in so far, so callers must check
// it before using the footprint, tiles or colour. The tests are written as !(x > limit) so that a
// NaN is rejected as well.
ReferenceSplat projectReferenceSplat(const tes::SplatCloud& cloud, size_t index, const FrameGeometry& geometry,
                                     const FrameProjection& projection, const glm::vec3& cameraPosition,
                                     const RendererParams& params)
{
    ReferenceSplat out;
    const glm::vec3 p(cloud.positions[index * 3], cloud.positions[index * 3 + 1], cloud.positions[index * 3 + 2]);
    const glm::vec3 world = glm::vec3(params.modelMatrix * glm::vec4(p, 1.0f));
    const glm::vec3 cam = glm::vec3(projection.viewPrime * glm::vec4(world, 1.0f));
    out.depth = cam.z;
    if (!(cam.z > kNearZ))
        return out;
    // Opacity is stored as a logit, so a stored 0 means 0.5; the scales below are stored as
    // logarithms.
    const float opacity = 1.0f / (1.0f + std::exp(-cloud.alphas[index]));
    out.opacity = opacity;
    if (!(opacity >= kAlphaMin))
        return out;

    const glm::vec3 s(std::exp(cloud.scales[index * 3]), std::exp(cloud.scales[index * 3 + 1]),
                      std::exp(cloud.scales[index * 3 + 2]));
    const float* q = &cloud.rotations[index * 4];
    const glm::mat3 r = quatToMat3(q[0], q[1], q[2], q[3]);
    const glm::mat3 m(r[0] * s.x, r[1] * s.y, r[2] * s.z);
    // Carries the unit sphere through splat scale and rotation, model and view; the product with
    // its transpose is the covariance in camera space. Translation plays no part in a covariance.
    const glm::mat3 tm = glm::mat3(projection.viewPrime) * glm::mat3(params.modelMatrix) * m;
    const glm::mat3 cov = tm * glm::transpose(tm);

    const float invZ = 1.0f / cam.z;
    // Limits the slopes x/z and y/z used in the Jacobian to 1.3 times the half frame: 1000 px wide
    // with a focal length of 500 gives 1.3. Beyond that the linear approximation would stretch
    // splats near the camera plane enormously. The centre below keeps its unclamped position.
    const glm::vec2 lim = kFrustumGuard * 0.5f *
                          glm::vec2(static_cast<float>(geometry.width), static_cast<float>(geometry.height)) /
                          projection.focal;
    const float txz = std::clamp(cam.x * invZ, -lim.x, lim.x);
    const float tyz = std::clamp(cam.y * invZ, -lim.y, lim.y);
    // Rows of the Jacobian of the projection. The second has its signs flipped because camera y
    // points up while pixel rows count downwards, matching the minus in meanY.
    const glm::vec3 j0(projection.focal.x * invZ, 0.0f, -projection.focal.x * txz * invZ);
    const glm::vec3 j1(0.0f, -projection.focal.y * invZ, projection.focal.y * tyz * invZ);
    const float a = glm::dot(j0, cov * j0) + kLowPass;
    const float b = glm::dot(j0, cov * j1);
    const float c = glm::dot(j1, cov * j1) + kLowPass;
    const float det = a * c - b * b;
    if (!(det > 0.0f))
        return out;
    // Inverse of the 2 by 2 screen covariance (a, b; b, c), which the blend evaluates directly.
    // The determinant check above keeps this division valid.
    out.conicA = c / det;
    out.conicB = -b / det;
    out.conicC = a / det;
    out.meanX = projection.focal.x * cam.x * invZ + projection.principal.x;
    out.meanY = projection.principal.y - projection.focal.y * cam.y * invZ;

    // Squared distance, in standard deviations, at which the splat fades to 1/255. Opacity 1 gives
    // 2 ln 255 = 11.08, so the box reaches 3.33 deviations along each axis. The clamp to zero
    // catches rounding just at the opacity limit. The minimum radius widens the box only, not the
    // Gaussian.
    const float extent = std::max(2.0f * std::log(255.0f * opacity), 0.0f);
    const float halfX = std::max(std::sqrt(extent * a), params.minPixelRadius);
    const float halfY = std::max(std::sqrt(extent * c), params.minPixelRadius);
    out.radius = std::max(halfX, halfY);
    const float w = static_cast<float>(geometry.width), h = static_cast<float>(geometry.height);
    const float loX = out.meanX - halfX, hiX = out.meanX + halfX;
    const float loY = out.meanY - halfY, hiY = out.meanY + halfY;
    if (!(hiX >= 0.0f && hiY >= 0.0f && loX < w && loY < h))
        return out;
    // Clamped because the box may hang over the frame's edge: -5 gives tile -1, moved to 0, and 37
    // gives tile 2.
    auto tileOf = [](float v, uint32_t tiles)
    { return static_cast<uint32_t>(std::clamp(std::floor(v / 16.0f), 0.0f, static_cast<float>(tiles - 1))); };
    out.tileMinX = tileOf(loX, geometry.tilesX);
    out.tileMaxX = tileOf(hiX, geometry.tilesX);
    out.tileMinY = tileOf(loY, geometry.tilesY);
    out.tileMaxY = tileOf(hiY, geometry.tilesY);

    // View direction in the splat's own frame (model matrix = rotation x uniform scale).
    const glm::vec3 local = glm::transpose(glm::mat3(params.modelMatrix)) * (world - cameraPosition);
    // Normalising removes the model's uniform scale. A camera exactly at the splat's centre has no
    // direction, so a fixed one stands in for the NaN.
    const glm::vec3 dir = glm::dot(local, local) > 0.0f ? glm::normalize(local) : glm::vec3(0, 0, 1);
    const int degree = std::min(std::max(cloud.shDegree, 0), static_cast<int>(params.shDegree));
    const glm::vec3 color = glm::max(evalSh(cloud, index, degree, dir), glm::vec3(0.0f));
    out.colorR = color.r;
    out.colorG = color.g;
    out.colorB = color.b;
    out.visible = true;
    return out;
}

// A negative point count is treated as empty, which leaves just the background.
ReferenceFrame renderReference(const tes::SplatCloud& cloud, const FrameCamera& camera, uint32_t width, uint32_t height,
                               const RendererParams& params, unsigned threadCount)
{
    const FrameGeometry geometry = frameGeometry(width, height);
    const FrameProjection projection = frameProjection(camera, width, height);
    const size_t n = size_t(std::max(cloud.numPoints, 0));
    if (threadCount == 0)
        threadCount = std::max(1u, std::thread::hardware_concurrency());

    // Project every splat.
    std::vector<ReferenceSplat> splats(n);
    // Rounds up to blocks of 4096 splats: 10000 splats make 3 jobs, the last covering 8192 to
    // 9999. Blocks keep the shared job counter from being touched for every splat.
    runParallel(threadCount, (n + 4095) / 4096,
                [&](size_t job)
                {
                    for (size_t i = job * 4096; i < std::min(n, (job + 1) * 4096); ++i)
                        splats[i] = projectReferenceSplat(cloud, i, geometry, projection, camera.position, params);
                });

    // Depth order: ascending camera z, ties by index.
    std::vector<uint32_t> order;
    order.reserve(n);
    for (size_t i = 0; i < n; ++i)
        if (splats[i].visible)
            order.push_back(static_cast<uint32_t>(i));
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return splats[a].depth < splats[b].depth; });

    // Tile lists in depth order.
    ReferenceFrame frame;
    frame.visible = static_cast<uint32_t>(order.size());
    std::vector<std::vector<uint32_t>> tiles(geometry.tileCount);
    // Walking the splats in depth order leaves every tile's list sorted, so no tile needs a sort
    // of its own.
    for (uint32_t i : order)
    {
        const ReferenceSplat& s = splats[i];
        for (uint32_t ty = s.tileMinY; ty <= s.tileMaxY; ++ty)
            for (uint32_t tx = s.tileMinX; tx <= s.tileMaxX; ++tx)
                tiles[ty * geometry.tilesX + tx].push_back(i);
        // Both tile bounds are inclusive, hence the + 1: columns 0 to 2 in one row count as 3.
        frame.intersections += uint64_t(s.tileMaxX - s.tileMinX + 1) * (s.tileMaxY - s.tileMinY + 1);
    }

    // Blend every tile front to back.
    frame.rgba.assign(size_t(width) * height * 4, 0);
    const BackgroundColorParams& bg = params.background;
    runParallel(threadCount, geometry.tileCount,
                [&](size_t tile)
                {
                    const uint32_t tx = static_cast<uint32_t>(tile % geometry.tilesX);
                    const uint32_t ty = static_cast<uint32_t>(tile / geometry.tilesX);
                    for (uint32_t py = ty * 16; py < std::min(height, ty * 16 + 16); ++py)
                    {
                        for (uint32_t px = tx * 16; px < std::min(width, tx * 16 + 16); ++px)
                        {
                            const float x = static_cast<float>(px) + 0.5f, y = static_cast<float>(py) + 0.5f;
                            float transmittance = 1.0f;
                            glm::vec3 color(0.0f);
                            for (uint32_t i : tiles[tile])
                            {
                                const ReferenceSplat& s = splats[i];
                                const float dx = s.meanX - x, dy = s.meanY - y;
                                const float power =
                                    -0.5f * (s.conicA * dx * dx + s.conicC * dy * dy) - s.conicB * dx * dy;
                                // The conic is positive definite, so only rounding can push the
                                // exponent above zero.
                                if (power > 0.0f)
                                    continue;
                                const float alpha = std::min(kAlphaMax, s.opacity * bg.opacity * std::exp(power));
                                if (alpha < kAlphaMin)
                                    continue;
                                const float next = transmittance * (1.0f - alpha);
                                // Stops before adding the splat that would take the transmittance
                                // below the limit. That splat and all behind it are left out, and
                                // the background gets the share remaining before it.
                                if (next < kTransmittanceMin)
                                    break;
                                color +=
                                    gradeColor(bg, glm::vec3(s.colorR, s.colorG, s.colorB)) * (alpha * transmittance);
                                transmittance = next;
                            }
                            const glm::vec4 back = backgroundColor(bg, y, height);
                            const glm::vec3 rgb = color + glm::vec3(back) * transmittance;
                            // Splat coverage plus the background's alpha through what is left: a
                            // transmittance of 0.25 over a transparent background gives 0.75, over
                            // an opaque one 1.
                            const float a = 1.0f - transmittance + back.a * transmittance;
                            uint8_t* out = &frame.rgba[(size_t(py) * width + px) * 4];
                            out[0] = toUnorm8(rgb.r);
                            out[1] = toUnorm8(rgb.g);
                            out[2] = toUnorm8(rgb.b);
                            out[3] = toUnorm8(a);
                        }
                    }
                });
    return frame;
}

double psnrRgb(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return 0.0;
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (i % 4 == 3)
            continue;
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
        ++count;
    }
    // Identical colours would divide by zero below.
    if (sum == 0.0)
        return std::numeric_limits<double>::infinity();
    const double mse = sum / double(count);
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

} // namespace vexa::test
