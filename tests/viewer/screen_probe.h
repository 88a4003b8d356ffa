#pragma once

// Finding interface elements in screen captures by their exact theme colours, for the end-to-end tests
// that click widgets with xdotool: no widget position is hard-coded, so the tests follow layout changes.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "tests/viewer/viewer_process.h"

namespace vexa::test
{

struct PixelRect
{
    int x = 0; // left column
    int y = 0; // top row
    int width = 0;
    int height = 0;
    int right() const { return x + width; }   // one past the last column
    int bottom() const { return y + height; } // one past the last row
    int centerX() const { return x + width / 2; }
    int centerY() const { return y + height / 2; }
};

struct Rgb
{
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool matches(const uint8_t* p) const { return p[0] == r && p[1] == g && p[2] == b; }
};

// A horizontal run of pixels: columns [begin, end).
struct PixelRun
{
    int begin = 0;
    int end = 0;
    int length() const { return end - begin; }
    int center() const { return (begin + end) / 2; }
};

// `rect` limited to the image.
inline PixelRect clipToImage(const Image& image, PixelRect rect)
{
    const int x0 = std::max(rect.x, 0);
    const int y0 = std::max(rect.y, 0);
    const int x1 = std::min(rect.right(), image.width);
    const int y1 = std::min(rect.bottom(), image.height);
    return {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

// The runs of pixels passing `test` on row `y` between the columns of `rect`: gaps of at most `maxGap`
// columns are bridged, and runs shorter than `minLength` are dropped.
template <typename Test>
std::vector<PixelRun> rowRuns(const Image& image, PixelRect rect, int y, Test test, int minLength, int maxGap = 0)
{
    std::vector<PixelRun> runs;
    rect = clipToImage(image, rect);
    if (y < 0 || y >= image.height)
        return runs;
    std::optional<PixelRun> open;
    for (int x = rect.x; x < rect.right(); ++x)
    {
        if (!test(image.at(x, y)))
            continue;
        if (open && x - open->end <= maxGap)
        {
            open->end = x + 1;
            continue;
        }
        if (open && open->length() >= minLength)
            runs.push_back(*open);
        open = PixelRun{x, x + 1};
    }
    if (open && open->length() >= minLength)
        runs.push_back(*open);
    return runs;
}

// The first block from the top of `rect`: consecutive rows that each hold a run of at least `minRun`
// pixels passing `test`, framed by the union of those runs. Empty when no row has one.
template <typename Test> std::optional<PixelRect> firstBlock(const Image& image, PixelRect rect, Test test, int minRun)
{
    rect = clipToImage(image, rect);
    std::optional<PixelRect> block;
    for (int y = rect.y; y < rect.bottom(); ++y)
    {
        const std::vector<PixelRun> runs = rowRuns(image, rect, y, test, minRun);
        if (runs.empty())
        {
            if (block)
                break; // the block ended
            continue;
        }
        const int x0 = runs.front().begin;
        const int x1 = runs.back().end;
        if (!block)
        {
            block = PixelRect{x0, y, x1 - x0, 1};
            continue;
        }
        const int left = std::min(block->x, x0);
        const int right = std::max(block->right(), x1);
        block = PixelRect{left, block->y, right - left, y + 1 - block->y};
    }
    return block;
}

// How many pixels of `rect` pass `test`.
template <typename Test> size_t countPixelsIn(const Image& image, PixelRect rect, Test test)
{
    rect = clipToImage(image, rect);
    size_t count = 0;
    for (int y = rect.y; y < rect.bottom(); ++y)
        for (int x = rect.x; x < rect.right(); ++x)
            count += test(image.at(x, y)) ? 1 : 0;
    return count;
}

} // namespace vexa::test
