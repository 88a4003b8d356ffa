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

} // namespace vexa
