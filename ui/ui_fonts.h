#pragma once

// Loading the interface font with a Simplified Chinese (CJK) fallback merged into it, once per ImGui
// context, before the renderer builds the font atlas.

#include <cstdint>
#include <span>
#include <string>

#include <imgui.h>

namespace vexa
{

// What loadUiFonts put into the atlas.
struct UiFontChoice
{
    std::string uiFont;         // path of the UI font; empty when ImGui's built-in font was used
    std::string cjkFont;        // path of the merged CJK font; empty when none loaded
    uint32_t cjkFaceIndex = 0;  // face of the CJK file (its Simplified Chinese face in a collection)
    float cjkSizePixels = 0.0f; // the size the CJK font was merged at; 0 when none loaded
};

// The UI font files tried in order (macOS, Windows, then Linux locations).
std::span<const char* const> uiFontCandidates();

// The CJK fallback files tried in order.
std::span<const char* const> cjkFontCandidates();

// The zero-terminated inclusive code-point pairs merged from the CJK font: CJK punctuation, kana,
// CJK extension A, the unified ideographs, compatibility ideographs and full-width forms.
const ImWchar* cjkGlyphRanges();

// The size in pixels at which a merged CJK font's em matches the UI font's em at `sizePixels`. The
// atlas sizes a font by its ascent-to-descent height, and CJK fonts are taller per em than Latin ones,
// so at the same size their ideographs come out smaller. `...HeightPerEm`: (ascent - descent) / units
// per em of each face; `sizePixels` itself when either is not positive (the built-in font).
float emMatchedSizePixels(float sizePixels, float uiHeightPerEm, float cjkHeightPerEm);

// Adds the first UI candidate that exists and loads (ImGui's default glyph ranges), or ImGui's
// built-in font, then merges the first CJK candidate that exists and loads (at the em-matched size,
// MergeMode, PixelSnapH, PixelSnapV, OversampleH 2, OversampleV 1, cjkGlyphRanges). A file is read and checked (a font
// or collection whose face has the tables a rasteriser needs) before the atlas sees it; one that fails moves on to the
// next candidate. Logs the outcome.
UiFontChoice loadUiFontsFrom(ImGuiIO& io, float sizePixels, std::span<const char* const> uiCandidates,
                             std::span<const char* const> cjkCandidates);

// loadUiFontsFrom with the built-in candidate lists.
UiFontChoice loadUiFonts(ImGuiIO& io, float sizePixels);

} // namespace vexa
