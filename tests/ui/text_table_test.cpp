#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "ui/text_table.h"

namespace
{

// Returns the language to English after each test, as the program starts.
class TextTable : public ::testing::Test
{
protected:
    void TearDown() override { vexa::setLanguage(vexa::UiLanguage::English); }
};

// Strict UTF-8 check: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size())
    {
        const auto byte = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        uint32_t codePoint = 0;
        if (byte < 0x80)
            length = 1, codePoint = byte;
        else if ((byte & 0xE0) == 0xC0)
            length = 2, codePoint = byte & 0x1F;
        else if ((byte & 0xF0) == 0xE0)
            length = 3, codePoint = byte & 0x0F;
        else if ((byte & 0xF8) == 0xF0)
            length = 4, codePoint = byte & 0x07;
        else
            return false;
        if (i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < minimum[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint < 0xE000))
            return false;
        i += length;
    }
    return true;
}

// Checks the table's shape: 329 rows, unique non-empty keys, valid UTF-8 on both sides, and a
// Chinese text for every row that differs from its key unless the row keeps English on purpose.
TEST_F(TextTable, HasUniqueKeysAndValidTexts)
{
    const auto table = vexa::translationTable();
    ASSERT_EQ(table.size(), vexa::kTranslationRowCount);
    EXPECT_EQ(table.size(), 331u);

    // rows whose Chinese text is the key itself: names and abbreviations that stay English
    const std::set<std::string> keptEnglish = {"English", "FXAA", "FPS", "Splat"};
    std::set<std::string> keys;
    for (const vexa::TranslationRow& row : table)
    {
        ASSERT_NE(row.english, nullptr);
        ASSERT_NE(row.chinese, nullptr);
        EXPECT_GT(std::strlen(row.english), 0u);
        EXPECT_GT(std::strlen(row.chinese), 0u) << row.english;
        EXPECT_TRUE(keys.insert(row.english).second) << "duplicate key " << row.english;
        EXPECT_TRUE(isValidUtf8(row.english)) << row.english;
        EXPECT_TRUE(isValidUtf8(row.chinese)) << row.english;
        if (keptEnglish.count(row.english) == 0)
            EXPECT_STRNE(row.english, row.chinese) << "untranslated row " << row.english;
        else
            EXPECT_STREQ(row.english, row.chinese);
    }
    EXPECT_EQ(keys.size(), 331u);
    EXPECT_EQ(keys.count(vexa::kAboutDescription), 1u);
}

// Checks fixed rows of the table, key and Chinese text byte for byte.
TEST_F(TextTable, KnownRows)
{
    struct Row
    {
        const char* english;
        const char* chinese;
    };
    const Row rows[] = {
        {"About", "关于"},
        {"About Pellix Viewer", "关于 Pellix Viewer"},
        {"(none)", "（无）"},
        {"File", "文件"},
        {"Files", "文件"},
        {"Open...", "打开..."},
        {"English", "English"},
        {"Simplified Chinese", "简体中文"},
        {"Language", "语言"},
        {"Splat Filter", "Splat 过滤"},
        {"Uploading to GPU", "上传到 GPU"},
        {"Supported formats: .ply .splat .ksplat .spz .sog", "支持格式：.ply .splat .ksplat .spz .sog"},
        {"beauty", "标准渲染"},
        {"tile_heatmap", "瓦片热力图"},
        {"Vexa Workspace", "Vexa 工作区"},
        {"Unknown", "未知"},
        {"Failed to open model", "打开模型失败"},
    };
    vexa::setLanguage(vexa::UiLanguage::SimplifiedChinese);
    for (const Row& row : rows)
        EXPECT_STREQ(vexa::translate(row.english), row.chinese) << row.english;
    // the table's first key and the last row before the notices' rows, in their fixed places; the
    // upload, settings and screenshot notices' rows end the table
    EXPECT_STREQ(vexa::translationTable().front().english, "About");
    EXPECT_STREQ(vexa::translationTable()[325].english, "Wheel: dolly zoom");
    EXPECT_STREQ(vexa::translationTable()[327].english, "The model does not fit this GPU");
    EXPECT_STREQ(vexa::translationTable()[328].english,
                 "Settings could not be read and were reset; the file was kept as");
    EXPECT_STREQ(vexa::translationTable()[329].english, "Settings cannot be saved");
    EXPECT_STREQ(vexa::translationTable().back().english, "Failed to save screenshot");
}

// Checks that English returns the argument itself and Chinese returns a pointer into the table.
TEST_F(TextTable, TranslateReturnsArgumentOrTableText)
{
    std::string key = "Open..."; // a copy: pointer identity shows nothing was looked up in English
    EXPECT_EQ(vexa::currentLanguage(), vexa::UiLanguage::English);
    EXPECT_EQ(vexa::translate(key.c_str()), key.c_str());
    EXPECT_EQ(vexa::translate(nullptr), nullptr);

    vexa::setLanguage(vexa::UiLanguage::SimplifiedChinese);
    EXPECT_EQ(vexa::currentLanguage(), vexa::UiLanguage::SimplifiedChinese);
    const char* translated = vexa::translate(key.c_str());
    bool inTable = false;
    for (const vexa::TranslationRow& row : vexa::translationTable())
        inTable = inTable || translated == row.chinese;
    EXPECT_TRUE(inTable);
    EXPECT_EQ(vexa::translate(nullptr), nullptr);

    // texts that are not keys come back unchanged: file names, numbers, other letter case, a key
    // with a trailing blank, a prefix of a key
    for (const char* other : {"scene_01.ply", "1024", "about", "ABOUT", "About ", "Abo", "", "Open.."})
        EXPECT_EQ(vexa::translate(other), other) << other;
}

// Checks the label form: translated text, "###", then the id, in both languages.
TEST_F(TextTable, TranslatedLabelKeepsId)
{
    EXPECT_EQ(vexa::translatedLabel("Animation Effects", "Shader Effects"), "Animation Effects###Shader Effects");
    EXPECT_EQ(vexa::translatedLabel("not a key", "Id"), "not a key###Id");
    vexa::setLanguage(vexa::UiLanguage::SimplifiedChinese);
    EXPECT_EQ(vexa::translatedLabel("Animation Effects", "Shader Effects"), "动画效果###Shader Effects");
    EXPECT_EQ(vexa::translatedLabel("Files", "Files"), "文件###Files");
    EXPECT_EQ(vexa::translatedLabel(nullptr, "X"), "###X");
}

// Checks the language codes and the display names in both interface languages.
TEST_F(TextTable, LanguageCodesAndDisplayNames)
{
    EXPECT_STREQ(vexa::languageCode(vexa::UiLanguage::English), "en");
    EXPECT_STREQ(vexa::languageCode(vexa::UiLanguage::SimplifiedChinese), "zh-CN");
    EXPECT_STREQ(vexa::languageCode(static_cast<vexa::UiLanguage>(2)), "en");
    EXPECT_STREQ(vexa::languageCode(static_cast<vexa::UiLanguage>(-1)), "en");

    EXPECT_STREQ(vexa::languageDisplayName(vexa::UiLanguage::English), "English");
    EXPECT_STREQ(vexa::languageDisplayName(vexa::UiLanguage::SimplifiedChinese), "Simplified Chinese");
    vexa::setLanguage(vexa::UiLanguage::SimplifiedChinese);
    EXPECT_STREQ(vexa::languageDisplayName(vexa::UiLanguage::English), "English");
    EXPECT_STREQ(vexa::languageDisplayName(vexa::UiLanguage::SimplifiedChinese), "简体中文");
    EXPECT_STREQ(vexa::languageDisplayName(static_cast<vexa::UiLanguage>(5)), "English");
}

// Checks tag normalisation and which tags denote Simplified Chinese.
TEST_F(TextTable, LanguageTags)
{
    EXPECT_EQ(vexa::normalizeLanguageTag(" Zh_-CN \t\n"), "zhcn");
    EXPECT_EQ(vexa::normalizeLanguageTag("Simplified-Chinese"), "simplifiedchinese");
    EXPECT_EQ(vexa::normalizeLanguageTag("中文"), "中文"); // bytes above 0x7F stay as they are
    EXPECT_EQ(vexa::normalizeLanguageTag(""), "");

    struct Case
    {
        const char* tag;
        bool chinese;
    };
    const Case cases[] = {
        {"zh-CN", true},
        {"zh_CN", true},
        {"ZH-cn", true},
        {"zhcn", true},
        {"zh-Hans", true},
        {"ZH_HANS", true},
        {"chinese", true},
        {" Chinese ", true},
        {"Simplified-Chinese", true},
        {"simplified chinese", true},
        {"SimplifiedChinese", true},
        {"zh", false},
        {"zh-TW", false},
        {"zh-Hant", false},
        {"cn", false},
        {"en", false},
        {"", false},
        {"english", false},
        {"chinese traditional", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vexa::parseLanguageTag(c.tag), c.chinese) << '"' << c.tag << '"';
}

} // namespace
