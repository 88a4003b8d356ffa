#pragma once

// Numeric building blocks of the SOG coding: the Morton order of the splats, the signed logarithm of
// positions, 256-entry scalar codebooks and smallest-three quaternions. No state; any thread.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tes
{

// Indices 0..numPoints-1 ordered along a 3-D Morton curve (21 bits per axis over the bounding box of
// `positions`, 3 floats per splat). Equal codes keep ascending index order. Empty for numPoints <= 0.
std::vector<uint32_t> mortonOrder(std::span<const float> positions, int32_t numPoints);

// ln(x + 1) for x >= 0, -ln(|x| + 1) below; and its inverse e^|x| - 1 with the sign of x.
float logTransform(float x);
float inverseLogTransform(float x);

// k centroids of one-dimensional values by exactly 10 Lloyd passes from evenly spaced seeds between
// the minimum and maximum. Writes one label per value (ties go to the lower centroid index; a label is
// a byte, so k must be 1..256) and returns the centroids in index order, unsorted. No values gives k
// zeros and no labels.
std::vector<float> kmeansScalar(std::span<const float> values, int32_t k, std::vector<uint8_t>& labels);

// Sorts the codebook ascending and rewrites every label to its entry's new index.
void sortCodebook(std::vector<float>& codebook, std::vector<uint8_t>& labels);

// kmeansScalar followed by sortCodebook: an ascending codebook and a label per value.
std::vector<float> buildScalarCodebook(std::span<const float> values, int32_t k, std::vector<uint8_t>& labels);

// Writes the texel (R, G, B, A) of a rotation given as w, x, y, z. The quaternion is normalised first
// (a zero or non-finite one becomes the identity); the three smaller components go to R, G, B and
// A = 252 + the index of the dropped largest one.
std::array<uint8_t, 4> packQuaternionSmallestThree(float w, float x, float y, float z);

// The rotation (w, x, y, z) of a texel; A below 252 gives the identity.
std::array<float, 4> unpackQuaternionSmallestThree(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

} // namespace tes
