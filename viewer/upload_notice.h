#pragma once

// What the viewer tells the user about a model's GPU upload, and the test seam that lowers the
// storage-binding limit the upload is planned against. Pure: no window, no GPU.

#include <cstdint>
#include <optional>
#include <string>

#include "src/core/splat_packing.h"

namespace vexa
{

// The environment variable that lowers the storage-binding limit the model upload checks against,
// so the SH fallback can be exercised on any device (tests only; unset in normal use).
inline constexpr const char* kBindingLimitVariable = "VEXA_MAX_STORAGE_BINDING_BYTES";

// The limit the variable's text names: a positive decimal byte count, with nothing else around it.
// Empty for a null, empty, zero, negative, non-numeric or out-of-range text.
std::optional<uint64_t> parseBindingLimit(const char* text);

// The device's limits, with the binding limit lowered to `lowered` when that is set and smaller.
SplatUploadLimits lowerBindingLimit(const SplatUploadLimits& device, std::optional<uint64_t> lowered);

// The notice of a model shown at `shownDegree` because its SH at `modelDegree` exceeds a storage
// binding of `bindingLimitBytes`, in the current language; "" when nothing was lowered.
std::string shFallbackNotice(uint32_t modelDegree, uint32_t shownDegree, uint64_t bindingLimitBytes);

// The notice of a model that does not fit even at SH degree 0: the translated lead and the upload's
// own failure text.
std::string uploadFailureNotice(const std::string& failure);

} // namespace vexa
