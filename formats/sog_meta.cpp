/*
 * Turns the text of meta.json into a SogMeta by parsing it under fixed bounds, then copying the
 * known keys out of the root object and its five sections. The key readers share one problem
 * string and answer false on the first unusable value, which ends the parse. Results gather in a
 * local struct that replaces the caller's only once everything has been read. Types are settled
 * here, while version, count ranges and array lengths are left for the caller to check.
 */
#include "formats/sog_meta.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "formats/bounded_json.h"

namespace tes
{

namespace
{

using nlohmann::json;

constexpr JsonBounds kMetaBounds{kMaxSogMetaBytes, kMaxJsonNesting};

// Each reader leaves `out` alone and answers true when the key is absent; on a value it cannot use it
// sets `problem` (naming `where`, the key's path) and answers false.
class MetaReader
{
public:
    explicit MetaReader(std::string& problem) : problem(problem) {}

    // Counts and versions: a JSON integer only, so 300.7 or true is never taken for 300 or 1.
    bool integer(const json& object, const char* where, const char* key, int64_t& out)
    {
        const auto it = object.find(key);
        if (it == object.end())
            return true;
        // The unsigned test comes first because is_number_integer is also true for unsigned
        // values. Anything above the int64 maximum is clamped, so 18446744073709551615 becomes
        // 9223372036854775807 instead of wrapping to -1, and a later upper range check still sees
        // it as too large.
        if (it->is_number_unsigned())
            out = static_cast<int64_t>(std::min<uint64_t>(it->get<uint64_t>(), std::numeric_limits<int64_t>::max()));
        else if (it->is_number_integer())
            out = it->get<int64_t>();
        else
            return fail(fmt::format("{}{} ({}) is not a whole number", where, key, shortText(*it)));
        return true;
    }

    bool boolean(const json& object, const char* where, const char* key, bool& out)
    {
        const auto it = object.find(key);
        if (it == object.end())
            return true;
        if (!it->is_boolean())
            return fail(fmt::format("{}{} ({}) is not true or false", where, key, shortText(*it)));
        out = it->get<bool>();
        return true;
    }

    bool floats(const json& object, const char* where, const char* key, std::vector<float>& out)
    {
        const auto it = object.find(key);
        if (it == object.end())
            return true;
        if (!it->is_array())
            return fail(fmt::format("{}{} is not an array of numbers", where, key));
        // Filled apart from `out`, so a bad element halfway through leaves the caller's default
        // whole. An empty array is accepted and gives an empty vector, just as an absent key does
        // with an empty default.
        std::vector<float> values(it->size());
        for (size_t i = 0; i < values.size(); ++i)
            if (!numberAsFloat((*it)[i], values[i]))
                return fail(fmt::format("{}{} element {} ({}) is not a float", where, key, i, shortText((*it)[i])));
        out = std::move(values);
        return true;
    }

    bool texts(const json& object, const char* where, const char* key, std::vector<std::string>& out)
    {
        const auto it = object.find(key);
        if (it == object.end())
            return true;
        if (!it->is_array())
            return fail(fmt::format("{}{} is not an array of names", where, key));
        std::vector<std::string> values;
        values.reserve(it->size());
        for (const json& element : *it)
        {
            // Each earlier element was pushed, so values.size() is the index of the one that
            // failed.
            if (!element.is_string())
                return fail(fmt::format("{}{} element {} is not a name", where, key, values.size()));
            values.push_back(element.get<std::string>());
        }
        out = std::move(values);
        return true;
    }

    // The object under `key`, null when absent; false when present but not an object.
    bool object(const json& root, const char* key, const json*& found)
    {
        // `found` points into the parsed document and is valid only while that lives. After a
        // false answer it is non-null yet not an object, so it must not be read.
        const auto it = root.find(key);
        found = it == root.end() ? nullptr : &*it;
        return !found || found->is_object() || fail(fmt::format("{} is not an object", key));
    }

private:
    static bool numberAsFloat(const json& value, float& out)
    {
        // The library does not count booleans as numbers, so they need their own branch before the
        // is_number test.
        if (value.is_boolean())
        {
            out = value.get<bool>() ? 1.0f : 0.0f;
            return true;
        }
        if (!value.is_number())
            return false;
        const double d = value.get<double>();
        // The negated form also refuses NaN. It has to precede the cast, since converting a double
        // outside the float range is undefined; 1e39 stops here.
        if (!(std::fabs(d) <= double(std::numeric_limits<float>::max())))
            return false; // beyond the float range (or infinite): no float can stand for it
        out = static_cast<float>(d);
        return true;
    }

    // A value as the message shows it: its JSON text, cut short.
    static std::string shortText(const json& value)
    {
        // The replace handler substitutes invalid UTF-8, where the default one would throw while
        // the message is being built.
        std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
        return text.size() <= 40 ? text : text.substr(0, 37) + "...";
    }

    // Returns false so that a reader can record the reason and leave in one statement.
    bool fail(std::string message)
    {
        problem = std::move(message);
        return false;
    }

    std::string& problem;
};

} // namespace

bool parseSogMeta(std::string_view text, SogMeta& meta, std::string* problemOut)
{
    // Takes the messages when the caller passes null, so the readers can write through a reference
    // without testing it.
    std::string ignored;
    std::string& problem = problemOut ? *problemOut : ignored;
    problem.clear();
    BoundedJson document = parseBoundedJson(text, kMetaBounds);
    if (!document.ok())
    {
        problem = std::move(document.problem);
        return false;
    }
    const json& root = document.value;
    if (!root.is_object())
    {
        problem = "it does not hold a JSON object";
        return false;
    }

    SogMeta parsed;
    MetaReader read(problem);
    // The || chain stops at the first failure, so no later reader overwrites its message.
    if (!read.integer(root, "", "version", parsed.version) || !read.integer(root, "", "count", parsed.count) ||
        !read.boolean(root, "", "antialias", parsed.antialias))
        return false;

    const json* means = nullptr;
    const json* scales = nullptr;
    const json* quats = nullptr;
    const json* sh0 = nullptr;
    const json* shN = nullptr;
    if (!read.object(root, "means", means) || !read.object(root, "scales", scales) ||
        !read.object(root, "quats", quats) || !read.object(root, "sh0", sh0) || !read.object(root, "shN", shN))
        return false;

    // A null section was absent and keeps its defaults. The prefix and key join in messages, as in
    // "means.mins".
    if (means && (!read.floats(*means, "means.", "mins", parsed.meansMins) ||
                  !read.floats(*means, "means.", "maxs", parsed.meansMaxs) ||
                  !read.texts(*means, "means.", "files", parsed.meansFiles)))
        return false;
    if (scales && (!read.floats(*scales, "scales.", "codebook", parsed.scalesCodebook) ||
                   !read.texts(*scales, "scales.", "files", parsed.scalesFiles)))
        return false;
    if (quats && !read.texts(*quats, "quats.", "files", parsed.quatsFiles))
        return false;
    if (sh0 && (!read.floats(*sh0, "sh0.", "codebook", parsed.sh0Codebook) ||
                !read.texts(*sh0, "sh0.", "files", parsed.sh0Files)))
        return false;
    if (shN && (!read.integer(*shN, "shN.", "count", parsed.shNCount) ||
                !read.integer(*shN, "shN.", "bands", parsed.shNBands) ||
                !read.floats(*shN, "shN.", "codebook", parsed.shNCodebook) ||
                !read.texts(*shN, "shN.", "files", parsed.shNFiles)))
        return false;

    meta = std::move(parsed);
    return true;
}

} // namespace tes
