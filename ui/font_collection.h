#pragma once

// Reading the face list and the name tables of an OpenType font file or collection (.ttf, .otf,
// .ttc), to check that a file can be loaded before it reaches the font atlas and to choose a face of
// a collection by its names. The bytes are untrusted: every offset is checked against the file size.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vexa
{

struct FontFace
{
    uint32_t index = 0;             // face number within the file (ImFontConfig::FontNo)
    std::string family;             // English family name (name 16, else name 1), UTF-8
    std::string fullName;           // English full name (name 4), UTF-8
    bool hasPrcChineseName = false; // a Windows name record in language 0x0804 (Chinese, PRC)
    bool usable = false;            // the tables a rasteriser needs are present and inside the file
};

struct [[nodiscard]] FontFileResult
{
    std::vector<FontFace> faces; // one per face, in file order; empty on error
    bool collection = false;     // a "ttcf" collection rather than a single face
    std::optional<std::string> error;

    bool ok() const { return !error.has_value(); }
};

// Parses the table directories and name tables of every face. A file that is neither a single face
// nor a collection, a collection with 0 faces or more faces than its bytes can hold, or a face whose
// directory lies outside the file, is an error.
FontFileResult readFontFile(std::span<const uint8_t> bytes);

// The face to use for Simplified Chinese text: the first usable face whose family or full name holds
// the word "SC" and not "Mono", then the first usable one holding "SC", then the first usable face
// with a PRC Chinese name, then the first usable face. Empty when no face is usable.
std::optional<uint32_t> pickSimplifiedChineseFace(std::span<const FontFace> faces);

} // namespace vexa
