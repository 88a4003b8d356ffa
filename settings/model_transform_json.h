#pragma once

// The JSON form of the model transform, used by config.json and workspace files:
//   {"position": [x, y, z], "rotation_degrees": [x, y, z], "uniform_scale": number}

#include <nlohmann/json.hpp>

#include "src/core/model_transform.h"

namespace vexa
{

// The sanitised `base` changed by "position" and "rotation_degrees" (finite components of arrays of
// at least 3 numbers) and "uniform_scale" (any number), sanitised again. A `json` that is not an
// object gives the sanitised `base`.
ModelTransform modelTransformFromJson(const nlohmann::json& json, const ModelTransform& base);

// The object of the sanitised transform.
nlohmann::json modelTransformToJson(const ModelTransform& transform);

} // namespace vexa
