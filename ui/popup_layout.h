#pragma once

// The figures of the modal popups and the status bar, computed without ImGui: where a popup's row of
// buttons starts, where the status bar's right part begins and where its left text is cut.

namespace vexa
{

inline constexpr float kPopupButtonWidth = 96.0f;
inline constexpr float kStatusBarSpacing = 8.0f; // the style's item spacing the status bar is laid out with

// What a row of buttons is placed from: the current window's size, its style and cursor (pixels,
// window-local).
struct ButtonRowMetrics
{
    float windowWidth = 0.0f;
    float windowHeight = 0.0f;
    float paddingX = 0.0f; // WindowPadding
    float paddingY = 0.0f;
    float spacingX = 0.0f; // ItemSpacing
    float spacingY = 0.0f;
    float frameHeight = 0.0f; // the height of one button
    float cursorY = 0.0f;     // where the next item would go
};

struct ButtonRowOrigin
{
    float x = 0.0f;
    float y = 0.0f;
};

// The cursor for a row of `buttonCount` buttons, each kPopupButtonWidth wide, at the window's bottom
// right: y = max(height - paddingY - frameHeight, cursorY + spacingY), x = max(width - paddingX -
// (count x 96 + (count - 1) x spacingX), paddingX). A count below 1 counts no spacing.
ButtonRowOrigin buttonRowOrigin(const ButtonRowMetrics& metrics, int buttonCount);

struct StatusBarPlacement
{
    float rightX = 0.0f;    // where the right text starts
    float leftClipX = 0.0f; // the left text is cut at this x
};

// The status bar's two parts on a line that starts at `cursorX` and is `availableWidth` wide: the
// right part (text and notice) is right-aligned but never starts left of the cursor, and the left
// text ends `spacingX` before it, never left of the cursor either.
StatusBarPlacement placeStatusBar(float cursorX, float availableWidth, float rightTextWidth, float noticeWidth,
                                  float spacingX);

struct PopupOrigin
{
    float x = 0.0f;
    float y = 0.0f;
};

// Where a popup of `width` x `height` at (x, y) goes so that it lies inside the work area at
// (areaX, areaY) of `areaWidth` x `areaHeight`: moved in by as little as it takes, its top left kept
// inside when it is larger than the area. A window made smaller so keeps a modal's buttons in reach.
PopupOrigin keepPopupInside(float x, float y, float width, float height, float areaX, float areaY, float areaWidth,
                            float areaHeight);

} // namespace vexa
