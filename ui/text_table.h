#pragma once

// The interface's two languages. The English text is the key: code passes the English literal to
// translate, which returns it unchanged in English and the Simplified Chinese text of the same row in
// Chinese. The language is one process-wide setting, written on the main thread between frames.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace vexa
{

enum class UiLanguage : int
{
    English = 0, // the language at start-up
    SimplifiedChinese = 1,
};

struct TranslationRow
{
    const char* english; // the key, byte for byte as the code's literal
    const char* chinese; // Simplified Chinese, UTF-8
};

// The number of rows of the table.
inline constexpr size_t kTranslationRowCount = 331;

// The About box's description paragraph, a key of the table.
inline constexpr const char* kAboutDescription =
    "A native viewer for 3D Gaussian Splatting assets, built by Korvane and powered by Dawn WebGPU.";

// The constant table, in its fixed order; no key occurs twice.
std::span<const TranslationRow> translationTable();

// The current language.
UiLanguage currentLanguage();

// Makes `language` current; the next call of translate uses it.
void setLanguage(UiLanguage language);

// In Chinese, the Chinese text of the first row whose key has exactly the bytes of `text`; otherwise
// (English, a null text, or no such row) `text` itself. The result points into the constant table or
// is the argument; nothing is allocated.
const char* translate(const char* text);

// translate(text) + "###" + id: an ImGui label whose identity does not change with the language.
std::string translatedLabel(const char* text, std::string_view id);

// "zh-CN" for SimplifiedChinese, "en" for every other value.
const char* languageCode(UiLanguage language);

// "Simplified Chinese" for SimplifiedChinese, else "English", translated into the current language.
const char* languageDisplayName(UiLanguage language);

// The tag with each byte lower-cased (C tolower) and every '_', '-' and white-space byte removed.
std::string normalizeLanguageTag(std::string tag);

// True when the normalised tag is "zhcn", "zhhans", "chinese" or "simplifiedchinese"; every other
// tag, the empty one included, denotes English.
bool parseLanguageTag(std::string_view tag);

} // namespace vexa
