/*
 * Does the placement arithmetic for popups and the status bar; in each function the outer max
 * comes last, so the lower limit wins when space runs out.
 */
#include "ui/popup_layout.h"

#include <algorithm>

namespace vexa
{

ButtonRowOrigin buttonRowOrigin(const ButtonRowMetrics& metrics, int buttonCount)
{
    const float count = static_cast<float>(std::max(buttonCount, 0));
    const float gaps = static_cast<float>(std::max(buttonCount - 1, 0));
    const float rowWidth = count * kPopupButtonWidth + gaps * metrics.spacingX;
    ButtonRowOrigin origin;
    origin.y =
        std::max(metrics.windowHeight - metrics.paddingY - metrics.frameHeight, metrics.cursorY + metrics.spacingY);
    // Two buttons with a spacing of 8 take 2 x 96 + 8 = 200, so in a window 520 wide with padding
    // 8 they start at 312.
    origin.x = std::max(metrics.windowWidth - metrics.paddingX - rowWidth, metrics.paddingX);
    return origin;
}

StatusBarPlacement placeStatusBar(float cursorX, float availableWidth, float rightTextWidth, float noticeWidth,
                                  float spacingX)
{
    StatusBarPlacement placement;
    placement.rightX = cursorX + std::max(availableWidth - (noticeWidth + rightTextWidth), 0.0f);
    placement.leftClipX = cursorX + std::max(placement.rightX - cursorX - spacingX, 0.0f);
    return placement;
}

PopupOrigin keepPopupInside(float x, float y, float width, float height, float areaX, float areaY, float areaWidth,
                            float areaHeight)
{
    PopupOrigin origin;
    // The far edge is limited first and the near edge second; in the other order a popup wider
    // than the area would start left of it.
    origin.x = std::max(std::min(x, areaX + areaWidth - width), areaX);
    origin.y = std::max(std::min(y, areaY + areaHeight - height), areaY);
    return origin;
}

} // namespace vexa
