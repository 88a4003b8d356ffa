#pragma once

// The SOG writer (format key "sog"): a ZIP archive of lossless WebP images and a meta.json, with the
// splats in Morton order. The writer class itself is private to its source.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "formats/format_io.h"

namespace tes
{

// Encodes width * height RGBA texels into an image file; an empty result is a failed encode.
using SogImageEncoder =
    std::function<std::vector<uint8_t>(std::span<const uint8_t> rgba, int32_t width, int32_t height)>;

// A new SOG writer; it encodes its images with encodeWebpLossless.
std::unique_ptr<IVexaWriter> makeSogWriter();

// The SOG writer's whole work with `encode` for the images. Messages begin with "SOG: ", except the
// validateSplatCloud text for a cloud whose arrays do not match numPoints and shDegree (and, with
// options.validate, for a non-finite value). Non-finite values always fail, an encode that fails
// fails the write, and exceptions are returned as messages.
WriteResult writeSog(const SplatCloud& cloud, const WriteOptions& options, const SogImageEncoder& encode);

} // namespace tes
