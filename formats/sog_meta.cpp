#include "formats/sog_meta.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "formats/byte_io.h"

namespace tes
{

namespace
{

using nlohmann::json;

bool numberAsInteger(const json& value, int64_t& out)
{
    if (value.is_boolean())
        out = value.get<bool>() ? 1 : 0;
    else if (value.is_number_unsigned())
        out = static_cast<int64_t>(std::min<uint64_t>(value.get<uint64_t>(), std::numeric_limits<int64_t>::max()));
    else if (value.is_number_integer())
        out = value.get<int64_t>();
    else if (value.is_number_float())
        out = saturatingCast<int64_t>(value.get<double>()); // a plain cast of 1e300 is undefined
    else
        return false;
    return true;
}

bool numberAsFloat(const json& value, float& out)
{
    if (value.is_boolean())
    {
        out = value.get<bool>() ? 1.0f : 0.0f;
        return true;
    }
    if (!value.is_number())
        return false;
    const double d = value.get<double>();
    if (!(std::fabs(d) <= double(std::numeric_limits<float>::max())))
        return false; // beyond the float range (or infinite): no float can stand for it
    out = static_cast<float>(d);
    return true;
}

// Each reader leaves `out` alone and answers true when the key is absent.
bool readInteger(const json& object, const char* key, int64_t& out)
{
    const auto it = object.find(key);
    return it == object.end() || numberAsInteger(*it, out);
}

bool readBoolean(const json& object, const char* key, bool& out)
{
    const auto it = object.find(key);
    if (it == object.end())
        return true;
    if (!it->is_boolean())
        return false;
    out = it->get<bool>();
    return true;
}

bool readFloats(const json& object, const char* key, std::vector<float>& out)
{
    const auto it = object.find(key);
    if (it == object.end())
        return true;
    if (!it->is_array())
        return false;
    std::vector<float> values(it->size());
    for (size_t i = 0; i < values.size(); ++i)
        if (!numberAsFloat((*it)[i], values[i]))
            return false;
    out = std::move(values);
    return true;
}

bool readTexts(const json& object, const char* key, std::vector<std::string>& out)
{
    const auto it = object.find(key);
    if (it == object.end())
        return true;
    if (!it->is_array())
        return false;
    std::vector<std::string> values;
    values.reserve(it->size());
    for (const json& element : *it)
    {
        if (!element.is_string())
            return false;
        values.push_back(element.get<std::string>());
    }
    out = std::move(values);
    return true;
}

// The object under `key`, null when absent; false when present but not an object.
bool findObject(const json& root, const char* key, const json*& object)
{
    const auto it = root.find(key);
    object = it == root.end() ? nullptr : &*it;
    return !object || object->is_object();
}

} // namespace

bool parseSogMeta(std::string_view text, SogMeta& meta)
{
    const json root = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false,
                                  /*ignore_comments=*/false);
    if (root.is_discarded() || !root.is_object())
        return false;

    SogMeta parsed;
    if (!readInteger(root, "version", parsed.version) || !readInteger(root, "count", parsed.count) ||
        !readBoolean(root, "antialias", parsed.antialias))
        return false;

    const json* means = nullptr;
    const json* scales = nullptr;
    const json* quats = nullptr;
    const json* sh0 = nullptr;
    const json* shN = nullptr;
    if (!findObject(root, "means", means) || !findObject(root, "scales", scales) || !findObject(root, "quats", quats) ||
        !findObject(root, "sh0", sh0) || !findObject(root, "shN", shN))
        return false;

    if (means && (!readFloats(*means, "mins", parsed.meansMins) || !readFloats(*means, "maxs", parsed.meansMaxs) ||
                  !readTexts(*means, "files", parsed.meansFiles)))
        return false;
    if (scales &&
        (!readFloats(*scales, "codebook", parsed.scalesCodebook) || !readTexts(*scales, "files", parsed.scalesFiles)))
        return false;
    if (quats && !readTexts(*quats, "files", parsed.quatsFiles))
        return false;
    if (sh0 && (!readFloats(*sh0, "codebook", parsed.sh0Codebook) || !readTexts(*sh0, "files", parsed.sh0Files)))
        return false;
    if (shN && (!readInteger(*shN, "count", parsed.shNCount) || !readInteger(*shN, "bands", parsed.shNBands) ||
                !readFloats(*shN, "codebook", parsed.shNCodebook) || !readTexts(*shN, "files", parsed.shNFiles)))
        return false;

    meta = std::move(parsed);
    return true;
}

} // namespace tes
