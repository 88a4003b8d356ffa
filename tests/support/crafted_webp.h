#pragma once

// Lossless WebP files made bit by bit, for hostile-file tests and benchmarks: a picture of any size in
// a handful of bytes, or a header of any size over data that does not decode.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexa::test
{

// A lossless WebP of width x height (1..16384 each) opaque black texels: no transform, no colour cache,
// and five one-symbol prefix codes, which cost no bits per texel. `paddingBytes` zero bytes follow the
// bitstream inside its chunk (the decoder never reads them), so the file can be made as large as a
// real encoder's output of the same picture.
std::vector<uint8_t> oneColourWebp(uint32_t width, uint32_t height, size_t paddingBytes = 0);

// A lossless WebP whose header declares width x height texels and whose bitstream after the header is
// `bodyBytes` bytes of noise, which no decoder accepts as an image of that size.
std::vector<uint8_t> undecodableWebp(uint32_t width, uint32_t height, size_t bodyBytes);

} // namespace vexa::test
