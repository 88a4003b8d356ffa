#include "ui/space_wrap.h"

#include <algorithm>

namespace vexa
{
namespace
{

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Moves the lines of a word wider than `maxWidth` into `lines`, each as many whole UTF-8 characters as
// fit (at least one); the rest, which fits, comes back to start the next line.
std::string splitWideWord(std::string_view word, float maxWidth, const std::function<float(std::string_view)>& measure,
                          std::vector<std::string>& lines)
{
    while (measure(word) > maxWidth)
    {
        size_t cut = 0; // the longest prefix that fits, ending at a character boundary
        for (size_t end = 1; end <= word.size(); ++end)
        {
            if (end < word.size() && isContinuationByte(word[end]))
                continue;
            if (cut != 0 && measure(word.substr(0, end)) > maxWidth)
                break;
            cut = end;
        }
        if (cut >= word.size())
            break;
        lines.emplace_back(word.substr(0, cut));
        word.remove_prefix(cut);
    }
    return std::string(word);
}

} // namespace

std::vector<std::string> wrapAtSpaces(std::string_view text, float maxWidth,
                                      const std::function<float(std::string_view)>& measure)
{
    std::vector<std::string> lines;
    if (text.empty())
        return lines;
    size_t paragraphStart = 0;
    while (true)
    {
        const size_t newline = text.find('\n', paragraphStart);
        const std::string_view paragraph = text.substr(
            paragraphStart, newline == std::string_view::npos ? std::string_view::npos : newline - paragraphStart);
        // words of the paragraph onto lines: a word joins the line while the whole line still fits
        std::string line;
        size_t at = 0;
        while (at < paragraph.size())
        {
            const size_t wordStart = paragraph.find_first_not_of(' ', at);
            if (wordStart == std::string_view::npos)
                break;
            const size_t wordEnd = std::min(paragraph.find(' ', wordStart), paragraph.size());
            const std::string_view word = paragraph.substr(wordStart, wordEnd - wordStart);
            at = wordEnd;
            if (!line.empty())
            {
                std::string joined = line + ' ';
                joined += word;
                if (measure(joined) <= maxWidth)
                {
                    line = std::move(joined);
                    continue;
                }
                lines.push_back(std::move(line));
            }
            line = splitWideWord(word, maxWidth, measure, lines);
        }
        lines.push_back(std::move(line)); // an empty paragraph keeps its (empty) line
        if (newline == std::string_view::npos)
            break;
        paragraphStart = newline + 1;
    }
    return lines;
}

} // namespace vexa
