#include "ui/ui_fonts.h"

#include <fstream>
#include <memory>
#include <optional>
#include <system_error>

#include <spdlog/spdlog.h>
#include <stb_truetype.h>

#include "src/core/resource_folders.h"
#include "ui/font_collection.h"

namespace vexa
{

namespace
{

constexpr const char* kUiFontCandidates[] = {
    "/System/Library/Fonts/SFNS.ttf",
    "/System/Library/Fonts/Helvetica.ttc",
    "/System/Library/Fonts/Supplemental/Arial.ttf",
    "C:/Windows/Fonts/segoeui.ttf",
    "C:/Windows/Fonts/arial.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
    "/usr/share/fonts/opentype/noto/NotoSans-Regular.ttf",
};

constexpr const char* kCjkFontCandidates[] = {
    "/System/Library/Fonts/Supplemental/Arial Unicode.ttf",
    "/Library/Fonts/Arial Unicode.ttf",
    "/System/Library/Fonts/STHeiti Medium.ttc",
    "/System/Library/Fonts/STHeiti Light.ttc",
    "/System/Library/Fonts/PingFang.ttc",
    "C:/Windows/Fonts/msyh.ttc",
    "C:/Windows/Fonts/simhei.ttf",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJKsc-Regular.otf",
    "/usr/share/fonts/truetype/arphic/uming.ttc",
};

constexpr ImWchar kCjkGlyphRanges[] = {
    0x3000, 0x30FF, // CJK symbols and punctuation, hiragana, katakana
    0x31F0, 0x31FF, // katakana phonetic extensions
    0x3400, 0x4DBF, // CJK unified ideographs extension A
    0x4E00, 0x9FFF, // CJK unified ideographs
    0xF900, 0xFAFF, // CJK compatibility ideographs
    0xFF00, 0xFFEF, // half-width and full-width forms
    0,
};

// Font files are far smaller; a larger file is not a font worth reading whole.
constexpr uintmax_t kMaxFontFileBytes = uintmax_t(256) << 20;

struct ImGuiBuffer
{
    void operator()(void* data) const { IM_FREE(data); }
};

// A font file read into memory that the atlas can take over, with the face to use.
struct LoadedFontFile
{
    std::unique_ptr<unsigned char, ImGuiBuffer> data;
    int sizeBytes = 0;
    uint32_t faceIndex = 0;
};

enum class FacePick
{
    First,
    SimplifiedChinese,
};

// Reads and checks the file; empty when it is missing, unreadable, too large or not a loadable font.
std::optional<LoadedFontFile> readFontCandidate(const char* path, FacePick pick)
{
    if (!pathExists(path))
        return std::nullopt;
    std::error_code error;
    const uintmax_t fileBytes = std::filesystem::file_size(path, error);
    if (error || fileBytes == 0 || fileBytes > kMaxFontFileBytes)
        return std::nullopt;

    LoadedFontFile font;
    font.sizeBytes = static_cast<int>(fileBytes);
    font.data.reset(static_cast<unsigned char*>(IM_ALLOC(static_cast<size_t>(fileBytes))));
    std::ifstream file(path, std::ios::binary);
    if (!font.data || !file.read(reinterpret_cast<char*>(font.data.get()), static_cast<std::streamsize>(fileBytes)))
        return std::nullopt;

    // the table directories and offsets first: the rasteriser trusts them
    const std::span<const uint8_t> bytes(font.data.get(), static_cast<size_t>(fileBytes));
    const FontFileResult parsed = readFontFile(bytes);
    if (!parsed.ok())
        return std::nullopt;
    std::optional<uint32_t> face;
    if (pick == FacePick::SimplifiedChinese)
        face = pickSimplifiedChineseFace(parsed.faces);
    else if (parsed.faces.front().usable)
        face = 0;
    if (!face)
        return std::nullopt;
    font.faceIndex = *face;

    // then the same check the atlas's loader makes, so a file that would fail there is skipped here
    const int offset = stbtt_GetFontOffsetForIndex(font.data.get(), static_cast<int>(font.faceIndex));
    stbtt_fontinfo info{};
    if (offset < 0 || !stbtt_InitFont(&info, font.data.get(), offset))
        return std::nullopt;
    return font;
}

// The face's ascent-to-descent height (hhea, as the atlas's loader reads it) per em; 0 when unknown.
float heightPerEm(const LoadedFontFile& font)
{
    const int offset = stbtt_GetFontOffsetForIndex(font.data.get(), static_cast<int>(font.faceIndex));
    stbtt_fontinfo info{};
    if (offset < 0 || !stbtt_InitFont(&info, font.data.get(), offset))
        return 0.0f;
    const float perHeight = stbtt_ScaleForPixelHeight(&info, 1.0f);
    const float perEm = stbtt_ScaleForMappingEmToPixels(&info, 1.0f);
    return perHeight > 0.0f ? perEm / perHeight : 0.0f;
}

// Hands the file to the atlas; true when the atlas took it (and with it the buffer).
bool addToAtlas(ImGuiIO& io, LoadedFontFile& font, float sizePixels, ImFontConfig config, const ImWchar* ranges)
{
    config.FontNo = font.faceIndex;
    config.FontDataOwnedByAtlas = true;
    ImFont* added = io.Fonts->AddFontFromMemoryTTF(font.data.get(), font.sizeBytes, sizePixels, &config, ranges);
    if (added == nullptr)
        return false;
    (void)font.data.release(); // owned by the atlas now
    return true;
}

} // namespace

float emMatchedSizePixels(float sizePixels, float uiHeightPerEm, float cjkHeightPerEm)
{
    if (!(uiHeightPerEm > 0.0f) || !(cjkHeightPerEm > 0.0f))
        return sizePixels;
    return sizePixels * cjkHeightPerEm / uiHeightPerEm;
}

std::span<const char* const> uiFontCandidates()
{
    return kUiFontCandidates;
}

std::span<const char* const> cjkFontCandidates()
{
    return kCjkFontCandidates;
}

const ImWchar* cjkGlyphRanges()
{
    return kCjkGlyphRanges;
}

UiFontChoice loadUiFontsFrom(ImGuiIO& io, float sizePixels, std::span<const char* const> uiCandidates,
                             std::span<const char* const> cjkCandidates)
{
    UiFontChoice choice;

    // the interface font
    float uiHeightPerEm = 0.0f;
    for (const char* path : uiCandidates)
    {
        std::optional<LoadedFontFile> font = readFontCandidate(path, FacePick::First);
        const float fontHeightPerEm = font ? heightPerEm(*font) : 0.0f;
        if (font && addToAtlas(io, *font, sizePixels, ImFontConfig(), io.Fonts->GetGlyphRangesDefault()))
        {
            spdlog::debug("Loaded UI font: {}", path);
            choice.uiFont = path;
            uiHeightPerEm = fontHeightPerEm;
            break;
        }
    }
    if (choice.uiFont.empty())
    {
        io.Fonts->AddFontDefault();
        spdlog::warn("Falling back to ImGui default font");
    }

    // the CJK glyphs, merged into the font above
    ImFontConfig cjkConfig;
    cjkConfig.MergeMode = true;
    cjkConfig.PixelSnapH = true;
    cjkConfig.PixelSnapV = true;
    // ideographs follow Latin text at fractional x, so they get the same 2x horizontal oversampling
    cjkConfig.OversampleH = 2;
    cjkConfig.OversampleV = 1;
    for (const char* path : cjkCandidates)
    {
        std::optional<LoadedFontFile> font = readFontCandidate(path, FacePick::SimplifiedChinese);
        const float cjkSize = font ? emMatchedSizePixels(sizePixels, uiHeightPerEm, heightPerEm(*font)) : sizePixels;
        if (font && addToAtlas(io, *font, cjkSize, cjkConfig, kCjkGlyphRanges))
        {
            spdlog::debug("Loaded CJK UI font fallback: {}", path);
            choice.cjkFont = path;
            choice.cjkFaceIndex = font->faceIndex;
            choice.cjkSizePixels = cjkSize;
            return choice;
        }
    }
    spdlog::warn("No CJK UI font fallback found; Chinese file names may be missing");
    return choice;
}

UiFontChoice loadUiFonts(ImGuiIO& io, float sizePixels)
{
    return loadUiFontsFrom(io, sizePixels, kUiFontCandidates, kCjkFontCandidates);
}

} // namespace vexa
