#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/text_table.h"

namespace
{

namespace fs = std::filesystem;

bool isIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

void skipBlanks(std::string_view text, size_t& at)
{
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
}

// Reads one C++ string literal starting at the opening quote; adjacent literals are joined.
std::optional<std::string> readLiteral(std::string_view text, size_t& at)
{
    std::string value;
    bool any = false;
    while (at < text.size() && text[at] == '"')
    {
        any = true;
        ++at;
        while (at < text.size() && text[at] != '"')
        {
            if (text[at] == '\\' && at + 1 < text.size())
            {
                const char escaped = text[at + 1];
                value.push_back(escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped);
                at += 2;
                continue;
            }
            value.push_back(text[at++]);
        }
        if (at >= text.size())
            return std::nullopt; // unterminated
        ++at;
        skipBlanks(text, at);
    }
    if (!any)
        return std::nullopt;
    return value;
}

// The string literals passed as the first argument of translate( or translatedLabel( in `source`.
std::vector<std::string> extractTranslatedLiterals(std::string_view source)
{
    std::vector<std::string> literals;
    for (size_t at = source.find("translate"); at != std::string_view::npos; at = source.find("translate", at + 1))
    {
        if (at > 0 && isIdentifierChar(source[at - 1]))
            continue;
        size_t cursor = at + std::string_view("translate").size();
        if (source.substr(cursor, 6) == "dLabel")
            cursor += 6; // translatedLabel
        if (cursor < source.size() && isIdentifierChar(source[cursor]))
            continue; // some other name that starts with "translate"
        skipBlanks(source, cursor);
        if (cursor >= source.size() || source[cursor] != '(')
            continue;
        ++cursor;
        skipBlanks(source, cursor);
        if (std::optional<std::string> literal = readLiteral(source, cursor))
            literals.push_back(std::move(*literal));
    }
    return literals;
}

// Checks the scanner itself on a small source text, so the tree scan below cannot pass by finding nothing.
TEST(TranslateLiteralScan, ExtractsFirstArgumentLiterals)
{
    const std::string source = R"cpp(
        ImGui::Button(translate("Open..."));
        auto t = vexa::translate( "Reset All Settings..." );
        ImGui::Begin(translatedLabel("Render Settings", "Render Settings").c_str());
        const char* s = translate(name);          // not a literal
        retranslate("skip me");                    // another function
        translateAll("skip me too");
        translate("Say \"hi\"" " twice");
        // translate is mentioned in prose here
    )cpp";
    EXPECT_EQ(extractTranslatedLiterals(source),
              (std::vector<std::string>{"Open...", "Reset All Settings...", "Render Settings", "Say \"hi\" twice"}));
}

// Checks that every literal the program's sources pass to translate or translatedLabel is a key of
// the table, so no text silently stays English in the Chinese interface.
TEST(TranslateLiteralScan, EveryLiteralInSourcesIsAKey)
{
    std::set<std::string> keys;
    for (const vexa::TranslationRow& row : vexa::translationTable())
        keys.insert(row.english);

    const fs::path root = VEXA_SOURCE_DIR;
    const std::set<std::string> skippedFolders = {"tests", "assets", ".git", "bench"};
    size_t literalCount = 0;
    size_t fileCount = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    {
        const std::string name = it->path().filename().string();
        if (it->is_directory() && (skippedFolders.count(name) > 0 || name.rfind("build", 0) == 0))
        {
            it.disable_recursion_pending();
            continue;
        }
        const std::string extension = it->path().extension().string();
        if (!it->is_regular_file() || (extension != ".cpp" && extension != ".h"))
            continue;
        std::ifstream file(it->path(), std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        ++fileCount;
        for (const std::string& literal : extractTranslatedLiterals(content.str()))
        {
            ++literalCount;
            EXPECT_EQ(keys.count(literal), 1u) << '"' << literal << "\" in " << fs::relative(it->path(), root).string()
                                               << " is not a key of the text table";
        }
    }
    EXPECT_GT(fileCount, 10u);
    EXPECT_GT(literalCount, 0u); // at least the language menu's names
}

} // namespace
