#include <cmath>
#include <limits>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "src/core/bounding_box.h"
#include "src/core/format_key.h"
#include "src/core/model_transform.h"
#include "tests/support/test_clouds.h"

namespace
{

using vexa::BoundingBox;
using vexa::ModelTransform;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

void expectVec(const glm::vec3& got, const glm::vec3& want, float tolerance, const char* what)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], tolerance) << what << " component " << i;
}

// Checks the registry keys of paths: case folding, the double extension, no dot, dot in a folder.
TEST(FormatKey, FromPath)
{
    const std::pair<const char*, const char*> cases[] = {
        {"scene.PLY", "ply"},
        {"/a/b/scene.Compressed.PLY", "compressed.ply"},
        {".compressed.ply", "compressed.ply"},
        {"x.ply.spz", "spz"},
        {"noextension", ""},
        {"folder.d/file", "d/file"},
        {"trailing.", ""},
        {"MODEL.SOG", "sog"},
    };
    for (const auto& [path, key] : cases)
        EXPECT_EQ(vexa::formatKeyFromPath(path), key) << path;
}

// Checks the sanitising of a model transform: non-finite parts replaced, the scale clamped.
TEST(ModelTransform, Sanitize)
{
    struct Case
    {
        float scale, wantScale;
    };
    const Case cases[] = {{0.0f, 0.001f}, {5000.0f, 1000.0f}, {kNaN, 1.0f}, {-kInf, 1.0f}, {2.5f, 2.5f}};
    for (const Case& c : cases)
    {
        ModelTransform t;
        t.uniformScale = c.scale;
        EXPECT_EQ(vexa::sanitizeModelTransform(t).uniformScale, c.wantScale) << c.scale;
    }
    ModelTransform t;
    t.position = {kNaN, 2.0f, kInf};
    t.rotationDegrees = {kInf, -kInf, 30.0f};
    const ModelTransform s = vexa::sanitizeModelTransform(t);
    EXPECT_EQ(s.position, glm::vec3(0.0f, 2.0f, 0.0f));
    EXPECT_EQ(s.rotationDegrees, glm::vec3(0.0f, 0.0f, 30.0f));
}

// Checks that the model matrix scales, then rotates about x, y, z, then translates.
TEST(ModelTransform, MatrixOrder)
{
    ModelTransform t;
    t.position = {1.0f, 2.0f, 3.0f};
    t.rotationDegrees = {10.0f, 20.0f, 30.0f};
    t.uniformScale = 2.0f;
    const glm::mat4 want = glm::translate(glm::mat4(1.0f), t.position) *
                           glm::rotate(glm::mat4(1.0f), glm::radians(30.0f), glm::vec3(0, 0, 1)) *
                           glm::rotate(glm::mat4(1.0f), glm::radians(20.0f), glm::vec3(0, 1, 0)) *
                           glm::rotate(glm::mat4(1.0f), glm::radians(10.0f), glm::vec3(1, 0, 0)) *
                           glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
    const glm::mat4 got = vexa::modelMatrix(t);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(got[c][r], want[c][r], 1e-5f) << c << "," << r;
    const glm::mat4 rs = vexa::modelRotationScaleMatrix(t);
    EXPECT_EQ(rs[3], glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
}

// Checks that centring maps the box centre to the origin for several rotations and scales.
TEST(ModelTransform, CenterMapsBoxCentreToOrigin)
{
    const BoundingBox box{{-3.0f, 1.0f, 4.0f}, {5.0f, 2.0f, 10.0f}};
    vexa::test::SeededRandom random(9);
    for (int i = 0; i < 20; ++i)
    {
        ModelTransform t;
        t.position = {random.uniform(-50, 50), random.uniform(-50, 50), random.uniform(-50, 50)};
        t.rotationDegrees = {random.uniform(-180, 180), random.uniform(-180, 180), random.uniform(-180, 180)};
        t.uniformScale = random.uniform(0.01f, 20.0f);
        const ModelTransform centred = vexa::centerModelTransform(t, box);
        EXPECT_EQ(centred.rotationDegrees, t.rotationDegrees);
        EXPECT_EQ(centred.uniformScale, t.uniformScale);
        const glm::vec4 p = vexa::modelMatrix(centred) * glm::vec4(box.center(), 1.0f);
        expectVec(glm::vec3(p), glm::vec3(0.0f), 1e-3f, "centre");
    }
}

// Checks that a unit cube rotated 45 degrees about y reaches about +-0.7071 in x and z.
TEST(ModelTransform, TransformBoundingBox)
{
    const BoundingBox cube{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
    ModelTransform t;
    t.rotationDegrees = {0.0f, 45.0f, 0.0f};
    const BoundingBox r = vexa::transformBoundingBox(cube, vexa::modelMatrix(t));
    expectVec(r.min, {-0.70711f, -0.5f, -0.70711f}, 1e-4f, "min");
    expectVec(r.max, {0.70711f, 0.5f, 0.70711f}, 1e-4f, "max");

    t = ModelTransform{};
    t.position = {10.0f, 0.0f, 0.0f};
    t.uniformScale = 2.0f;
    const BoundingBox moved = vexa::transformBoundingBox(cube, vexa::modelMatrix(t));
    expectVec(moved.min, {9.0f, -1.0f, -1.0f}, 1e-6f, "moved min");
    expectVec(moved.max, {11.0f, 1.0f, 1.0f}, 1e-6f, "moved max");
}

// Checks the exact box: centre, diagonal, non-finite splats skipped, and the empty cases.
TEST(BoundingBox, Exact)
{
    const std::vector<float> positions = {1, 2, 3, kNaN, 100, 100, -1, 0, 7, 4, kInf, 0, 2, -2, 5};
    const BoundingBox box = vexa::exactBoundingBox(positions, 5);
    EXPECT_EQ(box.min, glm::vec3(-1.0f, -2.0f, 3.0f));
    EXPECT_EQ(box.max, glm::vec3(2.0f, 2.0f, 7.0f));
    expectVec(box.center(), {0.5f, 0.0f, 5.0f}, 0.0f, "centre");
    EXPECT_FLOAT_EQ(box.diagonal(), std::sqrt(9.0f + 16.0f + 16.0f));

    const std::vector<float> allBad = {kNaN, 0, 0, 0, kInf, 0};
    const BoundingBox empty = vexa::exactBoundingBox(allBad, 2);
    EXPECT_EQ(empty.min, glm::vec3(0.0f));
    EXPECT_EQ(empty.max, glm::vec3(0.0f));
    const BoundingBox shortArray = vexa::exactBoundingBox(positions, 6); // 15 floats hold only 5 splats
    EXPECT_EQ(shortArray.max, glm::vec3(0.0f));
}

// Checks that the box computed on all cores equals one serial pass in order, for counts around the
// block size and with the extremes and non-finite splats in the last, partial block.
TEST(BoundingBox, ParallelEqualsSerial)
{
    for (const size_t count : {size_t(1), size_t(16383), size_t(16384), size_t(16385), size_t(100003)})
    {
        vexa::test::SeededRandom random(count);
        std::vector<float> positions(count * 3);
        for (float& v : positions)
            v = static_cast<float>(random.unit() * 20.0 - 10.0);
        positions[(count - 1) * 3 + 0] = 50.0f; // the largest x in the last block
        if (count > 2)
        {
            positions[(count - 2) * 3 + 1] = -60.0f; // the smallest y there too
            positions[(count - 3) * 3 + 2] = kNaN;   // a splat that must not count
            positions[(count / 2) * 3 + 0] = -std::numeric_limits<float>::infinity();
        }
        glm::vec3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
        for (size_t i = 0; i < count; ++i)
        {
            const glm::vec3 p(positions[i * 3], positions[i * 3 + 1], positions[i * 3 + 2]);
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                continue;
            lo = glm::min(lo, p);
            hi = glm::max(hi, p);
        }
        const BoundingBox box = vexa::exactBoundingBox(positions, count);
        EXPECT_EQ(box.min, lo) << count << " splats";
        EXPECT_EQ(box.max, hi) << count << " splats";
    }
}

std::vector<float> cubeWithOutliers(int inside, int outside)
{
    vexa::test::SeededRandom random(4);
    std::vector<float> p;
    for (int i = 0; i < inside; ++i)
        for (int a = 0; a < 3; ++a)
            p.push_back(random.uniform(-0.5f, 0.5f));
    for (int i = 0; i < outside; ++i)
    {
        p.push_back(1000.0f + static_cast<float>(i));
        p.push_back(0.0f);
        p.push_back(-1000.0f);
    }
    return p;
}

// Checks the robust box: 21 far splats among 1021 are cut at rank 999 and 1000 splats are kept.
TEST(BoundingBox, RobustIgnoresFarOutliers)
{
    const std::vector<float> p = cubeWithOutliers(1000, 21);
    const BoundingBox fallback{{-9, -9, -9}, {9, 9, 9}};
    size_t kept = 0;
    const BoundingBox box = vexa::robustBoundingBox(p, 1021, 0.98f, fallback, &kept);
    EXPECT_EQ(kept, 1000u);
    EXPECT_LE(box.max.x, 0.5f);
    EXPECT_GE(box.min.x, -0.5f);
    EXPECT_LE(box.max.z, 0.5f);
}

// Checks the robust box's fallbacks: too few splats, too few finite splats, and a short array.
TEST(BoundingBox, RobustFallsBack)
{
    const BoundingBox fallback{{-9, -9, -9}, {9, 9, 9}};
    std::vector<float> ten = cubeWithOutliers(10, 0);
    EXPECT_EQ(vexa::robustBoundingBox(ten, 10, 0.98f, fallback).max, fallback.max);
    std::vector<float> eleven = cubeWithOutliers(11, 0);
    eleven[4] = kNaN;
    EXPECT_EQ(vexa::robustBoundingBox(eleven, 11, 0.98f, fallback).max, fallback.max);
    EXPECT_EQ(vexa::robustBoundingBox(ten, 12, 0.98f, fallback).max, fallback.max);
}

// Checks that a quantile of 1 keeps every finite splat (the rank stays below the count) and that
// quantiles are clamped to [0.5, 1].
TEST(BoundingBox, RobustQuantileClamped)
{
    const std::vector<float> p = cubeWithOutliers(100, 5);
    const BoundingBox fallback;
    size_t keptAll = 0, keptHigh = 0, keptHalf = 0, keptLow = 0;
    (void)vexa::robustBoundingBox(p, 105, 1.0f, fallback, &keptAll);
    (void)vexa::robustBoundingBox(p, 105, 7.0f, fallback, &keptHigh);
    (void)vexa::robustBoundingBox(p, 105, 0.5f, fallback, &keptHalf);
    (void)vexa::robustBoundingBox(p, 105, -3.0f, fallback, &keptLow);
    EXPECT_EQ(keptAll, 105u);
    EXPECT_EQ(keptHigh, 105u);
    EXPECT_EQ(keptLow, keptHalf);
    EXPECT_EQ(keptHalf, 53u); // rank floor(104 * 0.5) = 52 is the 53rd distance
}

} // namespace
