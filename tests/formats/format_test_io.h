#pragma once

// Small helpers shared by the format tests: write or read through one writer, reader or registry key
// with the outcome checked, error texts of results, and an exact comparison of two clouds.

#include <string>
#include <string_view>
#include <vector>

#include "formats/format_io.h"
#include "formats/format_registry.h"

namespace vexa::test
{

// The written bytes; adds a test failure (and returns no bytes) when the writer fails.
std::vector<uint8_t> writeOrFail(const tes::IVexaWriter& writer, const tes::SplatCloud& cloud);

// The reader's result for the whole of `bytes`, with ReadOptions::validate as given and no decode
// limit (the machine's would change the texts; tests/formats/decode_budget_test.cpp covers it).
tes::ReadResult readAll(const tes::IVexaReader& reader, const std::vector<uint8_t>& bytes, bool validate = false);

// As writeOrFail with the registry's writer for `key`; a key without a writer is a test failure too.
std::vector<uint8_t> writeWith(const tes::FormatRegistry& registry, std::string_view key, const tes::SplatCloud& cloud);

// The result of the registry's reader for `key`, or the error "no reader for <key>".
tes::ReadResult readWith(const tes::FormatRegistry& registry, std::string_view key, const std::vector<uint8_t>& bytes);

// The result's error text, "<success>" when it has none.
std::string errorOf(const tes::ReadResult& result);
std::string errorOf(const tes::WriteResult& result);

// How plyWithLongHeader reshapes the PLY writer's file.
struct PlyHeaderShape
{
    size_t commentLines = 0;    // "comment" lines after the format line
    size_t extraProperties = 0; // float properties after the writer's, their values i * 0.5 + p per record
    bool crlf = false;          // every header line ends in "\r\n"
};

// The PLY writer's file of `cloud` with its header reshaped; the cloud it holds is the same.
std::vector<uint8_t> plyWithLongHeader(const tes::SplatCloud& cloud, const PlyHeaderShape& shape);

// Expects equal counts, degrees and arrays, value for value (the flags and extras are not compared).
void expectSameSplats(const tes::SplatCloud& expected, const tes::SplatCloud& actual);

} // namespace vexa::test
