#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_truetype.h>
#include <unistd.h>

#include "ui/ui_fonts.h"

namespace
{

namespace fs = std::filesystem;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// An ImGui context for one test; its atlas is built on the CPU (no renderer back end).
class UiFonts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(kDejaVu)) << "the build root installs fonts-dejavu-core";
        ASSERT_TRUE(fs::exists(kNotoCjk)) << "the build root installs fonts-noto-cjk";
        context = ImGui::CreateContext();
    }
    void TearDown() override
    {
        ImGui::DestroyContext(context);
        for (const fs::path& p : scratch)
            fs::remove(p);
    }

    // A file of the given bytes that exists but is no font.
    std::string writeScratch(const std::string& name, const std::string& bytes)
    {
        const fs::path path = fs::temp_directory_path() / ("vexa-fonts-" + std::to_string(getpid()) + "-" + name);
        std::ofstream(path, std::ios::binary) << bytes;
        scratch.push_back(path);
        return path.string();
    }

    // Builds the atlas the way a renderer without texture updates would.
    void buildAtlas()
    {
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        ASSERT_NE(pixels, nullptr);
    }

    ImGuiContext* context = nullptr;
    std::vector<fs::path> scratch;
};

// Checks that missing and broken files are skipped, and that the CJK collection is merged with its
// Simplified Chinese face, the merge settings and the CJK glyph ranges.
TEST_F(UiFonts, SkipsBadCandidatesAndMergesScFace)
{
    const std::string garbage = writeScratch("garbage.ttf", std::string(4096, 'x'));
    const std::string empty = writeScratch("empty.ttf", "");
    const std::string cutCollection = writeScratch("cut.ttc", std::string("ttcf\0\1\0\0\0\0\0\x09", 12));
    const char* ui[] = {"/nonexistent/SFNS.ttf", garbage.c_str(), empty.c_str(), kDejaVu};
    const char* cjk[] = {"/nonexistent/PingFang.ttc", cutCollection.c_str(), garbage.c_str(), kNotoCjk};

    ImGuiIO& io = ImGui::GetIO();
    const vexa::UiFontChoice choice = vexa::loadUiFontsFrom(io, 15.0f, ui, cjk);
    EXPECT_EQ(choice.uiFont, kDejaVu);
    EXPECT_EQ(choice.cjkFont, kNotoCjk);
    EXPECT_EQ(choice.cjkFaceIndex, 2u);

    ImFontAtlas& atlas = *io.Fonts;
    ASSERT_EQ(atlas.Fonts.Size, 1); // the CJK glyphs merge into the UI font
    ASSERT_EQ(atlas.Sources.Size, 2);
    const ImFontConfig& base = atlas.Sources[0];
    EXPECT_FALSE(base.MergeMode);
    EXPECT_EQ(base.SizePixels, 15.0f);
    EXPECT_EQ(base.FontNo, 0u);
    EXPECT_EQ(base.GlyphRanges, atlas.GetGlyphRangesDefault());
    const ImFontConfig& merged = atlas.Sources[1];
    EXPECT_TRUE(merged.MergeMode);
    EXPECT_TRUE(merged.PixelSnapH);
    EXPECT_TRUE(merged.PixelSnapV);
    EXPECT_EQ(merged.OversampleH, 2);
    EXPECT_EQ(merged.OversampleV, 1);
    EXPECT_EQ(merged.SizePixels, choice.cjkSizePixels);
    EXPECT_EQ(merged.FontNo, 2u);
    EXPECT_EQ(merged.GlyphRanges, vexa::cjkGlyphRanges());

    buildAtlas();
    ImFont* font = atlas.Fonts[0];
    EXPECT_TRUE(font->IsGlyphInFont('A'));
    EXPECT_TRUE(font->IsGlyphInFont(0x4E2D)); // 中
    EXPECT_TRUE(font->IsGlyphInFont(0x3001)); // 、
}

// The em of `path`'s first face in pixels, for a font the atlas sizes to `sizePixels` from ascent to descent.
float emPixels(const char* path, float sizePixels)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    stbtt_fontinfo info{};
    EXPECT_TRUE(stbtt_InitFont(&info, bytes.data(), stbtt_GetFontOffsetForIndex(bytes.data(), 0))) << path;
    return sizePixels * stbtt_ScaleForPixelHeight(&info, 1.0f) / stbtt_ScaleForMappingEmToPixels(&info, 1.0f);
}

// Checks that ideographs are as large as the Latin text beside them: a CJK ideograph is one em wide,
// so at each size the merged glyph's advance is the UI font's em (rounded to a pixel by the snapping),
// not the smaller em the CJK font would get at the UI font's pixel size.
TEST_F(UiFonts, CjkGlyphsGetTheLatinEm)
{
    const char* ui[] = {kDejaVu};
    const char* cjk[] = {kNotoCjk};
    ImGuiIO& io = ImGui::GetIO();
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    const vexa::UiFontChoice choice = vexa::loadUiFontsFrom(io, 15.0f, ui, cjk);
    ASSERT_EQ(choice.cjkFont, kNotoCjk);
    ImGui::GetIO().DisplaySize = ImVec2(640.0f, 480.0f);
    ImGui::NewFrame();
    ImFont* font = io.Fonts->Fonts[0];
    for (const float size : {13.0f, 15.0f, 22.0f})
    {
        ImFontBaked* baked = font->GetFontBaked(size);
        ASSERT_NE(baked, nullptr);
        for (const ImWchar ideograph : {ImWchar(0x4E2D), ImWchar(0x6587)}) // 中, 文
        {
            const ImFontGlyph* glyph = baked->FindGlyph(ideograph);
            ASSERT_NE(glyph, nullptr);
            EXPECT_NEAR(glyph->AdvanceX, emPixels(kDejaVu, size), 0.5f)
                << "size " << size << " U+" << std::hex << ideograph;
            EXPECT_GT(glyph->X1 - glyph->X0, 0.7f * emPixels(kDejaVu, size)) << "the ink spans most of the em";
        }
    }
    ImGui::EndFrame();
}

// Checks that without any UI font file ImGui's built-in font is used and the CJK font still merges into it.
TEST_F(UiFonts, BuiltInFontWhenNoUiFontLoads)
{
    const std::string garbage = writeScratch("garbage2.ttf", std::string(100, '\0'));
    const char* ui[] = {"/nonexistent/arial.ttf", garbage.c_str()};
    const char* cjk[] = {kNotoCjk};
    ImGuiIO& io = ImGui::GetIO();
    const vexa::UiFontChoice choice = vexa::loadUiFontsFrom(io, 15.0f, ui, cjk);
    EXPECT_TRUE(choice.uiFont.empty());
    EXPECT_EQ(choice.cjkFont, kNotoCjk);
    ASSERT_EQ(io.Fonts->Fonts.Size, 1);
    ASSERT_EQ(io.Fonts->Sources.Size, 2);
    EXPECT_TRUE(io.Fonts->Sources[1].MergeMode);
    buildAtlas();
    EXPECT_TRUE(io.Fonts->Fonts[0]->IsGlyphInFont(0x6587)); // 文
}

// Checks that with no CJK file the UI font stands alone.
TEST_F(UiFonts, NoCjkFallback)
{
    const char* ui[] = {kDejaVu};
    const char* cjk[] = {"/nonexistent/msyh.ttc"};
    ImGuiIO& io = ImGui::GetIO();
    const vexa::UiFontChoice choice = vexa::loadUiFontsFrom(io, 15.0f, ui, cjk);
    EXPECT_EQ(choice.uiFont, kDejaVu);
    EXPECT_TRUE(choice.cjkFont.empty());
    EXPECT_EQ(io.Fonts->Sources.Size, 1);
    buildAtlas();
    EXPECT_FALSE(io.Fonts->Fonts[0]->IsGlyphInFont(0x4E2D));
}

// Checks the built-in candidate lists: on this system DejaVu Sans and Noto Sans CJK are found.
TEST_F(UiFonts, DefaultCandidatesFindSystemFonts)
{
    EXPECT_EQ(vexa::uiFontCandidates().size(), 8u);
    EXPECT_EQ(vexa::cjkFontCandidates().size(), 10u);
    const vexa::UiFontChoice choice = vexa::loadUiFonts(ImGui::GetIO(), 15.0f);
    EXPECT_EQ(choice.uiFont, kDejaVu);
    EXPECT_EQ(choice.cjkFont, kNotoCjk);
    EXPECT_EQ(choice.cjkFaceIndex, 2u);
}

// Checks the CJK glyph ranges: the six inclusive pairs, then the terminating zero.
TEST(UiFontRanges, CjkRanges)
{
    const ImWchar expected[] = {0x3000, 0x30FF, 0x31F0, 0x31FF, 0x3400, 0x4DBF, 0x4E00,
                                0x9FFF, 0xF900, 0xFAFF, 0xFF00, 0xFFEF, 0};
    const ImWchar* ranges = vexa::cjkGlyphRanges();
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(ranges[i], expected[i]) << i;
}

} // namespace
