/*
 * Picks present modes and surface formats on plain integers, without calling the graphics API.
 * Each choice has a fallback, so callers must compare the result with their request to notice a
 * substitution.
 */
#include "src/core/surface_choice.h"

#include <algorithm>

namespace vexa
{

namespace
{

// Only `text` is folded, so `lowerWord` must already be lower case.
bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lowerWord)
{
    if (text.size() != lowerWord.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerWord[i])
            return false;
    }
    return true;
}

} // namespace

PresentModeParse parsePresentMode(std::string_view text)
{
    if (text.empty())
        return {kPresentModeFifo, true};
    if (equalsIgnoringAsciiCase(text, "immediate"))
        return {kPresentModeImmediate, true};
    if (equalsIgnoringAsciiCase(text, "mailbox"))
        return {kPresentModeMailbox, true};
    if (equalsIgnoringAsciiCase(text, "fifo"))
        return {kPresentModeFifo, true};
    // Unknown text also yields Fifo, but the false flag lets the caller warn.
    return {kPresentModeFifo, false};
}

const char* presentModeName(uint32_t mode)
{
    switch (mode)
    {
    case kPresentModeFifo:
        return "Fifo";
    case kPresentModeImmediate:
        return "Immediate";
    case kPresentModeMailbox:
        return "Mailbox";
    default:
        return "Unknown";
    }
}

uint32_t choosePresentMode(uint32_t wanted, std::span<const uint32_t> supported)
{
    if (std::find(supported.begin(), supported.end(), wanted) != supported.end())
        return wanted;
    // Not looked up in `supported`: WebGPU surfaces always offer Fifo.
    return kPresentModeFifo;
}

bool isSrgbFormat(uint32_t format)
{
    return format == kFormatRgba8UnormSrgb || format == kFormatBgra8UnormSrgb;
}

uint32_t chooseSurfaceFormat(std::span<const uint32_t> formats)
{
    if (formats.empty())
        return 0;
    // The surface's own order decides between the two: {RGBA8Unorm, BGRA8Unorm} gives RGBA8Unorm.
    // Without either, the first format is used.
    for (uint32_t format : formats)
        if (format == kFormatBgra8Unorm || format == kFormatRgba8Unorm)
            return format;
    return formats.front();
}

} // namespace vexa
