#include "settings/model_transform_json.h"

#include "settings/json_fields.h"

namespace vexa
{

ModelTransform modelTransformFromJson(const nlohmann::json& json, const ModelTransform& base)
{
    ModelTransform t = sanitizeModelTransform(base);
    // the readers ignore a value that is not an object
    readJsonVec3(json, "position", t.position);
    readJsonVec3(json, "rotation_degrees", t.rotationDegrees);
    readJsonFloat(json, "uniform_scale", t.uniformScale); // beyond the float range: sanitised below
    return sanitizeModelTransform(t);
}

nlohmann::json modelTransformToJson(const ModelTransform& transform)
{
    const ModelTransform s = sanitizeModelTransform(transform);
    nlohmann::json object = nlohmann::json::object();
    object["position"] = vec3ToJson(s.position);
    object["rotation_degrees"] = vec3ToJson(s.rotationDegrees);
    object["uniform_scale"] = static_cast<double>(s.uniformScale);
    return object;
}

} // namespace vexa
