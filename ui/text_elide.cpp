#include "ui/text_elide.h"

#include <cstddef>
#include <vector>

namespace vexa
{
namespace
{

// The byte offsets at which the code points of `text` start, followed by text.size().
std::vector<size_t> codePointStarts(std::string_view text)
{
    std::vector<size_t> starts;
    starts.reserve(text.size() + 1);
    for (size_t i = 0; i < text.size(); ++i)
    {
        // continuation bytes (10xxxxxx) belong to the code point before them, unless nothing starts one
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0u) != 0x80u || starts.empty())
            starts.push_back(i);
    }
    starts.push_back(text.size());
    return starts;
}

} // namespace

std::string elideMiddle(std::string_view text, float maxWidth, std::string_view ellipsis, const TextWidthFn& width)
{
    if (width(text) <= maxWidth)
        return std::string(text);
    const std::vector<size_t> starts = codePointStarts(text);
    const size_t count = starts.size() - 1;
    if (count < 3)
        return std::string(ellipsis); // nothing to keep from both ends and still leave something out
    // `keep` code points around the ellipsis, the larger half at the end
    auto shortened = [&](size_t keep)
    {
        const size_t head = keep / 2;
        const size_t tail = keep - head;
        std::string out(text.substr(0, starts[head]));
        out += ellipsis;
        out += text.substr(starts[count - tail]);
        return out;
    };

    // the widest shortening that fits, searched by halving: more kept code points are never narrower
    size_t low = 2;          // fewest kept with something of both ends
    size_t high = count - 1; // most kept that still leaves something out
    std::string best(ellipsis);
    while (low <= high)
    {
        const size_t keep = low + (high - low) / 2;
        std::string candidate = shortened(keep);
        if (width(candidate) <= maxWidth)
        {
            best = std::move(candidate);
            low = keep + 1;
        }
        else
        {
            high = keep - 1;
        }
    }
    return best;
}

} // namespace vexa
