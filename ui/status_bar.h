#pragma once

// The status bar: a one-line window over the layout's bottom strip. The left text is cut where the
// right part begins; the update notice after the right text is a link.

#include "ui/dock_layout.h"
#include "ui/status_bar_text.h"

namespace vexa
{

// Draws the bar in `strip` (pixels, screen coordinates). True when the update notice was clicked.
bool drawStatusBar(const StatusBarTexts& texts, const LayoutRect& strip);

} // namespace vexa
