/*
 * Looks up interface texts by their English wording and holds the current language. Each translate
 * call reads the language anew, so a switch needs no refresh of stored texts here. The tag
 * functions reduce differently spelled language names to one form before comparing them.
 */
#include "ui/text_table.h"

#include <atomic>
#include <cctype>
#include <cstring>

namespace vexa
{

namespace
{

// The one process-wide setting the interface reads; atomic so a stray read from another thread is
// still well defined.
std::atomic<UiLanguage> gLanguage{UiLanguage::English};

} // namespace

UiLanguage currentLanguage()
{
    // Relaxed order is enough, since no other data is published through this value.
    return gLanguage.load(std::memory_order_relaxed);
}

void setLanguage(UiLanguage language)
{
    gLanguage.store(language, std::memory_order_relaxed);
}

const char* translate(const char* text)
{
    if (text == nullptr || currentLanguage() != UiLanguage::SimplifiedChinese)
        return text;

    const size_t length = std::strlen(text);
    for (const TranslationRow& row : translationTable())
    {
        // Comparing lengths first keeps memcmp within both strings. The match is case-sensitive,
        // and a miss scans the whole table.
        if (std::strlen(row.english) == length && std::memcmp(row.english, text, length) == 0)
            return row.chinese;
    }
    return text; // missing rows show in English
}

std::string translatedLabel(const char* text, std::string_view id)
{
    const char* shown = translate(text);
    std::string label = shown != nullptr ? shown : "";
    // ImGui takes the identity from "###" onwards, so a widget keeps its state across a language
    // switch.
    label += "###";
    label += id;
    return label;
}

const char* languageCode(UiLanguage language)
{
    return language == UiLanguage::SimplifiedChinese ? "zh-CN" : "en";
}

const char* languageDisplayName(UiLanguage language)
{
    return language == UiLanguage::SimplifiedChinese ? translate("Simplified Chinese") : translate("English");
}

std::string normalizeLanguageTag(std::string tag)
{
    std::string normalized;
    normalized.reserve(tag.size());
    for (const char c : tag)
    {
        // The cast matters for UTF-8 bytes: isspace and tolower are undefined for negative values
        // other than EOF.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte == '_' || byte == '-' || std::isspace(byte))
            continue;
        normalized.push_back(static_cast<char>(std::tolower(byte)));
    }
    return normalized;
}

bool parseLanguageTag(std::string_view tag)
{
    const std::string normalized = normalizeLanguageTag(std::string(tag));
    // "zh-CN", "zh_cn" and "ZH CN" all become "zhcn" and match; "zh" alone does not.
    return normalized == "zhcn" || normalized == "zhhans" || normalized == "chinese" ||
           normalized == "simplifiedchinese";
}

} // namespace vexa
