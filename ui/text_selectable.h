#pragma once

// A selectable row whose text is drawn as plain text, with an ImGui id of its own. A user's text (a
// bookmark name, a file name) used as an ImGui label loses what follows "##" and takes its id from
// the text after "###", so two rows could share an id; here every character shows and the id is the
// caller's.

#include <string_view>

namespace vexa
{

// Draws a full-width selectable under the id `id` (within the current ImGui id scope) showing `text`,
// highlighted when `selected`; true when it was clicked this frame. A text wider than the row gives
// up its middle to an ellipsis (elideMiddle), so rows whose texts differ only at their ends still read
// apart, and shows whole in a tooltip while the pointer is over the row.
bool textSelectable(std::string_view id, std::string_view text, bool selected);

} // namespace vexa
