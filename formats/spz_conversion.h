#pragma once

// Conversion between the .spz layer's unpacked record (quaternions x, y, z, w) and SplatCloud
// (quaternions w, x, y, z). Every other array is copied element for element.

#include "formats/splat_cloud.h"
#include "formats/spz/spz_cloud.h"

namespace tes
{

// The cloud of an unpacked record, sourceFormat "spz"; the arrays are moved out of the record. A
// degree-4 record keeps its first 15 coefficients per channel and becomes degree 3, the highest a
// SplatCloud holds.
SplatCloud cloudFromSpz(spz::UnpackedCloud&& record);

// The record of a cloud; extraAttributes and sourceFormat are not carried. The rotation array keeps the
// cloud's size and the first numPoints quaternions (no more than it holds) are reordered into it.
spz::UnpackedCloud cloudToSpz(const SplatCloud& cloud);

} // namespace tes
