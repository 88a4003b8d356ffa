#pragma once

// Strict JSON texts from untrusted files (a SOG archive's meta.json, the settings files), parsed
// within bounds on their size and their nesting that are checked before any value is built: a text of
// millions of '[' would otherwise become millions of nested values, gigabytes of them, only to be
// refused afterwards.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tes
{

// Deeper arrays and objects make a text invalid: every reader of the program's JSON documents nests
// a few levels, and writing such a value back would recurse that deep.
inline constexpr int kMaxJsonNesting = 128;

struct JsonBounds
{
    size_t maxBytes = 0;              // longer texts are refused unparsed
    int maxNesting = kMaxJsonNesting; // arrays and objects open at once
};

struct BoundedJson
{
    nlohmann::json value; // the text's value; null unless problem is empty
    std::string problem;  // "" on success, else why the text was refused ("it is not valid JSON", ...)

    bool ok() const { return problem.empty(); }
};

// The deepest nesting of arrays and objects in `text` (strings skipped, escapes honoured), stopping
// as soon as it exceeds `stopAbove`: a bound the parser never goes beyond, exact for valid JSON.
int jsonNestingDepth(std::string_view text, int stopAbove);

// Parses `text` as one strict JSON text (no comments, nothing but white space after the value). A text
// longer than bounds.maxBytes or nested deeper than bounds.maxNesting is refused before it is parsed,
// so refusing it costs one pass over its bytes. Never throws but for running out of memory.
BoundedJson parseBoundedJson(std::string_view text, const JsonBounds& bounds);

} // namespace tes
